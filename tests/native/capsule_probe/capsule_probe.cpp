// Test-only module _capsule_probe: the producing side of the capsule protocol, as _tasklink
// runs it, for tests of _graphhub's consumers. It binds in nanobind's default domain, so it
// shares no type with _graphhub, and it makes its capsules with the capsule_bridge routines
// and the engine constructors that _tasklink's factories call.
//
// Every input and engine it makes holds the probe's task context; the context's use count
// therefore counts the live copies of what its capsules carried.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/tuple.h>
#include <nanobind/stl/vector.h>

#include "vantrel/capsule_bridge.hpp"
#include "vantrel/semantic/color_engine.hpp"
#include "vantrel/semantic/flat_horizon_engine.hpp"
#include "vantrel/semantic/flat_relation_engine.hpp"
#include "vantrel/semantic/hgraph_engine.hpp"
#include "vantrel/semantic/horizon_engine.hpp"
#include "vantrel/semantic/records_caster.hpp"
#include "vantrel/semantic/successor_engine.hpp"

namespace nb = nanobind;
namespace cb = vantrel::capsule_bridge;
using namespace vantrel;

namespace {

using Compact = std::tuple<std::vector<std::string>, std::vector<CompactAtom>, std::vector<CompactLiteral>,
                           std::vector<CompactAtom>, std::vector<std::vector<CompactLiteral>>,
                           std::vector<CompactHistoryEntry>, std::optional<std::int64_t>>;

// The probe's single task context, shared by every function of the module. It is empty until
// set_task, empty again after drop_task, and replaced by each later set_task.
std::shared_ptr<const SemanticTaskContext>& task() {
    static std::shared_ptr<const SemanticTaskContext> context;
    return context;
}

// Use before set_task is refused with std::invalid_argument, which nanobind raises in Python as
// ValueError.
const std::shared_ptr<const SemanticTaskContext>& current_task() {
    if (!task()) throw std::invalid_argument("_capsule_probe: set_task() first");
    return task();
}

// The record is built from the compact tuple in its element order. Each record then gets a
// reference to the context, which is what task_use_count counts, and implicit_goals is set true
// whatever goals the tuple held.
SemanticFlatRelationInput make_input(const Compact& compact) {
    const auto& [objects, facts, goals, actions, layers, history, max_steps] = compact;
    SemanticFlatRelationInput input =
        semantic_flat_relation_input_from_compact(objects, facts, goals, actions, layers, history, max_steps);
    input.task_context = current_task();
    input.implicit_goals = true;
    return input;
}

// A null capsule means the Python error is already set, so python_error carries it to the caller;
// otherwise the new reference is taken over without another increment.
nb::object owned(PyObject* capsule) {
    if (capsule == nullptr) throw nb::python_error();
    return nb::steal(capsule);
}

// An engine factory `function(config_capsule)`. Any object is taken, None included: the
// capsule lookup, not the binding layer, refuses it.
template <class Engine, class Config>
void def_engine_factory(nb::module_& m, const char* function, const char* config_name, const char* engine_name) {
    m.def(
        function,
        [config_name, engine_name](nb::handle config_capsule) {
            // The engine is given the current context as well, so a live engine keeps it alive and
            // counted like an input. Without a task, the call throws before the capsule is ever
            // read, since arguments are evaluated first.
            return owned(cb::make_engine_capsule<Engine, Config>(config_capsule.ptr(), config_name, current_task(),
                                                                 engine_name));
        },
        nb::arg("config_capsule").none());
}

}  // namespace

NB_MODULE(_capsule_probe, m) {
    m.def("set_task", [](std::vector<std::tuple<std::int64_t, std::string, std::int64_t>> predicates,
                         std::vector<std::tuple<std::string, std::int64_t>> actions) {
        std::vector<SemanticPredicateSpec> p;
        // Each tuple is (category, name, arity); the category integer is cast straight to
        // SemanticPredicateCategory.
        for (auto& [category, name, arity] : predicates)
            p.push_back({static_cast<SemanticPredicateCategory>(category), std::move(name), arity});
        std::vector<SemanticActionSpec> a;
        for (auto& [name, arity] : actions) a.push_back({std::move(name), arity});
        // Replacing the context leaves the old one alive in whatever inputs and engines still hold
        // it.
        task() = make_semantic_task_context(std::move(p), std::move(a));
    });
    m.def("drop_task", [] { task().reset(); });
    // Counts the module's own reference plus every live holder. After drop_task has emptied the
    // reference this reads 0, whatever still holds the old context.
    m.def("task_use_count", [] { return task().use_count(); });
    m.def("make_input_capsule", [](const Compact& compact) { return owned(cb::make_owned_capsule(make_input(compact), cb::input_name)); });
    m.def("make_inputs_capsule", [](const std::vector<Compact>& states) {
        std::vector<SemanticFlatRelationInput> inputs;
        inputs.reserve(states.size());
        // Every record is built before the capsule is made. A failing one, such as any call
        // without a task set, destroys the records made so far.
        for (const auto& s : states) inputs.push_back(make_input(s));
        return owned(cb::make_owned_capsule(std::move(inputs), cb::inputs_name));
    });
    // One factory per engine kind, each pairing the engine and config types with the capsule names
    // it reads and writes.
    def_engine_factory<SemanticFlatRelationEncoderEngine, FlatRelationEncoderConfig>(m, "make_engine_capsule",
                                                                                     cb::config_name, cb::engine_name);
    def_engine_factory<SemanticColorEncoderEngine, SemanticColorEncoderConfig>(m, "make_color_engine_capsule",
                                                                               cb::color_config_name,
                                                                               cb::color_engine_name);
    def_engine_factory<SemanticHGraphEncoderEngine, SemanticHGraphEncoderConfig>(m, "make_hgraph_engine_capsule",
                                                                                 cb::hgraph_config_name,
                                                                                 cb::hgraph_engine_name);
    def_engine_factory<SemanticSuccessorHGraphEncoderEngine, SemanticSuccessorHGraphEncoderConfig>(
        m, "make_successor_hgraph_engine_capsule", cb::successor_hgraph_config_name, cb::successor_hgraph_engine_name);
    def_engine_factory<SemanticHorizonHGraphEncoderEngine, SemanticHorizonHGraphEncoderConfig>(
        m, "make_horizon_hgraph_engine_capsule", cb::horizon_hgraph_config_name, cb::horizon_hgraph_engine_name);
    def_engine_factory<SemanticFlatHorizonEncoderEngine, SemanticFlatHorizonEncoderConfig>(
        m, "make_flat_horizon_engine_capsule", cb::flat_horizon_config_name, cb::flat_horizon_engine_name);
}
