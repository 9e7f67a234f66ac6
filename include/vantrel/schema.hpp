/*
 * Schema describes the structure of a built batch: its version, graph kind, node and edge type
 * names, the specs that tie node, edge and graph tensors to column keys, and its flags. Copies are
 * member-wise, and equality compares every data member. validate() is virtual, so a derived schema
 * can add rules of its own behind the same call.
 */
#pragma once
// The structure description every built batch carries.

#include <cstdint>
#include <string>
#include <vector>

#include "vantrel/containers.hpp"
#include "vantrel/graph_field.hpp"

namespace vantrel {

// A relation between a source and a destination node type, identified by all three names.
struct EdgeType {
    std::string src;
    std::string rel;
    std::string dst;
    friend bool operator==(const EdgeType&, const EdgeType&) = default;
};

// Names the column `key` that holds attribute `attr` of node type `node_type`.
struct NodeTensorSpec {
    std::string node_type;
    std::string attr;
    std::string key;
    friend bool operator==(const NodeTensorSpec&, const NodeTensorSpec&) = default;
};

// `edge_type` is a position in edge_types and defaults to -1, which names no entry; for
// "edge_index" tensors, `part` "0" is the source and "1" the target.
struct EdgeTensorSpec {
    std::int32_t edge_type = -1;
    std::string attr;
    std::string key;
    std::string part;
    friend bool operator==(const EdgeTensorSpec&, const EdgeTensorSpec&) = default;
};

// Says how a per-graph tensor is combined across graphs, with the same mode, dim, cat_dim and inc
// fields as a Python field spec.
struct GraphTensorSpec {
    std::string attr;
    std::string key;
    std::string ptr_key;
    GraphFieldMode mode = GraphFieldMode::STACK;
    GraphFieldDType dtype = GraphFieldDType::F32;
    std::int32_t dim = 1;
    std::int32_t cat_dim = 0;
    GraphFieldInc inc;
    friend bool operator==(const GraphTensorSpec&, const GraphTensorSpec&) = default;
};

class Schema {
public:
    Schema() = default;
    Schema(const Schema&) = default;
    Schema& operator=(const Schema&) = default;
    // A move keeps the source's version and empties the rest.
    Schema(Schema&& other) noexcept
        : version(other.version), graph_kind(std::move(other.graph_kind)), node_types(std::move(other.node_types)),
          edge_types(std::move(other.edge_types)), node_tensors(std::move(other.node_tensors)),
          edge_tensors(std::move(other.edge_tensors)), graph_tensors(std::move(other.graph_tensors)),
          flags(std::move(other.flags)) {}
    // Assigns the same members in the same order as the move constructor, so the two leave a
    // moved-from schema alike.
    Schema& operator=(Schema&& other) noexcept {
        version = other.version;
        graph_kind = std::move(other.graph_kind);
        node_types = std::move(other.node_types);
        edge_types = std::move(other.edge_types);
        node_tensors = std::move(other.node_tensors);
        edge_tensors = std::move(other.edge_tensors);
        graph_tensors = std::move(other.graph_tensors);
        flags = std::move(other.flags);
        return *this;
    }
    // Out of line so that the virtual table lives in libvantrel_graphhub.
    virtual ~Schema();
    // Returns for an acceptable schema, throws std::invalid_argument otherwise; never changes it.
    virtual void validate() const;

    // Starts at 1 for a default-constructed schema and is copied, not reset, by both moves.
    std::int32_t version = 1;
    std::string graph_kind;
    std::vector<std::string> node_types;
    std::vector<EdgeType> edge_types;
    std::vector<NodeTensorSpec> node_tensors;
    std::vector<EdgeTensorSpec> edge_tensors;
    std::vector<GraphTensorSpec> graph_tensors;
    FlagMap flags;

    // A member added to Schema must also be added here and to both move operations, or it is
    // dropped by moves and ignored by comparison.
    friend bool operator==(const Schema& a, const Schema& b) {
        return a.version == b.version && a.graph_kind == b.graph_kind && a.node_types == b.node_types &&
               a.edge_types == b.edge_types && a.node_tensors == b.node_tensors && a.edge_tensors == b.edge_tensors &&
               a.graph_tensors == b.graph_tensors && a.flags == b.flags;
    }
};

}  // namespace vantrel
