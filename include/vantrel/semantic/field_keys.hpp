#pragma once
// Keys of the per-graph fields the Semantic engines write, shared by every family.

namespace vantrel::semantic_fields {

// Targets (every family but colour): count per graph, node of each target (shifted by the
// target node type's offset), TargetSource value of each target.
inline constexpr const char* kNumTargets = "num_targets";
inline constexpr const char* kTargetIndex = "target_index";
inline constexpr const char* kTargetSource = "target_source";

// The flat layout.
inline constexpr const char* kFlatNumTuples = "flat_num_tuples";
inline constexpr const char* kFlatNumArgs = "flat_num_args";
inline constexpr const char* kFlatTupleRelation = "flat_tuple_relation";
inline constexpr const char* kFlatTupleArgStart = "flat_tuple_arg_start";
inline constexpr const char* kFlatTupleArgs = "flat_tuple_args";
inline constexpr const char* kFlatRelationCounts = "flat_relation_counts";

// The horizon engines: encoded states per graph, the node of each (shifted by its node
// type's offset), and its index, depth and candidate id (-1 for none) in the transition graph.
inline constexpr const char* kNumStates = "num_states";
inline constexpr const char* kStateIndex = "state_index";
inline constexpr const char* kStateDagIndex = "state_dag_index";
inline constexpr const char* kStateDepth = "state_depth";
inline constexpr const char* kStateCandidateId = "state_candidate_id";

}  // namespace vantrel::semantic_fields
