#pragma once
// The facts of one state as an open-addressing hash set over the input's own atoms: it
// removes duplicate facts and answers whether an atom holds (closed world; derived atoms
// hold only when listed). Reused from state to state without allocating once it is large
// enough.

#include <cstdint>
#include <span>
#include <vector>

#include "vantrel/semantic/records.hpp"

namespace vantrel {

class SemanticFactSet {
public:
    // Replaces the contents with `facts`, which must outlive every later query.
    void assign(std::span<const SemanticAtom> facts);
    bool contains(const SemanticAtom& atom) const;
    // Index into the assigned facts of the first occurrence of `atom`, or -1.
    std::int64_t find(const SemanticAtom& atom) const;
    // Indices of the first occurrence of every distinct fact, in input order.
    const std::vector<std::uint32_t>& unique() const { return unique_; }

private:
    std::span<const SemanticAtom> facts_;
    std::vector<std::uint32_t> slots_;  // 0 empty, else fact index + 1
    std::uint64_t mask_ = 0;
    std::vector<std::uint32_t> unique_;
};

}  // namespace vantrel
