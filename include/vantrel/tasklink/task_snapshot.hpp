#pragma once
// What the Tyr task adapter reads out of a planning task and its states, held by value:
// integers and strings numbered the way the Semantic input records number predicates,
// action schemas and objects, with nothing that refers back into Tyr.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vantrel::pytyr {

// Same values as the Semantic predicate categories.
enum class PredicateCategory : std::int64_t { static_ = 0, fluent = 1, derived = 2 };

inline constexpr std::size_t kPredicateCategoryCount = 3;

struct PredicateEntry {
    PredicateCategory category;
    std::string name;
    std::int64_t arity;
};

struct ActionEntry {
    std::string name;
    std::int64_t arity;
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
};

// A planning task as the Semantic encoders see it. Predicates are listed category by
// category (static predicates, typing included, then fluent, then derived), each in Tyr's
// order, and referred to by their position in that list; objects are the domain's
// constants followed by the task's objects; atoms and literals refer to predicates and
// objects by position.
struct TaskSnapshot {
    std::vector<PredicateEntry> predicates;
    // Position of the first predicate of each category, and one past the last one.
    std::array<std::int64_t, kPredicateCategoryCount + 1> category_starts{};
    std::vector<ActionEntry> actions;
    std::vector<std::string> objects;
    GroundTuples static_atoms;
    // The fluent atoms the task lists: a lifted task those of its initial state, a ground
    // task every ground fluent atom it may reach.
    GroundTuples fluent_atoms;
    // Static and derived goal literals, then the fluent ones; the fluent goals of a ground
    // task are its FDR facts with a value (those of value "none of these" name no atom).
    GroundLiterals goals;
};

}  // namespace vantrel::pytyr
