#pragma once
// Registration, checks and writes of the int64 per-graph fields of the Semantic engines
// that write into a caller's builder: every check runs before the first write, so that a
// refused state leaves the builder unchanged.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "vantrel/batch_builder.hpp"

namespace vantrel {

struct I64Field {
    std::string key;
    GraphFieldSpec spec;
};

// An int64 field of `dim` columns; with a node type its values are shifted by that type's
// node offset when graphs are joined.
I64Field i64_field(std::string key, GraphFieldMode mode, std::string_view offset_node_type = {},
                   std::int32_t dim = 1);

// num_targets (STACK), target_index (CAT, shifted by `target_node_type`) and target_source
// (CAT, TargetSource values).
std::array<I64Field, 3> target_fields(std::string_view target_node_type);

// std::invalid_argument "<engine>: the builder's graph field '<key>' is registered with another
// spec" when the builder holds one of `fields` with another spec.
void check_i64_fields(std::string_view engine, const BatchBuilder& builder, std::span<const I64Field> fields);
// Registers those of `fields` the builder lacks, in order.
void register_i64_fields(BatchBuilder& builder, std::span<const I64Field> fields);
void set_i64_field(BatchBuilder& builder, const std::string& key, std::span<const std::int64_t> values);
void set_i64_field(BatchBuilder& builder, const std::string& key, std::int64_t value);
// Sets a schema flag to true unless it already is.
void raise_schema_flag(BatchBuilder& builder, const std::string& flag);

}  // namespace vantrel
