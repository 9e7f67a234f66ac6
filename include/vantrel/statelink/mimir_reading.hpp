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
#include <optional>
#include <string>
#include <utility>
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
struct SuccessorBatchInputs;
struct HorizonBatchInputs;
}  // namespace vantrel::batch_input::parsed

namespace vantrel {
class TransitionDAG;
}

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

// A node of a transition DAG: what the transition into it carries, and its facts (none for
// node 0, whose facts are those of the root's full reading), read with its own problem.
struct MimirDagNodeReading {
    std::shared_ptr<const MimirProblemTables> problem;
    std::int64_t depth = 0;
    bool has_action = false;
    GroundTuples action;  // one tuple when has_action
    std::optional<std::int64_t> candidate_id;
    bool has_delta_literals = false;
    GroundLiterals delta_literals;
    GroundTuples facts;

    void clear() noexcept {
        problem.reset();
        depth = 0;
        has_action = false;
        action.clear();
        candidate_id.reset();
        has_delta_literals = false;
        delta_literals.clear();
        facts.clear();
    }
};

// A root with the graph of states reached from it (or the root alone), in the vocabulary's
// numbering: node i of `nodes` is node i of the Mimir graph, `root` is node 0's full reading,
// and `edges` are the graph's transitions that lead exactly one level deeper (the Semantic
// graph is layered: edges back to the root, to an ancestor or within a level are left out;
// the breadth-first layering keeps every node reachable and every depth as it is).
struct MimirDagReading {
    MimirStateReading root;
    ReusableList<MimirDagNodeReading> nodes;
    std::vector<std::pair<std::int64_t, std::int64_t>> edges;
};

// A current state with its request, and a successor of its problem with its facts only.
struct MimirPairReading {
    MimirStateReading current;
    MimirStateReading successor;
};

// Called with an entry's index and its graph, valid for the call only.
using MimirDagBatchSink = std::function<void(std::size_t, const MimirDagReading&)>;

// The number of states of a bundle.
std::size_t batch_size(const batch_input::parsed::HGraphBatchInputs& bundle) noexcept;
std::size_t batch_size(const batch_input::parsed::FlatBatchInputs& bundle) noexcept;
std::size_t batch_size(const batch_input::parsed::ColorBatchInputs& bundle) noexcept;
std::size_t batch_size(const batch_input::parsed::SuccessorBatchInputs& bundle) noexcept;
std::size_t batch_size(const batch_input::parsed::HorizonBatchInputs& bundle) noexcept;
// Whether every entry encodes one graph (one DAG, goals and subgoal layers for all), and
// whether every state has one successor (a shared one): read once, encoded n times.
bool shares_one_graph(const batch_input::parsed::HorizonBatchInputs& bundle) noexcept;
bool shares_one_successor(const batch_input::parsed::SuccessorBatchInputs& bundle) noexcept;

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

    // The root with `request`, and the graph's other nodes with their facts, the actions that
    // reached them (translated by schema name), candidate ids and delta literals; `dag` null:
    // the one-node graph of the root, read without building a graph. Refused besides read's
    // refusals: a graph whose node list was changed behind its index (std::invalid_argument or
    // std::out_of_range), a root that is not the graph's root, a delta literal on a predicate
    // only the problem declares.
    void read_dag(const mimir::search::State& root, const TransitionDAG* dag, const MimirStateRequest& request,
                  MimirDagReading& out) const;
    // A successor's facts, refused when it belongs to another problem than the current state.
    void read_successor(const mimir::search::State& current, const mimir::search::State& successor,
                        MimirStateReading& out) const;

    // Every entry's graph, in order; with shares_one_graph, every root is checked and the one
    // graph is handed over once, as entry 0's.
    void read_batch(const batch_input::parsed::HorizonBatchInputs& bundle, std::uint64_t max_goal_level,
                    const MimirDagBatchSink& sink) const;
    // Every current state with its goals and subgoal layers to `currents`, then every state's
    // successor to `successors` (facts only); with shares_one_successor, the one successor is
    // handed over once, as entry 0's, after it was checked against every state.
    void read_batch(const batch_input::parsed::SuccessorBatchInputs& bundle, std::uint64_t max_goal_level,
                    const MimirBatchSink& currents, const MimirBatchSink& successors) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel
