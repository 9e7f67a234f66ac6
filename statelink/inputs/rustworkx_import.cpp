/*
 * Builds a TransitionDAG from a rustworkx PyDiGraph whose nodes carry state inputs and whose edges
 * carry action inputs or None. After confirming the argument is a PyDiGraph, RustworkxImport runs
 * fixed stages that share its members: node indices, the single zero-in-degree root, node payloads
 * converted through vantrel.encoders.types, candidate ids, and then edges turned into
 * TransitionRecord values in parent-first order. Node payload fields are read by key from a
 * mapping, or else as attributes. A replaceable Python error becomes a TypeError with the original
 * as its cause, or is dropped for a fallback; any other error propagates unchanged.
 */
#include "rustworkx_import.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "../mimir_objects.hpp"
#include "delta_literals.hpp"
#include "python_checks.hpp"
#include "vantrel/transition_records.hpp"

namespace vantrel {

namespace {

using batch_input::python_type_repr;
using NodeId = std::int64_t;

// Raised when edge placement stalls, meaning some edges cannot be reached from the root.
constexpr const char* kNotImportable =
    "rustworkx PyDiGraph could not be imported into TransitionDAG; ensure it is a single rooted DAG/tree";

// Drops a pending Python error that a reader may replace by a fallback; interrupts, exits and
// MemoryError pass on.
void drop_replaceable_error() {
    // Returns at once when nothing is pending. Otherwise the nb::python_error constructor takes
    // the pending error, so a replaceable one is cleared by being discarded.
    if (!PyErr_Occurred()) return;
    nb::python_error error;
    if (!batch_input::is_replaceable(error)) throw error;
}

// A value rustworkx gives as an int (node index, in-degree, edge endpoint).
NodeId graph_int(nb::handle value, const char* what) {
    NodeId out = 0;
    // try_cast raises nothing. Any value nanobind will not convert to a signed 64-bit int ends in
    // this runtime_error.
    if (!nb::try_cast<NodeId>(value, out)) {
        throw std::runtime_error(fmt::format("rustworkx PyDiGraph {} must be an int in the signed 64-bit range, got {}",
                                             what, python_type_repr(value)));
    }
    return out;
}

[[noreturn]] void refuse_graph(nb::handle graph) {
    throw batch_input::type_error("transition_dag_from_rustworkx expects a rustworkx.PyDiGraph, got " +
                                  python_type_repr(graph));
}

// rustworkx is imported on every call; when it is not installed the graph cannot be one of its.
void check_is_pydigraph(nb::handle graph) {
    // PyImport_ImportModule returns a new reference, or null with an exception pending.
    nb::object rustworkx = nb::steal(PyImport_ImportModule("rustworkx"));
    if (!rustworkx.is_valid()) {
        nb::python_error error;
        // Only rustworkx itself missing: a dependency missing inside it is its own error.
        if (error.matches(PyExc_ModuleNotFoundError)) {
            nb::object name = nb::getattr(error.value(), "name", nb::none());
            if (name.is_valid() && PyUnicode_Check(name.ptr()) &&
                PyUnicode_CompareWithASCIIString(name.ptr(), "rustworkx") == 0) {
                refuse_graph(graph);
            }
        }
        // Any other import failure, including a missing dependency inside rustworkx, is rethrown
        // as it is.
        throw error;
    }
    nb::object pydigraph = rustworkx.attr("PyDiGraph");
    // PyObject_IsInstance returns -1 on error, 0 for false and 1 for true.
    const int is_instance = PyObject_IsInstance(graph.ptr(), pydigraph.ptr());
    if (is_instance < 0) throw nb::python_error();
    if (is_instance == 0) refuse_graph(graph);
}

// Calls a Python accessor; a replaceable error becomes TypeError(message) with that error as
// its cause.
nb::object call_accessor(nb::handle accessor, nb::handle argument, const std::string& message) {
    PyObject* result = PyObject_CallOneArg(accessor.ptr(), argument.ptr());
    if (result == nullptr) {
        nb::python_error error;
        if (!batch_input::is_replaceable(error)) throw error;
        // raise_type_error_from never returns, so the steal below runs only after a successful
        // call.
        batch_input::raise_type_error_from(error, message);
    }
    return nb::steal(result);
}

// What one node keeps after conversion: its Mimir state, an optional candidate id, and optional
// parsed delta literals.
struct NodeData {
    mimir::search::State state;
    std::optional<std::int64_t> candidate_id;
    std::optional<DeltaLiterals> delta_literals;
};

// payload is an owning reference to the third tuple element, so it outlives the edge list item it
// came from.
struct Edge {
    NodeId source;
    NodeId target;
    nb::object payload;
};

// The stages of run() depend on each other in order: find_root and read_nodes need m_indices,
// assign_candidate_ids needs m_nodes and m_root, and place_edges needs all of them.
class RustworkxImport {
public:
    // Importing vantrel.encoders.types happens here, so a missing module throws before any graph
    // access.
    RustworkxImport(nb::handle graph, bool fallback)
        : m_graph(graph), m_fallback(fallback), m_types(nb::module_::import_("vantrel.encoders.types")) {}

    TransitionDAG run() {
        read_node_indices();
        find_root();
        read_nodes();
        assign_candidate_ids();
        // The DAG is rooted at the root node's state, and its records are registered in the order
        // place_edges produced them.
        TransitionDAG dag(m_nodes.at(m_root).state);
        register_transition_records(dag, place_edges(read_edges()));
        return dag;
    }

private:
    void read_node_indices() {
        for (nb::handle index : m_graph.attr("node_indices")()) m_indices.push_back(graph_int(index, "node index"));
        if (m_indices.empty()) throw nb::value_error("rustworkx PyDiGraph must not be empty");
    }

    void find_root() {
        std::vector<NodeId> roots;
        nb::object in_degree = m_graph.attr("in_degree");
        for (NodeId i : m_indices) {
            // For example, indices 0, 1 and 2 with edges 0→1 and 0→2 give root 0. Two separate
            // trees give two roots, and a graph where every node has a parent gives none; both
            // cases fail below.
            if (graph_int(in_degree(i), "in-degree") == 0) roots.push_back(i);
        }
        if (roots.size() != 1) throw nb::value_error("rustworkx PyDiGraph must contain exactly one root node");
        m_root = roots.front();
    }

    void read_nodes() {
        m_nodes.reserve(m_indices.size());
        nb::object get_node_data = m_graph.attr("get_node_data");
        nb::object to_advanced_state = m_types.attr("to_advanced_state");
        for (NodeId i : m_indices) {
            nb::object payload = get_node_data(i);
            // A payload with a "state" key or attribute passes that value; otherwise the whole
            // payload is passed as the state input.
            auto [has_state, state_input] = node_data_field(payload, "state");
            nb::object state_object = call_accessor(
                to_advanced_state, has_state ? state_input : payload,
                fmt::format("rustworkx PyDiGraph node data at index {} must be a state input", i));
            // A null pointer means the converter returned something that is not a State.
            const mimir::search::State* state = mimir_objects::state(state_object);
            if (state == nullptr) {
                throw std::runtime_error(fmt::format("to_advanced_state returned {} for node index {}, not a State",
                                                     python_type_repr(state_object), i));
            }
            // A node index listed twice is read again and overwrites its earlier entry.
            m_nodes.insert_or_assign(i, NodeData{*state, read_candidate_id(payload, i), read_delta_literals(payload)});
        }
    }

