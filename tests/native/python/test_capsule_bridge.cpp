// The capsule protocol inside an embedded interpreter: how often a carried object is made
// and freed, which Python code cannot count, and what a consumer finds in the capsule
// afterwards.

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <Python.h>
#include <gtest/gtest.h>
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "vantrel/capsule_bridge.hpp"
#include "vantrel/semantic/color_engine.hpp"
#include "vantrel/semantic/task_context.hpp"

namespace nb = nanobind;
namespace cb = vantrel::capsule_bridge;

namespace {

// Counts the live objects of its kind; a moved-from one keeps counting until destroyed.
struct Counted {
    // live counts constructions minus destructions, moved-from objects included. destroyed counts
    // every destructor call.
    static inline int live = 0;
    static inline int destroyed = 0;
    int value = 0;
    explicit Counted(int v) : value(v) { ++live; }
    // A move leaves the source holding -1 and counts the new object as live.
    Counted(Counted&& other) noexcept : value(std::exchange(other.value, -1)) { ++live; }
    ~Counted() {
        --live;
        ++destroyed;
    }
};

// The name under which these capsules are made. Taking or borrowing under any other name is
// expected to fail.
constexpr char kName[] = "vantrel.Counted.v1";

// Resets the counters per test. TearDown checks that no Python error is left pending.
struct CountedTest : ::testing::Test {
    void SetUp() override { Counted::live = Counted::destroyed = 0; }
    void TearDown() override { EXPECT_FALSE(PyErr_Occurred()); }
};

// make_owned_capsule receives a temporary. A null return means a Python error is set, which
// python_error picks up. steal adopts the new reference without adding one.
nb::object counted_capsule(int value) {
    PyObject* capsule = cb::make_owned_capsule(Counted(value), kName);
    if (capsule == nullptr) throw nb::python_error();
    return nb::steal(capsule);
}

std::string name_of(nb::handle capsule) { return PyCapsule_GetName(capsule.ptr()); }

// take_owned must throw invalid_argument with this exact text and must not leave a Python error
// set.
void expect_refused(nb::handle object, const char* name) {
    try {
        cb::take_owned<Counted>(object.ptr(), name);
        ADD_FAILURE() << "taken";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "invalid or already-consumed Vantrel capsule");
    }
    EXPECT_FALSE(PyErr_Occurred());
}

TEST_F(CountedTest, UnconsumedCapsuleFreesItsObjectOnceWhenCollected) {
    nb::object capsule = counted_capsule(7);
    EXPECT_EQ(Counted::live, 1);  // the temporary moved into the heap object is gone
    EXPECT_EQ(cb::borrow_owned<Counted>(capsule.ptr(), kName)->value, 7);
    capsule.reset();
    EXPECT_EQ(Counted::live, 0);
    // Two destructions: the temporary after the move and the heap object when the capsule was
    // collected.
    EXPECT_EQ(Counted::destroyed, 2);
}

// Taking moves the object out, frees the heap copy, renames the capsule to the consumed name and
// clears its destructor. Later takes under either name are refused, and collecting the capsule
// destroys nothing more.
TEST_F(CountedTest, ConsumedCapsuleIsSpentAndFreesNothing) {
    nb::object capsule = counted_capsule(7);
    {
        Counted taken = cb::take_owned<Counted>(capsule.ptr(), kName);
        EXPECT_EQ(taken.value, 7);
        EXPECT_EQ(Counted::live, 1);  // the heap object is freed already
        EXPECT_EQ(name_of(capsule), "vantrel.consumed.v1");
        EXPECT_EQ(PyCapsule_GetDestructor(capsule.ptr()), nullptr);
        expect_refused(capsule, kName);
        expect_refused(capsule, cb::consumed_name);
    }
    const int destroyed = Counted::destroyed;
    capsule.reset();
    EXPECT_EQ(Counted::destroyed, destroyed);
    EXPECT_EQ(Counted::live, 0);
}

