#pragma once
// The library's side of the column-key grammar: the name rules that keep keys unambiguous and
// the parser that takes a key apart. The key builders themselves are public (batch_builder.hpp).

#include <optional>
#include <string_view>

namespace vantrel {

// Name rules: without them the key grammar of the exporters is ambiguous, or a name would not
// survive a stored record's round trip (keys are read back up to a NUL character; the NUL rule
// itself, check_no_nul, is public). Each throws std::invalid_argument naming the rule the name
// breaks.
void check_type_name(std::string_view what, std::string_view name);
void check_attr_name(std::string_view attr);
void check_field_key(std::string_view key);

enum class ColumnKind { Node, EdgeAttr, EdgeIndex0, EdgeIndex1 };

struct ParsedColumnKey {
    ColumnKind kind;
    std::string_view type_key;  // node type or "src|rel|dst"
    std::string_view attr;
};

// The kind and parts of a column key; nullopt when the key has none of the column forms.
std::optional<ParsedColumnKey> parse_column_key(std::string_view key);

}  // namespace vantrel