    static std::optional<std::int64_t> read_candidate_id(nb::handle payload, NodeId i) {
        auto [found, value] = node_data_field(payload, "candidate_id");
        if (!found || value.is_none()) return std::nullopt;
        // bool is an int subclass, so it is refused explicitly before the int check.
        if (PyBool_Check(value.ptr()) || !PyLong_Check(value.ptr())) {
            throw batch_input::type_error(
                fmt::format("rustworkx PyDiGraph node data 'candidate_id' at index {} must be an int or None", i));
        }
        return graph_int(value, "candidate_id");
    }

    static std::optional<DeltaLiterals> read_delta_literals(nb::handle payload) {
        auto [found, value] = node_data_field(payload, "delta_literals");
        // A field that is present, even if it is None, goes to parse_delta_literals; only an
        // absent field gives nullopt.
        return found ? parse_delta_literals(value) : std::nullopt;
    }

    void assign_candidate_ids() {
        std::vector<NodeId> non_root;
        std::size_t with_id = 0;
        for (NodeId i : m_indices) {
            if (i == m_root) continue;
            non_root.push_back(i);
            if (m_nodes.at(i).candidate_id) ++with_id;
        }
        // Ids on all non-root nodes, or on none, pass. For example, ids on nodes 1 and 2 but not
        // on node 3 fail without fallback and name node 3.
        if (with_id != 0 && with_id != non_root.size() && !m_fallback) {
            for (NodeId i : non_root) {
                if (!m_nodes.at(i).candidate_id) {
                    throw batch_input::value_error(fmt::format(
                        "rustworkx PyDiGraph has partial candidate_id coverage; missing candidate_id for node index {}",
                        i));
                }
            }
        }
        std::unordered_set<std::int64_t> seen;
        for (NodeId i : non_root) {
            std::optional<std::int64_t>& id = m_nodes.at(i).candidate_id;
            // With fallback, a missing id becomes the node index. Node 3 thus gets id 3, which
            // fails as a duplicate if another node was given id 3 explicitly.
            if (!id && m_fallback) id = i;
            if (id && !seen.insert(*id).second) {
                throw batch_input::value_error(
                    fmt::format("rustworkx PyDiGraph has duplicate candidate_id {} for non-root nodes", *id));
            }
        }
        // The root's candidate id and delta literals were checked and go no further.
        m_nodes.at(m_root).candidate_id.reset();
        m_nodes.at(m_root).delta_literals.reset();
    }

    std::vector<Edge> read_edges() {
        std::vector<Edge> edges;
        for (nb::handle item : m_graph.attr("weighted_edge_list")()) {
            if (!PyTuple_Check(item.ptr())) {
                throw std::runtime_error("rustworkx PyDiGraph edge list item must be a tuple, got " +
                                         python_type_repr(item));
            }
            // Tuples longer than three are accepted; only the first three elements are read.
            if (PyTuple_GET_SIZE(item.ptr()) < 3) {
                throw nb::type_error("rustworkx PyDiGraph edge list item must be a (source, target, payload) tuple");
            }
            edges.push_back(Edge{graph_int(PyTuple_GET_ITEM(item.ptr(), 0), "edge source"),
                                 graph_int(PyTuple_GET_ITEM(item.ptr(), 1), "edge target"),
                                 nb::borrow(PyTuple_GET_ITEM(item.ptr(), 2))});
        }
        return edges;
    }

    // Passes over the edges: an edge whose source is placed becomes a record and places its
    // target, so that every parent is in the graph before its transition is registered.
    std::vector<TransitionRecord> place_edges(std::vector<Edge> remaining) {
        std::vector<TransitionRecord> records;
        records.reserve(remaining.size());
        // Only the root starts placed, so the first pass records just the root's outgoing edges.
        std::unordered_set<NodeId> placed{m_root};
        while (!remaining.empty()) {
            std::vector<Edge> next_pass;
            for (Edge& edge : remaining) {
                // For example, with edges listed as (1→2, 0→1), the first pass defers 1→2, records
                // 0→1 and places 1; the second pass records 1→2.
                if (!placed.contains(edge.source)) {
                    next_pass.push_back(std::move(edge));
                    continue;
                }
                records.push_back(record_of(edge));
                // A target with two parents gets one record per incoming edge; placing it again
                // has no effect.
                placed.insert(edge.target);
            }
            // A pass that places nothing leaves the remaining edges unreachable from the root, for
            // example a cycle among non-root nodes.
            if (next_pass.size() == remaining.size()) throw nb::value_error(kNotImportable);
            remaining = std::move(next_pass);
        }
        return records;
    }

