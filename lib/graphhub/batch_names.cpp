/*
 * Finds clashes between a batch's graph-level names and its node types and relations, for a
 * builder, a builder with an incoming record, or a record alone. Two templated walkers visit the
 * same members of either type and hand each name to a callback. A clash is described in words only
 * once it is found. check_names first checks each field key against both field maps. It then lists
 * the graph-level names and tests every type-level name against that list.
 */
#include "batch_names.hpp"

#include <array>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "key_grammar.hpp"
#include "vantrel/graph_field.hpp"

namespace vantrel {
namespace {

// Attributes every export may set on the batch itself.
constexpr std::array<std::string_view, 2> kExportAttrs = {"object_names", "_num_graphs"};

// Picks both the match rule in is() and the wording in describe().
enum class Use { Field, RaggedOffsets, GraphAttr, ExportAttr, NodeType, Relation };

// A name of the batch, described only when it clashes: appends check every name of a record,
// and records come by the thousand. `context` is the edge type key of a relation; for ragged
// offsets, `name` is the field key the offsets key is made of.
struct Name {
    std::string_view name;
    Use use;
    std::string_view context = {};

    // A RaggedOffsets entry matches "<name>_ptr" without building that string; 4 is the length of
    // "_ptr", so "tok" matches "tok_ptr" (7 == 3 + 4).
    bool is(std::string_view other) const {
        if (use != Use::RaggedOffsets) return other == name;
        return other.size() == name.size() + 4 && other.starts_with(name) && other.ends_with("_ptr");
    }

