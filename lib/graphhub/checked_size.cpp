#include "vantrel/checked_size.hpp"

#include <fmt/format.h>

namespace vantrel {

AllocationError::AllocationError(const std::string& message) : message_(message) {}

const char* AllocationError::what() const noexcept { return message_.what(); }

void throw_beyond_vectors(std::string_view subject) {
    throw std::length_error(fmt::format("Cannot make {}: more values than a vector can hold", subject));
}

void throw_not_allocated(std::string_view subject) {
    throw AllocationError(fmt::format("Cannot allocate {}: out of memory", subject));
}

}  // namespace vantrel
