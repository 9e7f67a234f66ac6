// The stream encoders' refusals that Python cannot reach (every binding demands an engine and a
// state, and its history forms take goals), and what a refused or busy call leaves behind.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mimir_task.hpp"
#include "vantrel/statelink/color_stream.hpp"
#include "vantrel/statelink/flat_relation_streams.hpp"
#include "vantrel/statelink/hgraph_streams.hpp"
#include "vantrel/statelink/horizon_streams.hpp"
#include "vantrel/statelink/transition_stream.hpp"

namespace vantrel {
namespace {

// Runs the callable and returns the message of the std::invalid_argument it throws, or a fixed
// marker string if it returns normally. Any other exception type propagates and fails the test.
template <class Call>
std::string message_of(Call&& call) {
    try {
        call();
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "<no std::invalid_argument>";
}

class StreamTemplate : public ::testing::Test {
protected:
    // Parses and expands blocksworld to depth 1 once for the whole suite. Every test shares it,
    // and teardown releases it.
    static void SetUpTestSuite() { task_ = std::make_unique<test::MimirTask>("blocksworld", 1); }
    static void TearDownTestSuite() { task_.reset(); }

    // The first stored state, which is the initial state of the expansion.
    static const mimir::search::State* state() { return task_->states().front(); }

    static std::unique_ptr<test::MimirTask> task_;
    // A history entry without goals: only the stream encoders' own rule refuses it.
    const std::vector<batch_input::HistoryItem> history_{{1, {}}};
};

// Static member definition; the pointer is null outside the suite's setup and teardown.
std::unique_ptr<test::MimirTask> StreamTemplate::task_;

TEST_F(StreamTemplate, MissingPartsAreRefusedWithTheirMessages) {
    HGraphEncoderEngine hgraph(task_->domain());
    FlatRelationEncoderEngine flat(task_->domain());
    StateStepInput no_state;
    // Gives a history but leaves goals as nullopt, which the mutable encoders refuse with a
    // message of their own.
    StateStepInput history_without_goals{state(), nullptr, std::nullopt, history_, std::nullopt};

    // Null engine: the colour stream refuses on append with a message naming both engine and
    // state.
    ColorStreamEncoder color_stream(nullptr);
    EXPECT_EQ(message_of([&] { color_stream.append(ColorStepInput{state(), nullptr}); }),
              "ColorStreamEncoder requires a valid engine/state");

    HGraphMutableStreamEncoder hgraph_mutable(&hgraph);
    EXPECT_EQ(message_of([&] { hgraph_mutable.append(no_state); }),
              "HGraphMutableStreamEncoder requires a valid engine/state");
    EXPECT_EQ(message_of([&] { hgraph_mutable.append(history_without_goals); }),
              "History encoding requires explicit GoalInputs");

    // The append-only hgraph encoder checks only for an engine, on append and on flush alike.
    HGraphStreamEncoder hgraph_append_only(nullptr);
    EXPECT_EQ(message_of([&] { hgraph_append_only.append(StateStepInput{state()}); }),
              "HGraphStreamEncoder requires a valid engine");
    EXPECT_EQ(message_of([&] { hgraph_append_only.flush(); }), "HGraphStreamEncoder requires a valid engine");

    FlatRelationMutableStreamEncoder flat_mutable(&flat);
    // The flat mutable stream words its refusals separately: a missing state is refused on append,
    // a missing engine on flush.
    EXPECT_EQ(message_of([&] { flat_mutable.append(no_state); }), "FlatRelationMutableStreamEncoder requires state");
    EXPECT_EQ(message_of([&] { flat_mutable.append(history_without_goals); }),
              "FlatRelationMutableStreamEncoder history encoding requires GoalInputs");
    FlatRelationMutableStreamEncoder flat_mutable_without_engine(nullptr);
    EXPECT_EQ(message_of([&] { flat_mutable_without_engine.flush(); }),
              "FlatRelationMutableStreamEncoder requires engine");

    FlatRelationStreamEncoder flat_append_only(nullptr);
    EXPECT_EQ(message_of([&] { flat_append_only.append(StateStepInput{state()}); }),
              "FlatRelationStreamEncoder requires engine");
    EXPECT_EQ(message_of([&] { flat_append_only.flush(); }), "FlatRelationStreamEncoder requires engine");
}

TEST_F(StreamTemplate, MissingPartsOfGraphAndTransitionStepsAreRefusedWithTheirMessages) {
    HorizonHGraphEncoderEngine horizon(task_->domain());
    FlatHorizonEncoderEngine flat(task_->domain());
    SuccessorHGraphEncoderEngine successor(task_->domain());
    const GoalInputs none;
    // No graph is a missing part unless the step says it is the root alone.
    const std::vector<HorizonStepInput> missing{
        {state(), nullptr, &none, false}, {nullptr, nullptr, &none, true}, {state(), nullptr, nullptr, true}};

    HorizonStreamEncoder horizon_stream(&horizon);
    FlatHorizonStreamEncoder flat_stream(&flat);
    // Each of the three steps lacks one part: a graph while not marked root alone, a state, or
    // goals. Both horizon streams refuse all three with the same message.
    for (const auto& step : missing) {
        EXPECT_EQ(message_of([&] { horizon_stream.append(step); }), "HorizonStreamEncoder requires root/dag/goals");
        EXPECT_EQ(message_of([&] { flat_stream.append(step); }), "FlatHorizonStreamEncoder requires root/dag/goals");
    }
    // Root alone with no graph, a state and goals is accepted and gets id 0, so the refusals
    // before it used no id.
    const HorizonStepInput root_alone{state(), nullptr, &none, true};
    EXPECT_EQ(horizon_stream.append(root_alone), 0);
    EXPECT_EQ(flat_stream.append(root_alone), 0);
    // Without an engine, a valid step gets the same root/dag/goals message as a step with missing
    // parts. Only the flat stream's flush names the engine.
    HorizonStreamEncoder horizon_without_engine(nullptr);
    EXPECT_EQ(message_of([&] { horizon_without_engine.append(root_alone); }),
              "HorizonStreamEncoder requires root/dag/goals");
    FlatHorizonStreamEncoder flat_without_engine(nullptr);
    EXPECT_EQ(message_of([&] { flat_without_engine.append(root_alone); }),
              "FlatHorizonStreamEncoder requires root/dag/goals");
    EXPECT_EQ(message_of([&] { flat_without_engine.flush(); }), "FlatHorizonStreamEncoder requires engine");

    TransitionStreamEncoder transition_stream(&successor);
    // Each step lacks one of current state, successor state or goals.
    for (const auto& step : {TransitionStepInput{nullptr, state(), &none}, TransitionStepInput{state(), nullptr, &none},
                             TransitionStepInput{state(), state(), nullptr}}) {
        EXPECT_EQ(message_of([&] { transition_stream.append(step); }),
                  "TransitionStreamEncoder requires current/successor/goals");
    }
    TransitionStreamEncoder transition_without_engine(nullptr);
    EXPECT_EQ(message_of([&] { transition_without_engine.append(TransitionStepInput{state(), state(), &none}); }),
              "TransitionStreamEncoder requires current/successor/goals");
    // Accepted after all the refusals above and still given id 0.
    EXPECT_EQ(transition_stream.append(TransitionStepInput{state(), state(), &none}), 0);
}

// Ids are handed out in order. The refused null-state append between the two accepted ones uses no
// id, so the second gets 1. update of the unused id 2 throws out_of_range, and the flushed batch
// holds both accepted graphs.
TEST_F(StreamTemplate, RefusedStepsUseNoId) {
    HGraphEncoderEngine hgraph(task_->domain());
    HGraphMutableStreamEncoder stream(&hgraph);
    EXPECT_EQ(stream.append(StateStepInput{state()}), 0);
    EXPECT_THROW(stream.append(StateStepInput{nullptr}), std::invalid_argument);
    EXPECT_EQ(stream.append(StateStepInput{state()}), 1);
    EXPECT_THROW(stream.update(2, StateStepInput{state()}), std::out_of_range);
    EXPECT_EQ(stream.flush().num_graphs, 2);
}

// Busy marks the stream as held by a step for as long as it lives. Every call made meanwhile
// throws runtime_error and leaves the stream as it was: one graph, with reuse of removed ids still
// off.
TEST_F(StreamTemplate, EveryCallIsRefusedWhileAStepHoldsTheStream) {
    HGraphEncoderEngine hgraph(task_->domain());
    HGraphMutableStreamEncoder stream(&hgraph);
    stream.append(StateStepInput{state()});
    {
        HGraphMutableStreamEncoder::Busy step(stream);
        EXPECT_THROW(stream.flush(), std::runtime_error);
        EXPECT_THROW(stream.remove(0), std::runtime_error);
        EXPECT_THROW(stream.set_reuse_removed(true), std::runtime_error);
        EXPECT_THROW(stream.reset(), std::runtime_error);
        try {
            // try/catch rather than EXPECT_THROW, so the exact message can be checked as well.
            stream.append(StateStepInput{state()});
            FAIL() << "append ran on a busy stream encoder";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "HGraphMutableStreamEncoder is busy: another thread is inside append or update");
        }
    }
    EXPECT_EQ(stream.flush().num_graphs, 1);
    EXPECT_FALSE(stream.reuse_removed());
}

}  // namespace
}  // namespace vantrel