    TransitionRecord record_of(const Edge& edge) {
        auto source = m_nodes.find(edge.source);
        auto target = m_nodes.find(edge.target);
        // An endpoint missing from node_indices has no NodeData.
        if (source == m_nodes.end() || target == m_nodes.end()) {
            throw batch_input::value_error(fmt::format(
                "rustworkx PyDiGraph edge ({}, {}) refers to a node it does not list", edge.source, edge.target));
        }
        // The record takes the target's candidate id and delta literals; the root's were cleared,
        // and the root is never a target placed this way.
        return TransitionRecord{source->second.state, target->second.state, edge_action(edge),
                                target->second.candidate_id, target->second.delta_literals};
    }

    std::optional<GroundActionPtr> edge_action(const Edge& edge) {
        if (edge.payload.is_none()) return std::nullopt;
        // The converter is looked up only when the first non-None payload is met, and then cached
        // for the other edges.
        if (!m_to_advanced_action.is_valid()) m_to_advanced_action = m_types.attr("to_advanced_action");
        nb::object action_object = call_accessor(
            m_to_advanced_action, edge.payload,
            fmt::format("rustworkx PyDiGraph edge data at ({}, {}) must be an action input or None", edge.source,
                        edge.target));
        GroundActionPtr action = mimir_objects::ground_action(action_object);
        if (action == nullptr) {
            throw std::runtime_error(fmt::format("to_advanced_action returned {} for edge ({}, {}), not a Mimir "
                                                 "GroundAction",
                                                 python_type_repr(action_object), edge.source, edge.target));
        }
        return action;
    }

    // A borrowed handle: the graph must stay alive for the whole import, as the caller's argument
    // does.
    nb::handle m_graph;
    bool m_fallback;
    nb::object m_types;
    nb::object m_to_advanced_action;
    std::vector<NodeId> m_indices;
    NodeId m_root = 0;
    // Standard containers: this file is in the Mimir world, which has no Abseil code to run
    // (see vantrel/mimir_world.hpp).
    std::unordered_map<NodeId, NodeData> m_nodes;
};

}  // namespace

// Returns (found, value) for a node data field, read by key when the payload is a mapping and by
// attribute otherwise or as a fallback.
std::pair<bool, nb::object> node_data_field(nb::handle payload, const char* name) {
    if (PyMapping_Check(payload.ptr())) {
        nb::str key(name);
        const int has_key = PySequence_Contains(payload.ptr(), key.ptr());
        // has_key < 0 means the membership test raised. That error, or a failed getitem, is
        // dropped below if replaceable, and the attribute is then tried.
        if (has_key > 0) {
            if (PyObject* value = PyObject_GetItem(payload.ptr(), key.ptr())) return {true, nb::steal(value)};
        }
        drop_replaceable_error();
    }
    // For example, a dict without the key falls through to getattr(dict, name), whose
    // AttributeError is dropped, giving (False, None).
    if (PyObject* value = PyObject_GetAttrString(payload.ptr(), name)) return {true, nb::steal(value)};
    drop_replaceable_error();
    return {false, nb::none()};
}

TransitionDAG transition_dag_from_rustworkx(nb::handle graph, bool fallback) {
    // Checking the type first gives a non-graph a TypeError before any of its attributes are
    // touched.
    check_is_pydigraph(graph);
    return RustworkxImport(graph, fallback).run();
}

}  // namespace vantrel
