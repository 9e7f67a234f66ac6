#pragma once
// Keyword construction of every configuration class, shared by _graphhub and _statelink:
// `Config(**kwargs)` starts from the defaults and applies the keywords in the caller's order;
// the first key no field takes, or the first value that does not convert, ends construction.
//
// Conversions by field kind: integers by the binding layer's int() conversion (never a
// float; unsigned fields refuse negatives), booleans only True or False, enumerations a
// member or an int equal to a member's value (these three fail with the binding layer's
// cast error, RuntimeError in Python), texts the text of str(value), and sets of
// TargetSource or GoalDerivation by parse_enum_set_kwarg, which also takes text aliases.

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "vantrel/semantic/config_enums.hpp"
#include "vantrel/semantic/flat_relation_config.hpp"

namespace vantrel {

namespace nb = nanobind;

// Whether a text value is kept whole or cut at its first NUL character, as some
// configuration classes do.
enum class KwargText : std::uint8_t { whole, to_first_nul };

namespace kwargs_detail {

// UTF-8 text of a str object; text without a UTF-8 form raises the Python encoding error.
inline std::string utf8(nb::handle str) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(str.ptr(), &size);
    if (data == nullptr) throw nb::python_error();
    return std::string(data, static_cast<std::size_t>(size));
}

template <class Enum>
struct EnumAliasTraits;

template <>
struct EnumAliasTraits<TargetSource> {
    static constexpr const char* expected =
        "expected TargetSource alias ('action', 'goal', 'subgoal', 'state', 'history') or TargetSource enum.";
    static std::optional<TargetSource> from_alias(std::string_view text) { return target_source_from_alias(text); }
};

template <>
struct EnumAliasTraits<GoalDerivation> {
    static constexpr const char* expected =
        "expected GoalDerivation alias ('plain', 'true', 'false', '+', '-') or GoalDerivation enum.";
    static std::optional<GoalDerivation> from_alias(std::string_view text) {
        return goal_derivation_from_alias(text);
    }
};

template <class Enum>
Enum parse_enum_item(std::string_view kwarg, nb::handle item) {
    using Traits = EnumAliasTraits<Enum>;
    if (PyUnicode_Check(item.ptr())) {
        const std::string text = utf8(item);
        if (auto member = Traits::from_alias(text)) return *member;
        throw std::invalid_argument(fmt::format("Invalid value '{}' for kwarg '{}'; {}", text, kwarg, Traits::expected));
    }
    Enum member{};
    if (!nb::try_cast<Enum>(item, member, /*convert=*/true))
        throw std::invalid_argument(fmt::format("Invalid value for kwarg '{}'; {}", kwarg, Traits::expected));
    return member;
}

}  // namespace kwargs_detail

// --- Field conversions of the appliers. ---

inline bool kwarg_bool(nb::handle value) { return nb::cast<bool>(value); }

template <class Int>
Int kwarg_int(nb::handle value) {
    return nb::cast<Int>(value, /*convert=*/true);
}

template <class Enum>
Enum kwarg_enum(nb::handle value) {
    return nb::cast<Enum>(value, /*convert=*/true);
}

