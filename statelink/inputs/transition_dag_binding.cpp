// Registration step of TransitionNodeList, TransitionDAG and TransitionNode.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <mimir/formalism/ground_action.hpp>
#include <nanobind/nanobind.h>
#include <nanobind/stl/bind_vector.h>
#include <nanobind/stl/optional.h>

#include "../mimir_objects.hpp"
#include "../registration.hpp"
#include "rustworkx_import.hpp"
#include "transition_registration.hpp"
#include "vantrel/transition_dag.hpp"

namespace vantrel {

namespace {

using Node = TransitionDAG::Node;
using NodeList = std::vector<Node>;
using mimir::search::State;

// The list's __getitem__ and iteration hand out copies: a node referring into the vector would
// dangle once a registration grows it.
void bind_node_list(nb::module_& m) { nb::bind_vector<NodeList>(m, "TransitionNodeList"); }

// A null pointer from children becomes an empty list, so Python receives a list either way.
nb::list index_list(const std::vector<TransitionDAG::NodeIndex>* indices) {
    nb::list out;
    if (indices != nullptr) {
        for (TransitionDAG::NodeIndex i : *indices) out.append(i);
    }
    return out;
}

// Actions and literals handed out keep their owner (the graph or the node) alive: its state
// copies keep the problem that owns them alive.
nb::object action_object(const std::optional<GroundActionPtr>& action, nb::handle owner) {
    return action ? mimir_objects::to_python(*action, owner) : nb::none();
}

void bind_transition_dag(nb::module_& m) {
    using namespace nb::literals;
    nb::class_<TransitionDAG> cls(m, "TransitionDAG",
                                  "A graph of Mimir states with a single root (node 0) whose edges are transitions, "
                                  "each with an optional action, candidate id and delta literals.");
    // nanobind hands __init__ uninitialised storage, so the graph is built in place with placement
    // new from the root state.
    cls.def(
        "__init__", [](TransitionDAG* self, const State& root) { new (self) TransitionDAG(root); }, "root"_a);
    // none() lets None reach the importer instead of being refused by nanobind; the fallback flag
    // defaults to false.
    cls.def_static("from_rustworkx", &transition_dag_from_rustworkx, "graph"_a.none(),
                   "fallback_missing_candidate_id_to_node_index"_a = false);
    // action, candidate_id and delta_literals accept None and default to it; a None action arrives
    // as a null pointer and is registered as no action.
    cls.def("register_transition", &register_transition_python, "parent"_a, "child"_a, "action"_a.none() = nb::none(),
            "candidate_id"_a.none() = nb::none(), "delta_literals"_a.none() = nb::none());
    cls.def("register_transitions", &register_transitions_python, "transitions"_a);
    cls.def("index", &TransitionDAG::index, "state"_a);
    cls.def("depth", &TransitionDAG::depth, "idx"_a);
    cls.def(
        "action",
        [](nb::pointer_and_handle<TransitionDAG> self, TransitionDAG::NodeIndex idx) {
            // The graph's own handle is the owner, so the returned action keeps this graph alive.
            return action_object(self.p->action(idx), self.h);
        },
        "idx"_a);
    // Returns a State copy rather than a reference into the node vector, which a later
    // registration may reallocate.
    cls.def(
        "state", [](const TransitionDAG& self, TransitionDAG::NodeIndex idx) { return State(self.state(idx)); },
        "idx"_a);
    cls.def(
        "children",
        [](const TransitionDAG& self, TransitionDAG::NodeIndex parent_idx) {
            return index_list(self.children(parent_idx));
        },
        "parent_idx"_a);
    // The returned TransitionNodeList views the graph's vector and, through reference_internal,
    // keeps the graph alive; its items are handed out as copies.
    cls.def(
        "nodes", [](TransitionDAG& self) -> NodeList& { return self.nodes(); }, nb::rv_policy::reference_internal);
    cls.def("successors", &TransitionDAG::successors);
    cls.def("transitions", [](const TransitionDAG& self) {
        nb::list out;
        // Each transition becomes a (parent index, child index) tuple.
        for (auto [parent, child] : self.transitions()) out.append(nb::make_tuple(parent, child));
        return out;
    });
    cls.def("root", [](const TransitionDAG& self) { return State(self.root()); });
    // The root index is static, but it is exposed as an instance method, so the graph argument is
    // ignored.
    cls.def("root_index", [](const TransitionDAG&) { return TransitionDAG::root_index(); });
    cls.def("contains", &TransitionDAG::contains, "state"_a);
}

// Returns the class so that the registration can also attach it to TransitionDAG.
nb::class_<Node> bind_transition_node(nb::module_& m) {
    nb::class_<Node> cls(m, "TransitionNode", "A node of a TransitionDAG: a copy, never a view of the graph's node.");
    // The state is returned by reference and tied to the node's Python object, so it stays valid
    // as long as that object lives.
    cls.def_prop_ro(
        "state", [](const Node& self) -> const State& { return self.state; }, nb::rv_policy::reference_internal);
    cls.def_prop_ro("index", [](const Node& self) { return self.index; });
    cls.def_prop_ro("depth", [](const Node& self) { return self.depth; });
    cls.def_prop_ro("action",
                    [](nb::pointer_and_handle<Node> self) { return action_object(self.p->action, self.h); });
    cls.def_prop_ro("candidate_id", [](const Node& self) { return self.candidate_id; });
    // None when the node has no delta literals; otherwise each access builds a new list, and every
    // literal in it keeps the node alive.
    cls.def_prop_ro("delta_literals", [](nb::pointer_and_handle<Node> self) -> nb::object {
        if (!self.p->delta_literals) return nb::none();
        nb::list out;
        for (const GroundLiteralVariant& literal : *self.p->delta_literals) {
            out.append(mimir_objects::to_python(literal, self.h));
        }
        return out;
    });
    return cls;
}

}  // namespace

void register_transition_dag(nb::module_& m) {
    bind_node_list(m);
    bind_transition_dag(m);
    nb::class_<Node> node = bind_transition_node(m);
    // Set once both classes exist, so the node class is also reachable as TransitionDAG.Node.
    m.attr("TransitionDAG").attr("Node") = node;
}

}  // namespace vantrel
