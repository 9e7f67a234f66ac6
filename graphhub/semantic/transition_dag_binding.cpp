// SemanticCandidateIdCoverage, SemanticTransitionNode and SemanticTransitionDAG. The node
// list of a graph and a node's `state` are views into the stored records; replacing a node's
// state keeps the old one for as long as views into it live (record_views).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nanobind/stl/optional.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include "record_views.hpp"
#include "semantic_bindings.hpp"
#include "vantrel/semantic/records_caster.hpp"
#include "vantrel/semantic/transition_dag.hpp"

namespace vantrel {

namespace {

using Dag = SemanticTransitionDAG;
using Node = SemanticTransitionDAG::Node;
using Edges = std::vector<std::pair<std::int64_t, std::int64_t>>;

// The node's own input record, kept valid for its views when the state is replaced.
nb::object state_view(nb::handle_t<Node> self) {
    // The token is keyed by the node's address and `state`, so each node tracks views of its own
    // state. It keeps the node's Python object alive.
    Node& node = nb::cast<Node&>(self);
    nb::object token = member_storage_token(self, &node, RecordMember::state);
    // A reference view: no copy is made, and Python does not own `node.state`.
    nb::object view = nb::cast(&node.state, nb::rv_policy::reference);
    // Tying the view to the token means a later retirement of `state` leaves this view pointing
    // into the retired record rather than freed memory.
    nb::detail::keep_alive(view.ptr(), token.ptr());
    return view;
}

template <class T>
auto optional_member(std::optional<T> Node::*member) {
    // Returns the optional by value, so Python receives a copy, or None when it is empty.
    return [member](const Node& node) { return node.*member; };
}

template <class T>
auto optional_setter(std::optional<T> Node::*member) {
    // The setter takes the new optional by value and moves it into the node.
    return [member](Node& node, std::optional<T> value) { node.*member = std::move(value); };
}

}  // namespace

void register_transition_dag(nb::module_& m) {
    nb::enum_<SemanticCandidateIdCoverage>(m, "SemanticCandidateIdCoverage")
        .value("none", SemanticCandidateIdCoverage::none)
        .value("complete", SemanticCandidateIdCoverage::complete)
        .value("partial", SemanticCandidateIdCoverage::partial);

    nb::class_<Node> node(m, "SemanticTransitionNode",
                          "One state of a SemanticTransitionDAG. Nothing is checked here; the graph and the "
                          "engines check nodes.");
    node.def(
        "__init__",
        [](Node* self, const SemanticFlatRelationInput& state, std::int64_t index, std::int64_t depth,
           std::optional<SemanticGroundAction> incoming_action, std::optional<std::int64_t> candidate_id,
           std::optional<std::vector<SemanticLiteral>> delta_literals, std::optional<std::string> display_name) {
            // The state is copied from the argument, since it arrives as a const reference; the
            // optional parts are moved.
            new (self) Node{state,
                            index,
                            depth,
                            std::move(incoming_action),
                            candidate_id,
                            std::move(delta_literals),
                            std::move(display_name)};
        },
        nb::arg("state"), nb::arg("index"), nb::arg("depth"), nb::arg("incoming_action").none() = nb::none(),
        nb::arg("candidate_id").none() = nb::none(), nb::arg("delta_literals").none() = nb::none(),
        nb::arg("display_name").none() = nb::none());
    // Retiring first moves the old state aside when views of it exist; `self.state` then gets a
    // copy of `value`.
    node.def_prop_rw("state", &state_view, [](Node& self, const SemanticFlatRelationInput& value) {
        retire_member(&self, RecordMember::state, self.state);
        self.state = value;
    });
    node.def_rw("index", &Node::index);
    node.def_rw("depth", &Node::depth);
    // One setter-argument spec serves the four optional properties, so assigning None to any of
    // them clears it.
    const auto none_ok = nb::for_setter(nb::arg("value").none());
    node.def_prop_rw("incoming_action", optional_member(&Node::incoming_action),
                     optional_setter(&Node::incoming_action), none_ok);
    node.def_prop_rw("candidate_id", optional_member(&Node::candidate_id), optional_setter(&Node::candidate_id),
                     none_ok);
    node.def_prop_rw("delta_literals", optional_member(&Node::delta_literals), optional_setter(&Node::delta_literals),
                     none_ok);
    node.def_prop_rw("display_name", optional_member(&Node::display_name), optional_setter(&Node::display_name),
                     none_ok);

    nb::class_<Dag> dag(m, "SemanticTransitionDAG",
                        "A root state (node 0) and the states reached from it; edge (a, b) leads from node a to "
                        "its child b.\n\n"
                        "The constructor refuses a graph that is not well formed: no nodes, a node whose index "
                        "is not its position, edges outside the graph, self-loops, repeated edges or edges into "
                        "the root, cycles, nodes the root does not reach, and depths other than one more than "
                        "the shallowest parent's (the root's is 0).");
    dag.def(
        "__init__",
        [](Dag* self, std::vector<SemanticPredicateSpec> predicates, std::vector<SemanticActionSpec> actions,
           std::vector<Node> nodes, Edges edges) {
            // All four vectors are moved into the graph, whose constructor applies the checks
            // listed in the class docstring.
            new (self) Dag(std::move(predicates), std::move(actions), std::move(nodes), std::move(edges));
        },
        nb::arg("predicates"), nb::arg("actions"), nb::arg("nodes"), nb::arg("edges"));
    // The graph's lists are read-only here, so views use the graph object itself as the object
    // kept alive rather than a storage token.
    dag.def_prop_ro("predicates", [](nb::handle_t<Dag> self) {
        return nb::typed<nb::list, SemanticPredicateSpec>(element_views(nb::cast<const Dag&>(self).predicates(), self));
    });
    dag.def_prop_ro("actions", [](nb::handle_t<Dag> self) {
        return nb::typed<nb::list, SemanticActionSpec>(element_views(nb::cast<const Dag&>(self).actions(), self));
    });
    // Node views point into the graph's own nodes; a `state` read through such a view is keyed by
    // that node's address inside the graph.
    dag.def_prop_ro("nodes", [](nb::handle_t<Dag> self) {
        return nb::typed<nb::list, Node>(element_views(nb::cast<const Dag&>(self).nodes(), self));
    });
    // Edges come back as a new list of (parent, child) tuples copied from the graph.
    dag.def_prop_ro("edges", [](const Dag& d) { return d.edges(); });
    // Returns a copy of node 0, not a view: changes to it do not reach the graph. An empty graph
    // raises `out_of_range` here instead of indexing past the end.
    dag.def_prop_ro("root", [](const Dag& d) {
        if (d.size() == 0) throw std::out_of_range("SemanticTransitionDAG has no root");
        return Node(d.nodes()[0]);
    });
    dag.def("__len__", &Dag::size);
    dag.def("children", &Dag::children, nb::arg("node_index"));
    dag.def("parents", &Dag::parents, nb::arg("node_index"));
    // By default the root is left out, so only nodes reached through an action count.
    dag.def("candidate_id_coverage", &Dag::candidate_id_coverage, nb::arg("include_root") = false);
    dag.def("validate_candidate_ids", &Dag::validate_candidate_ids, nb::arg("include_root") = false);
    dag.def("candidate_ids", &Dag::candidate_ids, nb::arg("include_root") = false);
}

}  // namespace vantrel