    std::string describe() const {
        switch (use) {
            case Use::Field: return fmt::format("graph field '{}'", name);
            case Use::RaggedOffsets: return fmt::format("offsets '{}_ptr' of RAGGED_CAT field '{}'", name, name);
            case Use::GraphAttr: return fmt::format("graph attribute '{}'", name);
            case Use::ExportAttr: return fmt::format("the batch attribute '{}'", name);
            case Use::NodeType: return fmt::format("node type '{}'", name);
            case Use::Relation: return fmt::format("relation '{}' of edge type '{}'", name, context);
        }
        // Reached by no listed Use; keeps every path returning a value.
        return {};
    }
};

// Calls f(Name) for every graph-level name of a builder or record.
template <class Members, class F>
void for_each_graph_level_name(const Members& m, F&& f) {
    for (const auto& [key, storage] : m.graph_fields) {
        f(Name{key, Use::Field});
        if (storage.spec.mode == GraphFieldMode::RAGGED_CAT) f(Name{key, Use::RaggedOffsets});
    }
    for (const auto& [key, value] : m.graph_attrs) f(Name{key, Use::GraphAttr});
    // "target_names" counts as a graph attribute as soon as target names or their sources are
    // pending, before the attribute itself exists.
    if (!m.target_names.empty() || !m.target_name_sources.empty()) f(Name{"target_names", Use::GraphAttr});
    // Both export attributes are visited on every call, so no node type or relation may be named
    // "object_names" or "_num_graphs".
    for (const auto name : kExportAttrs) f(Name{name, Use::ExportAttr});
}

// Calls f(Name) for every node type and relation of a builder or record.
template <class Members, class F>
void for_each_type_level_name(const Members& m, F&& f) {
    // A type known to several maps is reported once per map; callers only look for a match, so the
    // repeats change no result.
    for (const auto& [type, ptr] : m.ptrs) f(Name{type, Use::NodeType});
    for (const auto& [type, count] : m.node_counts) f(Name{type, Use::NodeType});
    for (const auto& [type, names] : m.node_names) f(Name{type, Use::NodeType});
    for (const auto& [type, dim] : m.node_feature_dims) f(Name{type, Use::NodeType});
    for (const auto& [key, column] : m.columns) {
        const auto parsed = parse_column_key(key);
        // Keys parse_column_key rejects give no name.
        if (!parsed) continue;
        if (parsed->kind == ColumnKind::Node) {
            f(Name{parsed->type_key, Use::NodeType});
            continue;
        }
        // Every non-node column is read as an edge column whose type key splits into source,
        // relation and destination.
        const auto parts = *split_edge_type_key(parsed->type_key);
        f(Name{parts.src, Use::NodeType});
        f(Name{parts.dst, Use::NodeType});
        // The relation carries the whole edge type key so its description can name it.
        f(Name{parts.rel, Use::Relation, parsed->type_key});
    }
}

template <class ForEach>
std::optional<std::string> use_of(std::string_view name, ForEach&& for_each) {
    std::optional<std::string> use;
    for_each([&](const Name& n) {
        // Keeps the first match only; the walk continues, but describe() runs once.
        if (!use && n.is(name)) use = n.describe();
    });
    return use;
}

}  // namespace

void name_clash(std::string_view use, std::string_view other) {
    std::string text = fmt::format("{} collides with {}", use, other);
    // Raises only an ASCII lowercase first letter: "graph field 'w' collides with node type 'w'"
    // becomes "Graph field 'w' …".
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    throw std::invalid_argument(text);
}

std::optional<std::string> graph_level_use(const BatchBuilder& b, std::string_view name) {
    return use_of(name, [&](auto&& f) { for_each_graph_level_name(b, f); });
}

std::optional<std::string> type_level_use(const BatchBuilder& b, std::string_view name) {
    return use_of(name, [&](auto&& f) { for_each_type_level_name(b, f); });
}

void check_ragged_offsets_key(const GraphFieldMap& fields, const std::string& key, const GraphFieldSpec& spec) {
    // First case: declaring RAGGED_CAT "tok" while a field "tok_ptr" is present.
    if (spec.mode == GraphFieldMode::RAGGED_CAT && fields.find(key + "_ptr") != fields.end())
        throw std::invalid_argument("Graph field '" + key + "' is RAGGED_CAT but a field '" + key +
                                    "_ptr' is registered");
    // Second case: declaring "tok_ptr" while "tok" is a RAGGED_CAT field; size > 4 keeps the base
    // non-empty.
    if (key.size() > 4 && key.ends_with("_ptr")) {
        auto base = fields.find(std::string_view(key).substr(0, key.size() - 4));
        if (base != fields.end() && base->second.spec.mode == GraphFieldMode::RAGGED_CAT)
            throw std::invalid_argument("Graph field '" + key + "' collides with the offsets of RAGGED_CAT field '" +
                                        base->first + "'");
    }
}

void check_new_graph_attr(const BatchBuilder& b, std::string_view key) {
    // An attribute already present passes untouched; only new keys are checked for NUL and
    // type-level clashes.
    if (b.graph_attrs.find(key) != b.graph_attrs.end()) return;
    check_no_nul("graph attribute", key);
    if (auto use = type_level_use(b, key)) name_clash(fmt::format("graph attribute '{}'", key), *use);
}

namespace {

// Every clash among the names of `m` and, when given, of `incoming`; `m` is a builder or a record.
template <class Members>
void check_names(const Members& m, const BatchBuilder::BatchEncoding* incoming) {
    // Two slots let one loop cover the builder's fields alone or together with the record's; a
    // null slot is skipped.
    const GraphFieldMap* field_maps[2] = {&m.graph_fields, incoming == nullptr ? nullptr : &incoming->graph_fields};
    for (const auto* fields : field_maps) {
        if (fields == nullptr) continue;
        for (const auto& [key, storage] : *fields) {
            check_field_key(key);
            // Each key is checked against both maps, so a RAGGED_CAT field in the record clashes
            // with a "_ptr" field in the builder, and the reverse.
            for (const auto* others : field_maps)
                if (others != nullptr) check_ragged_offsets_key(*others, key, storage.spec);
        }
    }
    // A batch holds a handful of graph-level names: a list beats a hash set here.
    std::vector<Name> graph_level;
    auto add = [&](const Name& n) { graph_level.push_back(n); };
    for_each_graph_level_name(m, add);
    if (incoming != nullptr) for_each_graph_level_name(*incoming, add);
    // The first match throws through name_clash, so only one clash is ever reported.
    auto check = [&](const Name& type_level) {
        for (const auto& g : graph_level)
            if (g.is(type_level.name)) name_clash(g.describe(), type_level.describe());
    };
    for_each_type_level_name(m, check);
    if (incoming != nullptr) for_each_type_level_name(*incoming, check);
}

}  // namespace

void check_batch_names(const BatchBuilder& b, const BatchBuilder::BatchEncoding* incoming) { check_names(b, incoming); }

// No incoming record: only clashes inside the record itself are found.
void check_record_names(const BatchBuilder::BatchEncoding& record) { check_names(record, nullptr); }

}  // namespace vantrel
