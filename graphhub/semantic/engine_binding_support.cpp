/*
 * Turns the Python mapping given to update_relations into a std::map from relation name to arity,
 * checking every key and value and raising TypeError before the engine receives anything.
 */
#include "engine_binding_support.hpp"

namespace vantrel {

std::map<std::string, std::int32_t> relation_arities_argument(nb::handle relations) {
    // The check is duck-typed: any object with an items() method is accepted, not only dict.
    if (!nb::hasattr(relations, "items"))
        throw nb::type_error("update_relations expects a mapping of relation names to arities");
    std::map<std::string, std::int32_t> out;
    for (nb::handle item : relations.attr("items")()) {
        nb::object key = item[0], value = item[1];
        if (!nb::isinstance<nb::str>(key))
            throw nb::type_error(
                fmt::format("update_relations: relation names must be str, got {}", nb::inst_name(key).c_str())
                    .c_str());
        // Conversion is allowed. A value outside the signed 32-bit range, such as 2**31, fails the
        // cast and raises TypeError.
        std::int32_t arity = 0;
        if (!nb::try_cast<std::int32_t>(value, arity, /*convert=*/true))
            throw nb::type_error(fmt::format("update_relations: the arity of relation '{}' must be an int that fits "
                                             "in 32 signed bits, got {}",
                                             nb::cast<std::string>(key), nb::str(value).c_str())
                                     .c_str());
        // try_emplace keeps the first arity seen for a name. A dict cannot repeat keys, but an
        // items() that yields the same name twice can.
        out.try_emplace(nb::cast<std::string>(key), arity);
    }
    return out;
}

}  // namespace vantrel
