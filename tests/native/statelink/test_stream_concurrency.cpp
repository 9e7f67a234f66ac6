// Two threads append to two stream encoders over one engine while a third merges new relations
// into it: the second phases run in parallel (as they do without the interpreter lock), the
// first phases one at a time (as they do under it). Meant for ThreadSanitizer too.

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "mimir_task.hpp"
#include "vantrel/statelink/hgraph_streams.hpp"
#include "vantrel/statelink/horizon_streams.hpp"

namespace vantrel {
namespace {

// Two threads append `rounds` times every state of the task to two stream encoders over one
// engine while a third merges `merges` new relations into it; `step` makes a state's step.
template <class Engine, class Stream, class Step>
void append_beside_update_relations(Engine& engine, const test::MimirTask& task, Step step, int rounds, int merges,
                                    Stream& first, Stream& second) {
    // Stands in for the interpreter lock, which the first phase of a step holds.
    std::mutex interpreter;
    auto run = [&](Stream& stream) {
        for (int round = 0; round < rounds; ++round) {
            for (const auto* state : task.states()) {
                typename Stream::Busy busy(stream);
                std::unique_lock lock(interpreter);
                const auto prepared = stream.prepare(step(state));
                lock.unlock();
                stream.append_prepared(prepared);
            }
        }
    };
    std::thread a([&] { run(first); });
    std::thread b([&] { run(second); });
    std::thread c([&] {
        for (int i = 0; i < merges; ++i) {
            RelationDict added;
            added.arity["added_" + std::to_string(i)] = 1;
            std::lock_guard lock(interpreter);
            engine.update_relations(added);
        }
    });
    a.join();
    b.join();
    c.join();
}

TEST(StreamConcurrency, StepsOfTwoStreamsRunBesideUpdateRelations) {
    const test::MimirTask task("blocksworld", 2);
    HGraphEncoderConfig config;
    config.support_literals = true;
    HGraphEncoderEngine engine(task.domain(), config);
    const std::size_t relations_before = engine.get_relation_dict().arity.size();

    constexpr int kRounds = 40;
    HGraphMutableStreamEncoder first(&engine), second(&engine);
    append_beside_update_relations(
        engine, task, [&](const mimir::search::State* state) { return StateStepInput{state, &task.goals()}; }, kRounds,
        20, first, second);

    EXPECT_EQ(engine.get_relation_dict().arity.size(), relations_before + 20);
    const auto expected = static_cast<std::int64_t>(kRounds * task.states().size());
    for (const auto* stream : {&first, &second}) {
        const auto batch = stream->flush();
        EXPECT_EQ(batch.num_graphs, expected);
        // Each graph was encoded from one table, before or after some merges: its empty edge
        // types are those of the table it took, all of them found in the final table.
        for (const auto& edge_type : batch.schema.edge_types)
            EXPECT_TRUE(engine.get_relation_dict().arity.count(edge_type.rel) == 1 || edge_type.rel.rfind("_", 0) == 0)
                << edge_type.rel;
    }
}

// The same for the horizon family, whose second phase also makes the Semantic graph of what the
// first phase read (graphs of the root alone), and merges into the horizon table.
TEST(StreamConcurrency, HorizonStepsOfTwoStreamsRunBesideUpdateRelations) {
    const test::MimirTask task("blocksworld", 2);
    HorizonEncoderConfig config;
    config.support_literals = true;
    HorizonHGraphEncoderEngine engine(task.domain(), config);
    const std::size_t relations_before = engine.get_relation_dict().arity.size();

    constexpr int kRounds = 20;
    HorizonStreamEncoder first(&engine), second(&engine);
    append_beside_update_relations(
        engine, task,
        [&](const mimir::search::State* state) { return HorizonStepInput{state, nullptr, &task.goals(), true}; },
        kRounds, 10, first, second);

    EXPECT_EQ(engine.get_relation_dict().arity.size(), relations_before + 10);
    const auto expected = static_cast<std::int64_t>(kRounds * task.states().size());
    EXPECT_EQ(first.flush().num_graphs, expected);
    EXPECT_EQ(second.flush().num_graphs, expected);
}

}  // namespace
}  // namespace vantrel
