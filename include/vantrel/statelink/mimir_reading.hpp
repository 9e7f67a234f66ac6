#pragma once
// Mimir's states, goals, ground actions and histories read into a domain's vocabulary: the
// numbering of the Semantic input records, in standard types and tsl containers only. The
// reading itself is compiled in the Mimir world (lib/statelink/mimir_reading.cpp); the
// Mimir-side engines, compiled with the Semantic records, turn a reading into a record. Both
// worlds include this header, which names Mimir's types through declarations only.
//
// Threads: Mimir's objects are read, and states copied, only under the interpreter lock (a
// state's reference count is shared, unguarded, with pymimir's objects of the same state).
// The per-problem cache has a mutex of its own, for C++ callers on several threads.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "vantrel/batch_input.hpp"
#include "vantrel/goal_inputs.hpp"
#include "vantrel/mimir_fwd.hpp"
#include "vantrel/planning_tuples.hpp"

namespace mimir::formalism {
class DomainImpl;
}

namespace vantrel::batch_input::parsed {
struct HGraphBatchInputs;
struct FlatBatchInputs;
struct ColorBatchInputs;
}  // namespace vantrel::batch_input::parsed

namespace vantrel {

// A list whose elements keep their storage when it is emptied and filled again: the readings
// are scratch that a thread reuses for every state it reads.
template <class T>
class ReusableList {
public:
    void clear() noexcept { size_ = 0; }
    // A new last element, empty (T::clear()).
    T& push_back() {
        if (size_ == items_.size()) items_.emplace_back();
        T& item = items_[size_++];
        item.clear();
        return item;
    }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
    [[nodiscard]] const T& operator[](std::size_t i) const { return items_[i]; }
    [[nodiscard]] T& operator[](std::size_t i) { return items_[i]; }

private:
    std::vector<T> items_;
    std::size_t size_ = 0;
};

// The predicates and action schemas of a Mimir domain as the Semantic records number them:
// the static predicates (Mimir's typing predicates among them), then the fluent ones, then the
// derived ones, each in the domain's order; one action per schema name, in first-seen order,
// with the schema's own (original) arity.
struct MimirVocabulary {
    std::vector<PredicateEntry> predicates;
    std::vector<ActionEntry> actions;

    friend bool operator==(const MimirVocabulary&, const MimirVocabulary&) = default;
};

// What every state of one problem shares: its objects (the domain's constants first) and its
// static atoms (typing atoms included).
struct MimirProblemTables {
    std::vector<std::string> objects;
    GroundTuples static_atoms;
};

// What to read beside a state's facts; borrowed for the call.
struct MimirStateRequest {
    // Goals with their levels: level 0 are the goals, level k the k-th subgoal layer.
    const GoalInputs* goals = nullptr;
    // Goals without levels (level 0), and subgoal layers (layer j at level j + 1).
    const batch_input::GoalLiteralList* goal_list = nullptr;
    const batch_input::SubgoalLayers* subgoal_layers = nullptr;
    std::span<const GroundActionPtr> actions;
    std::span<const batch_input::HistoryItem> history;
    // Goals of a higher level are not read: the engines encode none.
    std::uint64_t max_goal_level = 0;
};

struct MimirHistoryReading {
    std::int64_t dt = 0;
    GroundLiterals literals;

    void clear() noexcept {
        dt = 0;
        literals.clear();
    }
};

// One state in the vocabulary's numbering.
struct MimirStateReading {
    std::shared_ptr<const MimirProblemTables> problem;
    // The state's fluent atoms, then its derived atoms, each in atom-index order; atoms of the
    // derived predicates that only the problem declares are left out.
    GroundTuples facts;
    GroundLiterals goals;
    ReusableList<GroundLiterals> subgoal_layers;
    GroundTuples actions;
    ReusableList<MimirHistoryReading> history;
    // Names the goals, subgoal layers, actions and history read: a reading that reads them again
    // takes a number no other reading had, one that keeps them (the next state of a batch
    // under the same request) keeps it. Records made from readings copy them only when it
    // changed.
    std::uint64_t parts_generation = 0;

    void clear() noexcept {
        problem.reset();
        parts_generation = 0;
        facts.clear();
        goals.clear();
        subgoal_layers.clear();
        actions.clear();
        history.clear();
    }
};

// Called with each state's index in its batch and its reading, which is valid for the call only.
using MimirBatchSink = std::function<void(std::size_t, const MimirStateReading&)>;

// The number of states of a bundle.
std::size_t batch_size(const batch_input::parsed::HGraphBatchInputs& bundle) noexcept;
std::size_t batch_size(const batch_input::parsed::FlatBatchInputs& bundle) noexcept;
std::size_t batch_size(const batch_input::parsed::ColorBatchInputs& bundle) noexcept;

// Reads a domain's vocabulary once and keeps it by value (no pointer into the domain), and
// reads the states of any problem whose domain has exactly this vocabulary (the domain itself
// or another parse of the same files). Every refusal is std::invalid_argument whose message
// starts with the engine's name.
class MimirDomainReader {
public:
    // std::invalid_argument when two schemas of one name have different original arities.
    MimirDomainReader(const mimir::formalism::DomainImpl& domain, std::string engine_name);
    MimirDomainReader(MimirDomainReader&&) noexcept;
    MimirDomainReader& operator=(MimirDomainReader&&) noexcept;
    ~MimirDomainReader();

    [[nodiscard]] const MimirVocabulary& vocabulary() const;
    [[nodiscard]] const std::string& engine_name() const;

    // The state's facts and what the request names. Refused: a state of a problem with another
    // vocabulary; a literal or action of another problem than the state's; a literal on a
    // predicate that only the problem declares (leaving it out would encode another goal).
    void read(const mimir::search::State& state, const MimirStateRequest& request, MimirStateReading& out) const;

    // Every state of a bundle with its parameters (a shared one for every state, a separate one
    // from its slot), in order, each handed to `sink` before the next one is read.
    void read_batch(const batch_input::parsed::HGraphBatchInputs& bundle, std::uint64_t max_goal_level,
                    const MimirBatchSink& sink) const;
    void read_batch(const batch_input::parsed::FlatBatchInputs& bundle, std::uint64_t max_goal_level,
                    const MimirBatchSink& sink) const;
    // Goals only, at level 0: the colour encoders encode neither actions nor subgoal layers.
    void read_batch(const batch_input::parsed::ColorBatchInputs& bundle, const MimirBatchSink& sink) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel
