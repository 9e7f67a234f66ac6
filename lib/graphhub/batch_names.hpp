#pragma once
// PyG keeps a batch's graph-level attributes and its node types in one namespace (it refuses
// to set an attribute named like a node type) and resolves a bare name to a node type, or to
// the edge type of that relation, before it looks at attributes. So the graph-level names of a
// batch (its fields, the offsets of its ragged fields, its graph attributes and the attributes
// every export sets) must differ from its node types and relations. The rules are checked
// where a name is declared and again, over the whole batch, before anything is exported.

#include <optional>
#include <string>
#include <string_view>

#include "vantrel/batch_builder.hpp"

namespace vantrel {

// What `name` stands for among the graph-level names of `b` ("graph field 'w'", ...).
std::optional<std::string> graph_level_use(const BatchBuilder& b, std::string_view name);
// What `name` stands for among the node types and relations of `b`.
std::optional<std::string> type_level_use(const BatchBuilder& b, std::string_view name);

// A field `key` new to `fields` must not be a RAGGED_CAT field whose offsets key "<key>_ptr" is a
// field there, nor be that offsets key of a RAGGED_CAT field there: the export writes both names.
void check_ragged_offsets_key(const GraphFieldMap& fields, const std::string& key, const GraphFieldSpec& spec);

// Refuses a graph attribute new to `b` whose key names a node type or relation of `b`.
void check_new_graph_attr(const BatchBuilder& b, std::string_view key);

// Throws std::invalid_argument "<use> collides with <other>", the first letter of `use` raised.
[[noreturn]] void name_clash(std::string_view use, std::string_view other);

// Every clash among the names of `b` and, when given, of a record about to be appended to it;
// also refuses field keys the name rules do not allow, which only records can bring.
void check_batch_names(const BatchBuilder& b, const BatchBuilder::BatchEncoding* incoming);
// The same over the names of one record.
void check_record_names(const BatchBuilder::BatchEncoding& record);

}  // namespace vantrel
