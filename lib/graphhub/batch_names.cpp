#include "batch_names.hpp"

#include <array>
#include <stdexcept>

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include "key_grammar.hpp"
#include "vantrel/graph_field.hpp"

namespace vantrel {
namespace {

// Attributes every export may set on the batch itself.
constexpr std::array<std::string_view, 2> kExportAttrs = {"object_names", "_num_graphs"};

std::string quoted(std::string_view what, std::string_view name) { return fmt::format("{} '{}'", what, name); }

std::string ragged_offsets(std::string_view base) {
    return fmt::format("offsets '{}_ptr' of RAGGED_CAT field '{}'", base, base);
}

// Calls f(name, use) for every graph-level name of a builder or record.
template <class Members, class F>
void for_each_graph_level_name(const Members& m, F&& f) {
    for (const auto& [key, storage] : m.graph_fields) {
        f(std::string_view(key), quoted("graph field", key));
        if (storage.spec.mode == GraphFieldMode::RAGGED_CAT) f(key + "_ptr", ragged_offsets(key));
    }
    for (const auto& [key, value] : m.graph_attrs) f(std::string_view(key), quoted("graph attribute", key));
    if (!m.target_names.empty() || !m.target_name_sources.empty())
        f(std::string_view("target_names"), quoted("graph attribute", "target_names"));
    for (const auto name : kExportAttrs) f(name, quoted("the batch attribute", name));
}

// Calls f(name, use) for every node type and relation of a builder or record.
template <class Members, class F>
void for_each_type_level_name(const Members& m, F&& f) {
    for (const auto& [type, ptr] : m.ptrs) f(std::string_view(type), quoted("node type", type));
    for (const auto& [type, count] : m.node_counts) f(std::string_view(type), quoted("node type", type));
    for (const auto& [type, names] : m.node_names) f(std::string_view(type), quoted("node type", type));
    for (const auto& [type, dim] : m.node_feature_dims) f(std::string_view(type), quoted("node type", type));
    for (const auto& [key, column] : m.columns) {
        const auto parsed = parse_column_key(key);
        if (!parsed) continue;
        if (parsed->kind == ColumnKind::Node) {
            f(parsed->type_key, quoted("node type", parsed->type_key));
            continue;
        }
        const auto parts = *split_edge_type_key(parsed->type_key);
        f(parts.src, quoted("node type", parts.src));
        f(parts.dst, quoted("node type", parts.dst));
        f(parts.rel, fmt::format("relation '{}' of edge type '{}'", parts.rel, parsed->type_key));
    }
}

}  // namespace

void name_clash(std::string_view use, std::string_view other) {
    std::string text = fmt::format("{} collides with {}", use, other);
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    throw std::invalid_argument(text);
}

std::optional<std::string> graph_level_use(const BatchBuilder& b, std::string_view name) {
    if (auto it = b.graph_fields.find(name); it != b.graph_fields.end()) return quoted("graph field", name);
    if (name.size() > 4 && name.ends_with("_ptr")) {
        const auto base = name.substr(0, name.size() - 4);
        auto it = b.graph_fields.find(base);
        if (it != b.graph_fields.end() && it->second.spec.mode == GraphFieldMode::RAGGED_CAT)
            return ragged_offsets(base);
    }
    if (b.graph_attrs.find(name) != b.graph_attrs.end()) return quoted("graph attribute", name);
    if (name == "target_names" && (!b.target_names.empty() || !b.target_name_sources.empty()))
        return quoted("graph attribute", name);
    for (const auto attr : kExportAttrs)
        if (name == attr) return quoted("the batch attribute", name);
    return std::nullopt;
}

std::optional<std::string> type_level_use(const BatchBuilder& b, std::string_view name) {
    std::optional<std::string> use;
    for_each_type_level_name(b, [&](std::string_view n, std::string u) {
        if (!use && n == name) use = std::move(u);
    });
    return use;
}

void check_ragged_offsets_key(const GraphFieldMap& fields, const std::string& key, const GraphFieldSpec& spec) {
    if (spec.mode == GraphFieldMode::RAGGED_CAT && fields.find(key + "_ptr") != fields.end())
        throw std::invalid_argument("Graph field '" + key + "' is RAGGED_CAT but a field '" + key +
                                    "_ptr' is registered");
    if (key.size() > 4 && key.ends_with("_ptr")) {
        auto base = fields.find(std::string_view(key).substr(0, key.size() - 4));
        if (base != fields.end() && base->second.spec.mode == GraphFieldMode::RAGGED_CAT)
            throw std::invalid_argument("Graph field '" + key + "' collides with the offsets of RAGGED_CAT field '" +
                                        base->first + "'");
    }
}

void check_new_graph_attr(const BatchBuilder& b, std::string_view key) {
    if (b.graph_attrs.find(key) != b.graph_attrs.end()) return;
    if (auto use = type_level_use(b, key)) name_clash(quoted("graph attribute", key), *use);
}

void check_batch_names(const BatchBuilder& b, const BatchBuilder::BatchEncoding* incoming) {
    absl::flat_hash_map<std::string, std::string, transparent_string_hash, transparent_string_equal> graph_level;
    auto add = [&](std::string_view name, std::string use) { graph_level.try_emplace(std::string(name), std::move(use)); };
    for_each_graph_level_name(b, add);
    if (incoming != nullptr) {
        for (const auto& [key, storage] : incoming->graph_fields) check_field_key(key);
        for_each_graph_level_name(*incoming, add);
    }
    for (const auto& [key, storage] : b.graph_fields) check_field_key(key);
    for (const auto* fields : {&b.graph_fields, incoming == nullptr ? nullptr : &incoming->graph_fields}) {
        if (fields == nullptr) continue;
        for (const auto& [key, storage] : *fields) {
            check_ragged_offsets_key(b.graph_fields, key, storage.spec);
            if (incoming != nullptr) check_ragged_offsets_key(incoming->graph_fields, key, storage.spec);
        }
    }
    auto check = [&](std::string_view name, const std::string& use) {
        if (auto it = graph_level.find(name); it != graph_level.end()) name_clash(it->second, use);
    };
    for_each_type_level_name(b, check);
    if (incoming != nullptr) for_each_type_level_name(*incoming, check);
}

}  // namespace vantrel
