#pragma once
// Literals, subgoal layers and histories as the binding layer converts them from Python:
// standard types only, so that the binding files (which include Tyr's full headers) and the
// sources that build the Semantic records both compile them.

#include <cstdint>
#include <optional>
#include <tuple>
#include <variant>
#include <vector>

namespace vantrel::pytyr {

// (predicate, objects, positive): the predicate's position among the task's predicates and
// the objects' positions, taken as they are (the engines check them).
using CompactLiteralArgument = std::tuple<std::int64_t, std::vector<std::int64_t>, bool>;
// (category, index within the category, objects, positive): made into a literal by the
// adapter library, which checks them against the task.
using RawLiteralArgument = std::tuple<long long, long long, std::vector<long long>, bool>;
// Three items are read as the compact form, four as the raw one.
using LiteralArgument = std::variant<CompactLiteralArgument, RawLiteralArgument>;
using LiteralArguments = std::vector<LiteralArgument>;
// Goals given by the caller; none keeps the task's own.
using GoalArguments = std::optional<LiteralArguments>;
using SubgoalLayerArguments = std::vector<LiteralArguments>;
// (dt, literals) pairs.
using HistoryArguments = std::vector<std::tuple<std::int64_t, LiteralArguments>>;

}  // namespace vantrel::pytyr
