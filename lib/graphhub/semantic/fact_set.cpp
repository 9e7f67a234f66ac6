/*
 * Indexes a span of atoms in an open-addressing hash table with linear probing, so repeated facts
 * are found and goal atoms are looked up without scanning every fact. assign() builds the table
 * over the caller's span and records each first occurrence in unique(). find() and contains()
 * probe the same table and report the index of the first equal fact. Only a view of the span is
 * kept, so the atoms must outlive every later lookup.
 */
#include "vantrel/semantic/fact_set.hpp"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace vantrel {

namespace {

std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

// Run once per fact and once per goal-like literal, so both stay local and inline.
[[gnu::always_inline]] inline std::uint64_t atom_hash(const SemanticAtom& atom) {
    // Hashes the predicate, each argument in order and the argument count, then mixes the bits;
    // equal atoms always hash alike, which find() relies on.
    std::uint64_t h = static_cast<std::uint64_t>(atom.predicate) * 0x9e3779b97f4a7c15ULL;
    const std::int64_t* args = atom.arguments.data();
    const std::size_t n = atom.arguments.size();
    for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<std::uint64_t>(args[i])) * 0x100000001b3ULL + 0x7f4a7c15ULL;
    return mix(h ^ n);
}

[[gnu::always_inline]] inline bool same_atom(const SemanticAtom& a, const SemanticAtom& b) {
    const std::size_t n = a.arguments.size();
    if (a.predicate != b.predicate || n != b.arguments.size()) return false;
    const std::int64_t* x = a.arguments.data();
    const std::int64_t* y = b.arguments.data();
    for (std::size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return false;
    return true;
}

}  // namespace

void SemanticFactSet::assign(std::span<const SemanticAtom> facts) {
    // Slots store index + 1 as uint32, with 0 meaning empty; the cap keeps those values and the
    // doubled table size in range.
    if (facts.size() >= (std::size_t{1} << 31)) throw std::length_error("too many state facts");
    facts_ = facts;
    unique_.clear();
    // At most half full, so probes stay short.
    const std::size_t size = std::bit_ceil(std::max<std::size_t>(8, 2 * facts.size()));
    slots_.assign(size, 0);
    mask_ = size - 1;
    for (std::size_t i = 0; i < facts.size(); ++i) {
        for (std::uint64_t pos = atom_hash(facts[i]) & mask_;; pos = (pos + 1) & mask_) {
            const auto slot = slots_[pos];
            if (slot == 0) {
                slots_[pos] = static_cast<std::uint32_t>(i + 1);
                unique_.push_back(static_cast<std::uint32_t>(i));
                break;
            }
            // An equal atom is already stored, so this index is a duplicate and stays out of
            // unique_.
            if (same_atom(facts_[slot - 1], facts[i])) break;
        }
    }
}

std::int64_t SemanticFactSet::find(const SemanticAtom& atom) const {
    // Before any assign() the table is empty and every lookup misses.
    if (slots_.empty()) return -1;
    for (std::uint64_t pos = atom_hash(atom) & mask_;; pos = (pos + 1) & mask_) {
        const auto slot = slots_[pos];
        // An empty slot ends the probe; at most half the slots are used, so an empty one is always
        // reached.
        if (slot == 0) return -1;
        if (same_atom(facts_[slot - 1], atom)) return static_cast<std::int64_t>(slot) - 1;
    }
}

bool SemanticFactSet::contains(const SemanticAtom& atom) const { return find(atom) >= 0; }

}  // namespace vantrel
