#pragma once
// Per-graph field specs, their text forms and the native checks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vantrel/variant_copy.hpp"

namespace vantrel {

enum class GraphFieldDType : std::int32_t { F32 = 0, I64 = 1 };
enum class GraphFieldMode : std::int32_t { STACK = 0, CAT = 1, RAGGED_CAT = 2, CONST = 3 };

struct GraphFieldInc {
    enum class Kind : std::int32_t { NONE = 0, NODE_OFFSET = 1, FIELD_OFFSET = 2 };
    Kind kind = Kind::NONE;
    std::string node_type;
    std::string field_key;

    friend bool operator==(const GraphFieldInc&, const GraphFieldInc&) = default;
};

struct GraphFieldSpec {
    GraphFieldDType dtype = GraphFieldDType::F32;
    GraphFieldMode mode = GraphFieldMode::STACK;
    std::int32_t dim = 1;
    std::int32_t cat_dim = 0;  // -1 is read as 1
    GraphFieldInc inc;

    friend bool operator==(const GraphFieldSpec&, const GraphFieldSpec&) = default;
};

using GraphFieldValues = std::variant<std::vector<float>, std::vector<std::int64_t>>;

// Number of values, whichever alternative is held.
std::size_t value_count(const GraphFieldValues& values);

struct GraphFieldStorage {
    GraphFieldStorage() = default;
    // Copies that fail leave no half-made variant (see vantrel/variant_copy.hpp).
    GraphFieldStorage(const GraphFieldStorage& other)
        : spec(other.spec), values(copy_variant(other.values)), ptr(other.ptr),
          aux_values(other.aux_values ? std::optional(copy_variant(*other.aux_values)) : std::nullopt) {}
    GraphFieldStorage(GraphFieldStorage&&) noexcept = default;
    GraphFieldStorage& operator=(const GraphFieldStorage& other) {
        GraphFieldStorage copy(other);
        return *this = std::move(copy);
    }
    GraphFieldStorage& operator=(GraphFieldStorage&&) noexcept = default;

    GraphFieldSpec spec;
    GraphFieldValues values;           // alternative matches spec.dtype
    std::vector<std::int64_t> ptr;     // RAGGED_CAT only: num_graphs + 1 offsets
    std::optional<GraphFieldValues> aux_values;  // library-private; copied, never read or saved
};

// Text forms: whole text, ASCII letters folded to lower case. Throw std::invalid_argument
// "Unknown graph field dtype: " / "mode: " / "inc kind: " + text.
GraphFieldDType parse_graph_field_dtype(std::string_view text);
GraphFieldMode parse_graph_field_mode(std::string_view text);
GraphFieldInc::Kind parse_graph_field_inc_kind(std::string_view text);

// Written forms; a value outside its enumeration throws std::logic_error
// "Unknown GraphFieldDType" / "Unknown GraphFieldMode" / "Unknown GraphFieldInc::Kind".
const char* graph_field_dtype_text(GraphFieldDType dtype);
const char* graph_field_mode_text(GraphFieldMode mode);
const char* graph_field_inc_kind_text(GraphFieldInc::Kind kind);

// cat_dim with -1 read as 1.
inline std::int32_t normalized_cat_dim(std::int32_t cat_dim) { return cat_dim == -1 ? 1 : cat_dim; }

void validate_graph_field_spec(std::string_view name, const GraphFieldSpec& spec);
std::int64_t graph_field_value_rows(std::string_view name, const GraphFieldStorage& storage);
void validate_graph_field_storage(std::string_view name, const GraphFieldStorage& storage, std::int64_t num_graphs);

}  // namespace vantrel