// Refusals of another name, a non-capsule int and None leave the capsule's name unchanged, and it
// can still be taken afterwards.
TEST_F(CountedTest, RefusedObjectsStayAsTheyWere) {
    nb::object capsule = counted_capsule(3);
    expect_refused(capsule, "vantrel.Other.v1");
    expect_refused(nb::int_(5), kName);
    expect_refused(nb::none(), kName);
    EXPECT_EQ(name_of(capsule), kName);
    EXPECT_EQ(cb::take_owned<Counted>(capsule.ptr(), kName).value, 3);

    // A configuration read under another name passes CPython's error on, capsule untouched.
    nb::object other = counted_capsule(4);
    // Under a different name, borrow_owned returns null with the ValueError that
    // PyCapsule_GetPointer set. The test must clear that error, or TearDown would fail.
    EXPECT_EQ(cb::borrow_owned<Counted>(other.ptr(), "vantrel.Other.v1"), nullptr);
    EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_ValueError));
    PyErr_Clear();
    EXPECT_EQ(cb::borrow_owned<Counted>(other.ptr(), kName)->value, 4);
}

// With the destructor still armed but the capsule renamed to the consumed name, collecting it must
// not delete the object, so delete_owned goes by the capsule's name. The test deletes the object
// itself.
TEST_F(CountedTest, SpentNameKeepsAnArmedDestructorFromFreeing) {
    // As if removing the destructor had failed after the rename.
    auto* object = new Counted(1);
    nb::object capsule = nb::steal(PyCapsule_New(object, kName, &cb::delete_owned<Counted>));
    ASSERT_EQ(PyCapsule_SetName(capsule.ptr(), cb::consumed_name), 0);
    capsule.reset();
    EXPECT_EQ(Counted::live, 1);
    delete object;
}

// Taking a flat-relation input keeps every field. use_count 2 means the context is shared between
// the local and the taken input, not copied.
TEST(CapsuleBridge, ConsumedInputKeepsItsTaskContext) {
    auto context = vantrel::make_semantic_task_context({{vantrel::SemanticPredicateCategory::fluent, "p", 1}}, {});
    vantrel::SemanticFlatRelationInput input;
    input.task_context = context;
    input.implicit_goals = true;
    input.objects = {"a"};
    input.goals = {vantrel::SemanticLiteral{{0, {0}}, false}};
    nb::object capsule = nb::steal(cb::make_owned_capsule(std::move(input), cb::input_name));
    ASSERT_TRUE(capsule.is_valid());
    auto taken = cb::take_owned<vantrel::SemanticFlatRelationInput>(capsule.ptr(), cb::input_name);
    EXPECT_EQ(taken.task_context, context);
    EXPECT_TRUE(taken.implicit_goals);
    EXPECT_EQ(taken.objects, std::vector<std::string>{"a"});
    ASSERT_EQ(taken.goals.size(), 1u);
    EXPECT_FALSE(taken.goals[0].positive);
    EXPECT_EQ(context.use_count(), 2);
}

// make_engine_capsule reads the configuration from its capsule without consuming it, so two rounds
// succeed and the capsule keeps its name. A mismatched configuration name gives null with a
// ValueError.
TEST(CapsuleBridge, EngineFactoryCopiesTheConfigurationAndLeavesItsCapsule) {
    auto context = vantrel::make_semantic_task_context({{vantrel::SemanticPredicateCategory::fluent, "p", 1}}, {});
    nb::object config = nb::steal(
        cb::make_owned_capsule(vantrel::SemanticColorEncoderConfig{true, false, true}, cb::color_config_name));
    for (int round = 0; round < 2; ++round) {
        nb::object engine = nb::steal(cb::make_engine_capsule<vantrel::SemanticColorEncoderEngine,
                                                              vantrel::SemanticColorEncoderConfig>(
            config.ptr(), cb::color_config_name, context, cb::color_engine_name));
        ASSERT_TRUE(engine.is_valid());
        auto taken = cb::take_owned<vantrel::SemanticColorEncoderEngine>(engine.ptr(), cb::color_engine_name);
        EXPECT_TRUE(taken.get_config().edge_features);
        EXPECT_EQ(taken.task_context(), context);
    }
    EXPECT_EQ(name_of(config), cb::color_config_name);

    nb::object refused = nb::steal(
        cb::make_engine_capsule<vantrel::SemanticColorEncoderEngine, vantrel::SemanticColorEncoderConfig>(
            config.ptr(), cb::config_name, context, cb::color_engine_name));
    EXPECT_FALSE(refused.is_valid());
    EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_ValueError));
    PyErr_Clear();
}

}  // namespace