inline std::string kwarg_text(nb::handle value, KwargText rule) {
    nb::str text(value);
    std::string out = kwargs_detail::utf8(text);
    if (rule == KwargText::to_first_nul) out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

// One member from a str alias (matched after ASCII lower-casing), a member, or an int equal to
// a member's value; std::invalid_argument with the alias messages otherwise.
inline TargetSource parse_target_source(std::string_view kwarg, nb::handle item) {
    return kwargs_detail::parse_enum_item<TargetSource>(kwarg, item);
}
inline GoalDerivation parse_goal_derivation(std::string_view kwarg, nb::handle item) {
    return kwargs_detail::parse_enum_item<GoalDerivation>(kwarg, item);
}

// A str, a bytes object or a non-iterable value is one item; anything else is iterated.
template <class Enum>
std::set<Enum> parse_enum_set_kwarg(std::string_view kwarg, nb::handle value) {
    std::set<Enum> out;
    PyObject* v = value.ptr();
    const bool iterable = Py_TYPE(v)->tp_iter != nullptr || PySequence_Check(v);
    const bool single = PyUnicode_Check(v) || PyBytes_Check(v) || !iterable;
    if (single) {
        out.insert(kwargs_detail::parse_enum_item<Enum>(kwarg, value));
        return out;
    }
    for (nb::handle item : value) out.insert(kwargs_detail::parse_enum_item<Enum>(kwarg, item));
    return out;
}

// The keys of the flat-relation options, for FlatRelationEncoderConfig and the flat horizon
// configurations built on the same fields: stores `value` in the field named `key` and returns
// true, or returns false for a key that names no field. The target and anchor sources are
// apart, since not every such configuration has them.
template <class Config>
bool flat_relation_options_apply_kwarg(Config& c, std::string_view key, nb::handle value, KwargText text) {
    if (key == "max_goal_level") c.max_goal_level = kwarg_int<std::uint64_t>(value);
    else if (key == "support_literals") c.support_literals = kwarg_bool(value);
    else if (key == "include_static") c.include_static = kwarg_bool(value);
    else if (key == "export_node_names") c.export_node_names = kwarg_bool(value);
    else if (key == "ignore_zero_arity_relations") c.ignore_zero_arity_relations = kwarg_bool(value);
    else if (key == "use_predicate_virtual_nodes") c.use_predicate_virtual_nodes = kwarg_bool(value);
    else if (key == "include_zarn_edges") c.include_zarn_edges = kwarg_bool(value);
    else if (key == "target_symbol_prefix") c.target_symbol_prefix = kwarg_text(value, text);
    else if (key == "zarn_tn_edge_pos") c.zarn_tn_edge_pos = kwarg_text(value, text);
    else if (key == "zarn_nn_edge_pos") c.zarn_nn_edge_pos = kwarg_text(value, text);
    else if (key == "zarn_rr_edge_pos") c.zarn_rr_edge_pos = kwarg_text(value, text);
    else if (key == "pack_relation_args_relation_major") c.pack_relation_args_relation_major = kwarg_bool(value);
    else if (key == "goal_derivations") c.goal_derivations = parse_enum_set_kwarg<GoalDerivation>(key, value);
    else return false;
    return true;
}

// `zarn_anchor_sources` and `target_sources`, of every configuration that has them.
template <class Config>
bool target_sources_apply_kwarg(Config& c, std::string_view key, nb::handle value) {
    if (key == "zarn_anchor_sources") c.zarn_anchor_sources = parse_enum_set_kwarg<TargetSource>(key, value);
    else if (key == "target_sources") c.target_sources = parse_enum_set_kwarg<TargetSource>(key, value);
    else return false;
    return true;
}

inline bool apply_config_kwarg(FlatRelationEncoderConfig& config, std::string_view key, nb::handle value) {
    return flat_relation_options_apply_kwarg(config, key, value, KwargText::whole) ||
           target_sources_apply_kwarg(config, key, value);
}

// Applies every keyword of `kwargs` (a dict) to `config` with the class's applier
// `apply_config_kwarg(Config&, key, value)`; ValueError "Unknown <class> kwarg '<key>'" for a
// key no field takes.
template <class Config>
void apply_config_kwargs(Config& config, nb::handle kwargs, std::string_view class_name,
                         KwargText key_text = KwargText::whole) {
    for (auto [key, value] : nb::borrow<nb::dict>(kwargs)) {
        const std::string name = kwarg_text(key, key_text);
        if (!apply_config_kwarg(config, name, value))
            throw std::invalid_argument(fmt::format("Unknown {} kwarg '{}'", class_name, name));
    }
}

}  // namespace vantrel
