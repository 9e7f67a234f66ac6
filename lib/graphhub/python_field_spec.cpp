/*
 * Parses, names, validates and merges the collate specs of Python graph fields. Dtype text matches
 * any listed spelling under equals_folded, and mode text goes to the graph-field parser, whose
 * failure is rethrown with a Python-specific message. Numeric specs are validated by translating
 * them into a GraphFieldSpec and reusing validate_graph_field_spec; non-numeric specs allow
 * neither CAT mode nor a dim, cat_dim or inc other than the defaults.
 */
#include "vantrel/python_field_spec.hpp"

#include <initializer_list>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "text_fold.hpp"

namespace vantrel {
namespace {

struct DTypeForms {
    PythonFieldDType dtype;
    std::initializer_list<std::string_view> forms;
};

// Each dtype accepts a short name, a long name and the printed form of a matching Python type; the
// table is searched in order and the first match wins.
const DTypeForms kDTypeForms[] = {
    {PythonFieldDType::PYOBJ, {"pyobj", "python", "object"}},
    {PythonFieldDType::STR, {"str", "string", "<class 'str'>"}},
    {PythonFieldDType::F32, {"f32", "float32", "float", "<class 'float'>"}},
    {PythonFieldDType::I64, {"i64", "int64", "int", "<class 'int'>"}},
};

}  // namespace

PythonFieldDType parse_python_field_dtype(std::string_view text) {
    for (const auto& entry : kDTypeForms)
        for (std::string_view form : entry.forms)
            if (equals_folded(text, form)) return entry.dtype;
    throw std::invalid_argument("Python collate_spec dtype must be one of {pyobj, str, f32, i64}");
}

GraphFieldMode parse_python_field_mode(std::string_view text) {
    try {
        return parse_graph_field_mode(text);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument(fmt::format("Unsupported Python field mode: {}", text));
    }
}

const char* python_field_dtype_name(PythonFieldDType dtype) {
    switch (dtype) {
        case PythonFieldDType::PYOBJ: return "pyobj";
        case PythonFieldDType::STR: return "str";
        case PythonFieldDType::F32: return "f32";
        case PythonFieldDType::I64: return "i64";
    }
    // Reached only for a value outside the four listed enumerators.
    throw std::logic_error("Unknown PythonFieldDType");
}

void validate_python_field_spec(std::string_view name, const PythonFieldSpec& spec) {
    if (!is_numeric(spec.dtype)) {
        if (spec.mode == GraphFieldMode::CAT)
            throw std::invalid_argument(fmt::format("Python field '{}' CAT mode requires numeric dtype", name));
        if (spec.cat_dim != 0 || spec.dim != 1 || spec.inc.kind != GraphFieldInc::Kind::NONE)
            throw std::invalid_argument(
                fmt::format("Python field '{}' non-numeric dtype does not support dim/cat_dim/inc", name));
        return;
    }
    GraphFieldSpec numeric;
    // Any numeric dtype other than F32 becomes I64 in the translated spec.
    numeric.dtype = spec.dtype == PythonFieldDType::F32 ? GraphFieldDType::F32 : GraphFieldDType::I64;
    numeric.mode = spec.mode;
    numeric.dim = spec.dim;
    numeric.cat_dim = spec.cat_dim;
    numeric.inc = spec.inc;
    validate_graph_field_spec(name, numeric);
}

bool python_field_spec_equal(const PythonFieldSpec& a, const PythonFieldSpec& b) { return a == b; }

// Checks every added entry before inserting any, so a conflict leaves base unchanged; for names
// already in base with an equal spec, emplace keeps base's entry.
void merge_python_field_specs(PythonFieldSpecMap& base, const PythonFieldSpecMap& added) {
    for (const auto& [name, spec] : added)
        if (auto it = base.find(name); it != base.end() && !python_field_spec_equal(it->second, spec))
            throw std::invalid_argument(fmt::format("Conflicting Python collate_spec for key '{}'", name));
    for (const auto& [name, spec] : added) base.emplace(name, spec);
}

}  // namespace vantrel
