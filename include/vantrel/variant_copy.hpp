#pragma once
// Copies of the variants whose alternatives own memory (vectors, strings): field values, column
// values, graph attributes.
//
// GCC 12's std::variant deems such alternatives never valueless. When its copy constructor
// throws (an allocation fails), the variant it was making is then destroyed as if it held a
// value, which ends the process instead of raising MemoryError. A copy made as the alternative
// first and then moved in throws before any variant exists.

#include <utility>
#include <variant>

namespace vantrel {

template <class Variant>
Variant copy_variant(const Variant& from) {
    return std::visit(
        [](const auto& value) -> Variant {
            auto copy = value;
            return Variant(std::move(copy));
        },
        from);
}

}  // namespace vantrel
