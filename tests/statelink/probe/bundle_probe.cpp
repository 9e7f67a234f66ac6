// Test-only module: runs the bundle parsers exported by _statelink and describes the bundles
// they return, for the tests to compare, and runs the DAG check the engines rely on. Built
// with the tests, never installed.
//
// The parsers are resolved from the _statelink that Python imported (the tests make its
// exported symbols global before importing this module), so both work on one registry.

#include <optional>

#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>

#include "inputs/input_bundles.hpp"

namespace nb = nanobind;
using namespace vantrel::batch_input;

namespace {

nb::object describe(const GoalLiteralList& literals) { return nb::int_(literals.size()); }
nb::object describe(const ActionList& actions) { return nb::int_(actions.size()); }

nb::object describe(const SubgoalLayers& layers) {
    nb::list out;
    for (const GoalLiteralList& layer : layers) out.append(layer.size());
    return out;
}

nb::object describe(const History& history) {
    nb::list out;
    for (const HistoryItem& item : history) out.append(nb::make_tuple(item.first, item.second.size()));
    return out;
}

nb::object describe(const mimir::search::State& state) { return nb::cast(state); }

// The node count: enough to tell the DAGs of a batch apart.
nb::object describe(const vantrel::TransitionDAG& dag) { return nb::int_(dag.nodes().size()); }

// ("none", None), ("shared", value) or ("separate", [value or None per state]).
template <class T>
nb::tuple describe_param(const parsed::ParsedParam<T>& param) {
    switch (param.kind) {
        case parsed::ParamKind::shared:
            return nb::make_tuple("shared", describe(*param.shared_value));
        case parsed::ParamKind::separate: {
            nb::list slots;
            for (const std::optional<T>& slot : param.per_state_values) {
                slots.append(slot ? describe(*slot) : nb::none());
            }
            return nb::make_tuple("separate", slots);
        }
        case parsed::ParamKind::none:
            break;
    }
    return nb::make_tuple("none", nb::none());
}

nb::list describe_states(const parsed::StateList& states) {
    nb::list out;
    for (const mimir::search::State& state : states) out.append(describe(state));
    return out;
}

// The members every bundle has.
template <class Bundle>
nb::dict describe_common(const Bundle& bundle) {
    nb::dict out;
    out["states"] = describe_states(bundle.states);
    out["goals"] = describe_param(bundle.goals);
    out["subgoal_layers"] = describe_param(bundle.subgoal_layers);
    return out;
}

template <class Bundle>
nb::dict describe_with_history(const Bundle& bundle) {
    nb::dict out = describe_common(bundle);
    out["actions"] = describe_param(bundle.actions);
    out["history_subgoals"] = describe_param(bundle.history_subgoals);
    return out;
}

// The hypergraph and flat-relation families take the same arguments.
template <auto Parse>
void def_with_history(nb::module_& m, const char* name) {
    using namespace nb::literals;
    m.def(
        name,
        [](nb::handle states, nb::handle goals, nb::handle actions, nb::handle layers, nb::handle history) {
            return describe_with_history(Parse(states, goals, actions, layers, history));
        },
        "states"_a.none(), "goals"_a.none() = nb::none(), "actions"_a.none() = nb::none(),
        "subgoal_layers"_a.none() = nb::none(), "history_subgoals"_a.none() = nb::none());
}

}  // namespace

NB_MODULE(_statelink_bundle_probe, m) {
    using namespace nb::literals;
    // What the engines call before they walk a DAG.
    m.def("check_consistency", [](const vantrel::TransitionDAG& dag) { dag.check_consistency(); });
    def_with_history<parse_hgraph_batch_inputs>(m, "hgraph");
    def_with_history<parse_flat_batch_inputs>(m, "flat");
    m.def(
        "color",
        [](nb::handle states, nb::handle goals, nb::handle actions, nb::handle layers) {
            return describe_common(parse_color_batch_inputs(states, goals, actions, layers));
        },
        "states"_a.none(), "goals"_a.none() = nb::none(), "actions"_a.none() = nb::none(),
        "subgoal_layers"_a.none() = nb::none());
    m.def(
        "successor",
        [](nb::handle states, nb::handle successors, nb::handle goals, nb::handle actions, nb::handle layers,
           nb::handle history, std::optional<int> history_max_steps) {
            auto bundle =
                parse_successor_batch_inputs(states, successors, goals, actions, layers, history, history_max_steps);
            nb::dict out = describe_common(bundle);
            out["successors"] = describe_param(bundle.successors);
            return out;
        },
        "states"_a.none(), "successors"_a.none() = nb::none(), "goals"_a.none() = nb::none(),
        "actions"_a.none() = nb::none(), "subgoal_layers"_a.none() = nb::none(),
        "history_subgoals"_a.none() = nb::none(), "history_max_steps"_a.none() = nb::none());
    m.def(
        "horizon",
        [](nb::handle states, nb::handle dags, nb::handle goals, nb::handle actions, nb::handle layers,
           nb::handle history, std::optional<int> history_max_steps) {
            auto bundle = parse_horizon_batch_inputs(states, dags, goals, actions, layers, history, history_max_steps);
            nb::dict out = describe_common(bundle);
            out["dags"] = describe_param(bundle.dags);
            return out;
        },
        "states"_a.none(), "dags"_a.none() = nb::none(), "goals"_a.none() = nb::none(),
        "actions"_a.none() = nb::none(), "subgoal_layers"_a.none() = nb::none(),
        "history_subgoals"_a.none() = nb::none(), "history_max_steps"_a.none() = nb::none());
}
