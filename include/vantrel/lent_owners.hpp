#pragma once
// Strong references that lent exports hold to the Python owners of the vectors they lend.
// They live inside DLPack records, where the cycle collector cannot see them: an owner whose
// attributes hold its own lent tensors (a tensor cache, a view) would form a cycle that is
// never collected. Counting them lets the owner's traversal account for them.

#include <cstddef>

namespace vantrel::lent_owners {

// One more, or one fewer, reference held to `owner` by a lent export.
void hold(const void* owner);
void drop(const void* owner);

// References to `owner` held by live lent exports.
std::size_t held(const void* owner);

}  // namespace vantrel::lent_owners
