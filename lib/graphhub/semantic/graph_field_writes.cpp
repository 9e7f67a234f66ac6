/*
 * Helpers that describe 64-bit integer graph fields, check a builder's existing registrations
 * against them, register the missing ones, set their values, and raise a schema flag only when it
 * is not already set.
 */
#include "vantrel/semantic/graph_field_writes.hpp"

#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "vantrel/semantic/field_keys.hpp"

namespace vantrel {

// An empty offset_node_type leaves inc at its default.
I64Field i64_field(std::string key, GraphFieldMode mode, std::string_view offset_node_type, std::int32_t dim) {
    I64Field field{std::move(key), {}};
    field.spec.dtype = GraphFieldDType::I64;
    field.spec.mode = mode;
    field.spec.dim = dim;
    if (!offset_node_type.empty())
        field.spec.inc = GraphFieldInc{GraphFieldInc::Kind::NODE_OFFSET, std::string(offset_node_type), ""};
    return field;
}

// The order is count (stacked per graph), index (concatenated, with the target node type as offset
// type) and source (concatenated). Callers bind these by position.
std::array<I64Field, 3> target_fields(std::string_view target_node_type) {
    using namespace semantic_fields;
    return {i64_field(kNumTargets, GraphFieldMode::STACK), i64_field(kTargetIndex, GraphFieldMode::CAT, target_node_type),
            i64_field(kTargetSource, GraphFieldMode::CAT)};
}

// Only fields the builder already holds are compared. Absent keys pass and are left for
// register_i64_fields.
void check_i64_fields(std::string_view engine, const BatchBuilder& builder, std::span<const I64Field> fields) {
    for (const auto& f : fields) {
        auto it = builder.graph_fields.find(f.key);
        if (it != builder.graph_fields.end() && !(it->second.spec == f.spec))
            throw std::invalid_argument(
                fmt::format("{}: the builder's graph field '{}' is registered with another spec", engine, f.key));
    }
}

// Existing registrations are kept even if their spec differs, so check_i64_fields must run first
// to catch a mismatch.
void register_i64_fields(BatchBuilder& builder, std::span<const I64Field> fields) {
    for (const auto& f : fields)
        if (builder.graph_fields.find(f.key) == builder.graph_fields.end()) builder.register_field(f.key, f.spec);
}

void set_i64_field(BatchBuilder& builder, const std::string& key, std::span<const std::int64_t> values) {
    builder.set_field(key, values);
}

void set_i64_field(BatchBuilder& builder, const std::string& key, std::int64_t value) {
    builder.set_field(key, std::span<const std::int64_t>(&value, 1));
}

// Writes the flag only when it is missing or false.
void raise_schema_flag(BatchBuilder& builder, const std::string& flag) {
    auto it = builder.schema_flags.find(flag);
    if (it == builder.schema_flags.end() || !it->second) builder.set_schema_flag(flag, true);
}

}  // namespace vantrel
