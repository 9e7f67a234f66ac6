// The flat fields are what the flat decoding reads natively: counts it sizes its vectors by,
// relation ids and argument starts it indexes the tables and the arguments with. A record
// read from outside says them without anything behind them, so they are checked against the
// vectors they describe, with the decoding's own checks.
#include "vantrel/flat_record.hpp"

#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "vantrel/batch_encoding_checks.hpp"
#include "vantrel/semantic/field_keys.hpp"
#include "vantrel/semantic/flat_layout.hpp"
#include "vantrel/semantic/flat_relation_args.hpp"

namespace vantrel {
namespace {

using namespace semantic_fields;
using Record = BatchBuilder::BatchEncoding;
using Values = std::span<const std::int64_t>;

bool flag_set(const FlagMap& flags, std::string_view name) {
    auto it = flags.find(std::string(name));
    return it != flags.end() && it->second;
}

// The values of a flat field, none when the record lacks it.
std::optional<Values> field_values(const Record& enc, const char* key) {
    auto it = enc.graph_fields.find(std::string_view(key));
    if (it == enc.graph_fields.end()) return std::nullopt;
    const auto* values = std::get_if<std::vector<std::int64_t>>(&it->second.values);
    if (values == nullptr)
        throw InvalidBatchEncodingRecord("graph_fields", fmt::format("flat field '{}' must hold i64 values", key));
    return Values(*values);
}

Values values_or_empty(const Record& enc, const char* key) { return field_values(enc, key).value_or(Values{}); }

// A list that was empty reads back as a list of int, whatever its items were meant to be.
bool empty_list(const GraphAttrValue& value) {
    if (const auto* ints = std::get_if<std::vector<std::int64_t>>(&value)) return ints->empty();
    if (const auto* texts = std::get_if<std::vector<std::string>>(&value)) return texts->empty();
    return false;
}

// The encoded arities of the relation table, when the record holds both tables: the decoding
// reads the tuples only then.
std::optional<Values> relation_arities(const Record& enc) {
    auto names = enc.graph_attrs.find("flat_relation_names");
    auto arities = enc.graph_attrs.find("flat_relation_encoded_arities");
    if (names == enc.graph_attrs.end() || arities == enc.graph_attrs.end()) return std::nullopt;
    const auto* name_list = std::get_if<std::vector<std::string>>(&names->second);
    if (name_list == nullptr && !empty_list(names->second))
        throw InvalidBatchEncodingRecord("graph_attrs", "graph attr 'flat_relation_names' must be a list of str");
    const auto* arity_list = std::get_if<std::vector<std::int64_t>>(&arities->second);
    if (arity_list == nullptr && !empty_list(arities->second))
        throw InvalidBatchEncodingRecord("graph_attrs",
                                         "graph attr 'flat_relation_encoded_arities' must be a list of int");
    const Values out = arity_list == nullptr ? Values{} : Values(*arity_list);
    try {
        check_flat_relation_tables(name_list == nullptr ? 0 : name_list->size(), out);
    } catch (const std::invalid_argument& e) {
        throw InvalidBatchEncodingRecord("graph_attrs", e.what());
    }
    return out;
}

// A per-graph count field against the vector whose entries it counts.
void check_graph_counts(const Record& enc, const char* counts_key, const char* entries_key, Values entries) {
    const auto counts = field_values(enc, counts_key);
    if (!counts) return;
    if (static_cast<std::int64_t>(counts->size()) != enc.num_graphs)
        throw std::invalid_argument(
            fmt::format("{} has {} entries for {} graphs", counts_key, counts->size(), enc.num_graphs));
    check_flat_counts(counts_key, *counts, entries_key, entries.size());
}

// The nodes of the record, every type together: a flat batch has one node type, and the
// decoding checks the arguments against the node count of its one node store.
std::int64_t record_nodes(const Record& enc) {
    std::int64_t total = 0;
    for (const auto& [type, count] : enc.node_counts)
        if (count > 0 && __builtin_add_overflow(total, count, &total)) return std::numeric_limits<std::int64_t>::max();
    return total;
}

}  // namespace

bool batch_encoding_is_flat(const Record& encoding) {
    if (encoding.graph_kind == kFlatGraphKind) return true;
    if (flag_set(encoding.schema.flags, kFlatRelationsFlag) || flag_set(encoding.schema_flags, kFlatRelationsFlag))
        return true;
    auto attr = encoding.graph_attrs.find(std::string(kFlatRelationsFlag));
    if (attr == encoding.graph_attrs.end()) return false;
    const auto* value = std::get_if<std::int64_t>(&attr->second);
    return value != nullptr && *value != 0;
}

void check_flat_record_fields(const Record& enc) {
    if (!batch_encoding_is_flat(enc)) return;
    const auto arities = relation_arities(enc);
    const Values relation = values_or_empty(enc, kFlatTupleRelation);
    const Values arg_start = values_or_empty(enc, kFlatTupleArgStart);
    const Values args = values_or_empty(enc, kFlatTupleArgs);
    const Values targets = values_or_empty(enc, kTargetIndex);
    try {
        check_graph_counts(enc, kFlatNumTuples, kFlatTupleRelation, relation);
        check_graph_counts(enc, kFlatNumArgs, kFlatTupleArgs, args);
        if (arities) count_flat_relation_tuples(*arities, relation, arg_start, args);
        const std::int64_t nodes = record_nodes(enc);
        check_flat_node_indices(kFlatTupleArgs, args, nodes);
        check_flat_node_indices(kTargetIndex, targets, nodes);
    } catch (const InvalidBatchEncodingRecord&) {
        throw;
    } catch (const std::invalid_argument& e) {
        throw InvalidBatchEncodingRecord("graph_fields", e.what());
    }
}

}  // namespace vantrel
