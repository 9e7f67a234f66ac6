#pragma once
// The checks that exporters, the state writer, collation and loading run before they trust a
// batch.

#include <stdexcept>
#include <string>
#include <string_view>

#include "vantrel/batch_builder.hpp"

namespace vantrel {

// Runs the storage check on every field in order. The first failure becomes
// std::invalid_argument "Invalid graph field '<name>' in <context>: <reason>".
void validate_batch_encoding_graph_fields(const BatchBuilder::BatchEncoding& encoding, std::string_view context);

// What a record must pass before exporters lend its vectors: the checks a builder runs when
// it loads a record and when it exports it (the record's structure, every field's storage,
// the names of the batch). Throws std::invalid_argument.
void check_record_for_export(const BatchBuilder::BatchEncoding& encoding);

// A record whose parts disagree. `member` names the record member (and state key) at fault;
// what() reads "Invalid BatchEncoding: <detail>".
class InvalidBatchEncodingRecord : public std::invalid_argument {
public:
    InvalidBatchEncodingRecord(std::string member, const std::string& detail);
    const std::string& member() const noexcept { return member_; }
    const std::string& detail() const noexcept { return detail_; }

private:
    std::string member_;
    std::string detail_;
};

// What a record read from outside passes before anyone uses it: the builder's strict record
// check (counts, offsets, edge indices, rows of every column, graph fields, names) and, for a
// flat batch, the check of its flat fields against the tuples and nodes it holds. Sizes the
// record only declares (a featureless type's node count, a feature width, a graph count) are
// not bounded here: they are what the record says, so a large real batch loads like a small
// one, and the readers that make those vectors check their size arithmetic when they are
// asked for them. Throws InvalidBatchEncodingRecord.
void check_loaded_batch_encoding(const BatchBuilder::BatchEncoding& encoding);

}  // namespace vantrel
