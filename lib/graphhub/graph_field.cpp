#include "vantrel/graph_field.hpp"

#include <limits>
#include <stdexcept>
#include <string>

#include "text_fold.hpp"

namespace vantrel {
namespace {

[[noreturn]] void field_error(std::string_view name, const char* tail) {
    std::string message = "Graph field '";
    message.append(name);
    message.append(tail);
    throw std::invalid_argument(message);
}

}  // namespace

std::size_t value_count(const GraphFieldValues& values) {
    return std::visit([](const auto& v) { return v.size(); }, values);
}

GraphFieldDType parse_graph_field_dtype(std::string_view text) {
    for (const char* form : {"f32", "float", "<class 'float'>"})
        if (equals_folded(text, form)) return GraphFieldDType::F32;
    for (const char* form : {"i64", "int", "<class 'int'>"})
        if (equals_folded(text, form)) return GraphFieldDType::I64;
    throw std::invalid_argument("Unknown graph field dtype: " + std::string(text));
}

GraphFieldMode parse_graph_field_mode(std::string_view text) {
    if (equals_folded(text, "stack")) return GraphFieldMode::STACK;
    if (equals_folded(text, "cat")) return GraphFieldMode::CAT;
    if (equals_folded(text, "ragged_cat")) return GraphFieldMode::RAGGED_CAT;
    if (equals_folded(text, "const")) return GraphFieldMode::CONST;
    throw std::invalid_argument("Unknown graph field mode: " + std::string(text));
}

GraphFieldInc::Kind parse_graph_field_inc_kind(std::string_view text) {
    if (equals_folded(text, "none")) return GraphFieldInc::Kind::NONE;
    if (equals_folded(text, "node_offset")) return GraphFieldInc::Kind::NODE_OFFSET;
    if (equals_folded(text, "field_offset")) return GraphFieldInc::Kind::FIELD_OFFSET;
    throw std::invalid_argument("Unknown graph field inc kind: " + std::string(text));
}

const char* graph_field_dtype_text(GraphFieldDType dtype) {
    switch (dtype) {
        case GraphFieldDType::F32: return "f32";
        case GraphFieldDType::I64: return "i64";
    }
    throw std::logic_error("Unknown GraphFieldDType");
}

const char* graph_field_mode_text(GraphFieldMode mode) {
    switch (mode) {
        case GraphFieldMode::STACK: return "stack";
        case GraphFieldMode::CAT: return "cat";
        case GraphFieldMode::RAGGED_CAT: return "ragged_cat";
        case GraphFieldMode::CONST: return "const";
    }
    throw std::logic_error("Unknown GraphFieldMode");
}

const char* graph_field_inc_kind_text(GraphFieldInc::Kind kind) {
    switch (kind) {
        case GraphFieldInc::Kind::NONE: return "none";
        case GraphFieldInc::Kind::NODE_OFFSET: return "node_offset";
        case GraphFieldInc::Kind::FIELD_OFFSET: return "field_offset";
    }
    throw std::logic_error("Unknown GraphFieldInc::Kind");
}

void validate_graph_field_spec(std::string_view name, const GraphFieldSpec& spec) {
    if (spec.dim <= 0) field_error(name, "' requires dim > 0");
    const std::int32_t cat_dim = normalized_cat_dim(spec.cat_dim);
    if (spec.mode == GraphFieldMode::CAT || spec.mode == GraphFieldMode::RAGGED_CAT) {
        if (cat_dim != 0 && cat_dim != 1) field_error(name, "' CAT/RAGGED_CAT requires cat_dim in {0, 1, -1}");
    } else if (cat_dim != 0) {
        field_error(name, "' non-concat modes require cat_dim == 0");
    }
    if (spec.inc.kind == GraphFieldInc::Kind::NODE_OFFSET) {
        if (spec.dtype != GraphFieldDType::I64) field_error(name, "' NODE_OFFSET increment requires dtype=i64");
        if (spec.inc.node_type.empty()) field_error(name, "' NODE_OFFSET increment requires non-empty node_type");
    } else if (spec.inc.kind == GraphFieldInc::Kind::FIELD_OFFSET) {
        if (spec.dtype != GraphFieldDType::I64) field_error(name, "' FIELD_OFFSET increment requires dtype=i64");
        if (spec.inc.field_key.empty()) field_error(name, "' FIELD_OFFSET increment requires non-empty field_key");
    }
}

std::int64_t graph_field_value_rows(std::string_view name, const GraphFieldStorage& storage) {
    if (storage.spec.dim < 1) field_error(name, "' requires dim > 0");
    const std::size_t count = value_count(storage.values);
    if (count > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max()))
        throw std::invalid_argument("Graph field value count exceeds int64 range");
    const auto n = static_cast<std::int64_t>(count);
    if (n % storage.spec.dim != 0) field_error(name, "' values size must be divisible by dim");
    return n / storage.spec.dim;
}

void validate_graph_field_storage(std::string_view name, const GraphFieldStorage& storage, std::int64_t num_graphs) {
    if (num_graphs < 0) field_error(name, "' num_graphs must be non-negative");
    validate_graph_field_spec(name, storage.spec);
    const bool holds_i64 = std::holds_alternative<std::vector<std::int64_t>>(storage.values);
    if (storage.spec.dtype == GraphFieldDType::I64 && !holds_i64)
        field_error(name, "' storage dtype mismatch: expected i64");
    if (storage.spec.dtype == GraphFieldDType::F32 && holds_i64)
        field_error(name, "' storage dtype mismatch: expected f32");
    const std::int64_t rows = graph_field_value_rows(name, storage);
    const auto& ptr = storage.ptr;
    if (storage.spec.mode == GraphFieldMode::RAGGED_CAT) {
        // num_graphs + 1 cannot overflow a size comparison once num_graphs is known non-negative.
        if (static_cast<std::uint64_t>(ptr.size()) != static_cast<std::uint64_t>(num_graphs) + 1)
            field_error(name, "' RAGGED_CAT expects ptr size == num_graphs + 1");
        if (ptr.front() != 0) field_error(name, "' RAGGED_CAT ptr must start with 0");
        for (std::size_t g = 0; g + 1 < ptr.size(); ++g)
            if (ptr[g + 1] < ptr[g]) field_error(name, "' RAGGED_CAT ptr must be monotonic");
        if (ptr.back() != rows) field_error(name, "' RAGGED_CAT ptr[-1] must equal value rows");
        return;
    }
    if (!ptr.empty()) field_error(name, "' non-ragged mode must not store ptr values");
    switch (storage.spec.mode) {
        case GraphFieldMode::CONST:
            if (num_graphs > 0 && rows != 1) field_error(name, "' CONST expects exactly one row");
            if (num_graphs == 0 && rows != 0) field_error(name, "' CONST with num_graphs==0 must be empty");
            break;
        case GraphFieldMode::STACK:
            if (rows != num_graphs) field_error(name, "' STACK expects rows == num_graphs");
            break;
        default:
            break;
    }
}

}  // namespace vantrel
