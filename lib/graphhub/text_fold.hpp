#pragma once
// Comparison of enumeration texts: whole text, ASCII letters folded to lower case.

#include <string_view>

namespace vantrel {

inline char fold_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool equals_folded(std::string_view text, std::string_view form) {
    if (text.size() != form.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (fold_ascii(text[i]) != fold_ascii(form[i])) return false;
    return true;
}

}  // namespace vantrel
