/*
 * Tests how Python field spec text is parsed, how dtypes are named, how a single spec is
 * validated, and how two spec maps are merged. error_of validates under the key "a" and returns
 * the invalid_argument message as a string, so each rule is checked by its exact text. The rules
 * test edits one spec step by step, and each step's message shows which rule fires first when
 * several could. The merge test adds new keys, accepts an equal spec under a shared key, and
 * checks that a conflict adds no key at all.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "vantrel/python_field_spec.hpp"

using namespace vantrel;

namespace {

// Returns "" when validation passes. Only invalid_argument is caught, so any other exception
// escapes and fails the test.
std::string error_of(const PythonFieldSpec& spec) {
    try {
        validate_python_field_spec("a", spec);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(PythonFieldSpec, TextForms) {
    // Matching ignores case and also takes Python's class repr form; "<CLASS 'float'>" gives F32.
    for (const char* text : {"pyobj", "Python", "OBJECT"}) EXPECT_EQ(parse_python_field_dtype(text), PythonFieldDType::PYOBJ);
    for (const char* text : {"str", "String", "<class 'str'>"}) EXPECT_EQ(parse_python_field_dtype(text), PythonFieldDType::STR);
    for (const char* text : {"f32", "Float32", "float", "<CLASS 'float'>"})
        EXPECT_EQ(parse_python_field_dtype(text), PythonFieldDType::F32);
    for (const char* text : {"i64", "INT64", "int", "<class 'int'>"}) EXPECT_EQ(parse_python_field_dtype(text), PythonFieldDType::I64);
    // "bool" names no supported dtype, so parsing throws instead of falling back to PYOBJ.
    EXPECT_THROW(parse_python_field_dtype("bool"), std::invalid_argument);
    EXPECT_EQ(parse_python_field_mode("Ragged_Cat"), GraphFieldMode::RAGGED_CAT);
    try {
        parse_python_field_mode("sum");
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Unsupported Python field mode: sum");
    }
    EXPECT_STREQ(python_field_dtype_name(PythonFieldDType::PYOBJ), "pyobj");
    // A value with no dtype name throws logic_error, not invalid_argument.
    EXPECT_THROW(python_field_dtype_name(static_cast<PythonFieldDType>(7)), std::logic_error);
}

TEST(PythonFieldSpec, RulesInOrder) {
    PythonFieldSpec s;
    // The default spec is valid, and its dtype is not numeric, as the CAT message at the next step
    // shows.
    EXPECT_EQ(error_of(s), "");
    s.mode = GraphFieldMode::CAT;
    s.dim = 2;
    // The spec has both CAT and dim 2 on a non-numeric dtype, yet only the CAT rule is reported,
    // so that rule is checked first.
    EXPECT_EQ(error_of(s), "Python field 'a' CAT mode requires numeric dtype");
    s.mode = GraphFieldMode::CONST;
    // Under CONST the dim 2 left from the previous step now trips the dim/cat_dim/inc rule.
    EXPECT_EQ(error_of(s), "Python field 'a' non-numeric dtype does not support dim/cat_dim/inc");
    s.dtype = PythonFieldDType::F32;
    s.mode = GraphFieldMode::STACK;
    s.cat_dim = 1;
    // With a numeric dtype, the message is worded as a graph field error.
    EXPECT_EQ(error_of(s), "Graph field 'a' non-concat modes require cat_dim == 0");
    s.mode = GraphFieldMode::RAGGED_CAT;
    // RAGGED_CAT accepts cat_dim 1, so the cat_dim == 0 rule binds only the non-concat modes.
    EXPECT_EQ(error_of(s), "");
}

TEST(PythonFieldSpec, MergeAddsEqualsAndRefusesConflictsWholly) {
    PythonFieldSpecMap base{{"a", PythonFieldSpec{}}};
    PythonFieldSpec none;
    none.unspecified = true;
    PythonFieldSpecMap added{{"a", PythonFieldSpec{}}, {"b", PythonFieldSpec{}}};
    // "a" is in both maps with equal specs and is kept; "b" is added, giving two keys.
    merge_python_field_specs(base, added);
    EXPECT_EQ(base.size(), 2u);
    // "c" is new, but "b" differs in unspecified. The whole merge is refused: the size stays 2, so
    // "c" was not added either.
    PythonFieldSpecMap conflicting{{"c", PythonFieldSpec{}}, {"b", none}};
    try {
        merge_python_field_specs(base, conflicting);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Conflicting Python collate_spec for key 'b'");
    }
    EXPECT_EQ(base.size(), 2u);
}
