#pragma once
// How one Python attribute of single-graph encodings is combined when they are collated:
// kept as a list, stacked or concatenated as tensors (with ragged offsets), or required to be
// one shared value, optionally shifted by node counts or by another field.

#include <cstdint>
#include <string>
#include <string_view>

#include "vantrel/containers.hpp"
#include "vantrel/graph_field.hpp"

namespace vantrel {

enum class PythonFieldDType : std::int32_t { PYOBJ = 0, STR = 1, F32 = 2, I64 = 3 };

struct PythonFieldSpec {
    PythonFieldDType dtype = PythonFieldDType::PYOBJ;
    GraphFieldMode mode = GraphFieldMode::STACK;
    std::int32_t dim = 1;
    std::int32_t cat_dim = 0;  // -1 is stored as 1
    GraphFieldInc inc;
    bool unspecified = false;  // given as None

    friend bool operator==(const PythonFieldSpec&, const PythonFieldSpec&) = default;
};

// Ordered by the bytes of the attribute name.
using PythonFieldSpecMap = KeyOrderedMap<PythonFieldSpec>;

inline bool is_numeric(PythonFieldDType dtype) {
    return dtype == PythonFieldDType::F32 || dtype == PythonFieldDType::I64;
}

// Whole text, ASCII letters folded. std::invalid_argument
// "Python collate_spec dtype must be one of {pyobj, str, f32, i64}" / "Unsupported Python field mode: <text>".
PythonFieldDType parse_python_field_dtype(std::string_view text);
GraphFieldMode parse_python_field_mode(std::string_view text);
// "pyobj", "str", "f32", "i64"; std::logic_error "Unknown PythonFieldDType" otherwise.
const char* python_field_dtype_name(PythonFieldDType dtype);

// The rules of a spec for the attribute `name`; std::invalid_argument naming it.
void validate_python_field_spec(std::string_view name, const PythonFieldSpec& spec);

bool python_field_spec_equal(const PythonFieldSpec& a, const PythonFieldSpec& b);
// Adds the entries of `added` that `base` lacks; an entry present with another spec throws
// std::invalid_argument "Conflicting Python collate_spec for key '<name>'". `base` is changed
// only when nothing conflicts.
void merge_python_field_specs(PythonFieldSpecMap& base, const PythonFieldSpecMap& added);

}  // namespace vantrel
