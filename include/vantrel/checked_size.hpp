#pragma once
// Sizes that a record or a caller declares (a node count, a graph count, a feature width) are
// made into vectors through one road, so that a size that cannot be made says which size of
// what it is, never in the C++ library's words ("vector::reserve", "std::bad_alloc"):
//
//   std::overflow_error  the size arithmetic overflows (OverflowError in Python)
//   std::length_error    more values than a std::vector can hold (ValueError)
//   AllocationError      more than the allocator can serve (MemoryError)
//
// Every text names what is made and its size, such as "the batch vector of node type 't'
// (1099511627776 entries)".

#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// A std::bad_alloc that says what could not be allocated: std::bad_alloc itself carries no
// message, and the binding layer gives MemoryError the what() of any std::bad_alloc.
class AllocationError : public std::bad_alloc {
public:
    explicit AllocationError(const std::string& message);
    const char* what() const noexcept override;

private:
    std::runtime_error message_;  // holds the text; a copy shares it and cannot throw
};

// std::length_error "Cannot make <subject>: more values than a vector can hold".
[[noreturn]] void throw_beyond_vectors(std::string_view subject);
// AllocationError "Cannot allocate <subject>: out of memory".
[[noreturn]] void throw_not_allocated(std::string_view subject);

// Runs `make`, which allocates room for `count` values of T and does nothing that can fail
// otherwise. `subject()` gives the text of what is made, with its size; it is asked only when
// the size cannot be made. A count beyond what a std::vector<T> can hold is refused before
// the allocator is asked.
template <class T, class Subject, class Make>
decltype(auto) make_sized(std::size_t count, Subject&& subject, Make&& make) {
    if (count > std::vector<T>().max_size()) [[unlikely]]
        throw_beyond_vectors(subject());
    try {
        return make();
    } catch (const AllocationError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw_not_allocated(subject());
    } catch (const std::length_error&) {
        throw_beyond_vectors(subject());
    }
}

}  // namespace vantrel
