#pragma once
// What makes a record a flat-relation batch, and what a flat batch read from outside must hold
// before the flat decoding reads its tuples.

#include "vantrel/batch_builder.hpp"

namespace vantrel {

// Graph kind "flat", a true "flat_relations" schema flag or a true "flat_relations" graph
// attribute.
bool batch_encoding_is_flat(const BatchBuilder::BatchEncoding& encoding);

// Nothing for a record that is not flat. For a flat one, the flat fields it holds agree with
// each other and with the record, absent vectors counting as empty: flat_num_tuples and
// flat_num_args, when present, hold one non-negative count per graph and sum to the entries of
// flat_tuple_relation and flat_tuple_args; with both relation tables (flat_relation_names and
// flat_relation_encoded_arities) present, the tables agree and the tuples pass the checks the
// decoding runs; flat_tuple_args and target_index hold node indices of the record. Every flat
// field it reads must be i64. Linear in the tuples, arguments and targets. Throws
// InvalidBatchEncodingRecord naming "graph_attrs" for the tables, "graph_fields" otherwise.
void check_flat_record_fields(const BatchBuilder::BatchEncoding& encoding);

}  // namespace vantrel
