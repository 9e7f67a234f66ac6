#pragma once
// A planning task's vocabulary and ground tuples as the planner adapters read them out of their
// planners: integers and strings numbered the way the Semantic input records number predicates,
// action schemas and objects, with nothing that refers back into the planner. Standard types
// only, so that the sources compiled with a planner's own headers (and the Boost they bundle)
// and those compiled with the Semantic records can hand these to each other.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vantrel {

// Same values as the Semantic predicate categories.
enum class PredicateCategory : std::int64_t { static_ = 0, fluent = 1, derived = 2 };

inline constexpr std::size_t kPredicateCategoryCount = 3;

struct PredicateEntry {
    PredicateCategory category;
    std::string name;
    std::int64_t arity;

    friend bool operator==(const PredicateEntry&, const PredicateEntry&) = default;
};

struct ActionEntry {
    std::string name;
    std::int64_t arity;

    friend bool operator==(const ActionEntry&, const ActionEntry&) = default;
};

// Ground tuples (atoms or ground actions) in one block, without an allocation per tuple:
// tuple i is the predicate or action schema `head(i)` applied to the objects `objects(i)`.
class GroundTuples {
public:
    void reserve(std::size_t tuples) {
        heads_.reserve(tuples);
        starts_.reserve(tuples);
    }
    // Starts a tuple; the objects added next are its arguments.
    void add_tuple(std::int64_t head) {
        heads_.push_back(head);
        starts_.push_back(objects_.size());
    }
    void add_object(std::int64_t object) { objects_.push_back(object); }
    // Empties the tuples and keeps their storage, for readers that reuse one per call.
    void clear() noexcept {
        heads_.clear();
        starts_.clear();
        objects_.clear();
    }

    [[nodiscard]] std::size_t size() const noexcept { return heads_.size(); }
    [[nodiscard]] bool empty() const noexcept { return heads_.empty(); }
    [[nodiscard]] std::int64_t head(std::size_t i) const { return heads_[i]; }
    [[nodiscard]] std::span<const std::int64_t> objects(std::size_t i) const {
        const std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] : objects_.size();
        return std::span<const std::int64_t>(objects_).subspan(starts_[i], end - starts_[i]);
    }
    [[nodiscard]] std::size_t object_count() const noexcept { return objects_.size(); }

private:
    std::vector<std::int64_t> heads_;
    std::vector<std::size_t> starts_;
    std::vector<std::int64_t> objects_;
};

// Ground literals: the atoms with their polarity.
struct GroundLiterals {
    GroundTuples atoms;
    std::vector<bool> positive;

    void clear() noexcept {
        atoms.clear();
        positive.clear();
    }
};

}  // namespace vantrel
