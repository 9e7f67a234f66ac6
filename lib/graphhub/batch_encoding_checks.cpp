/*
 * Checks for a BatchEncoding record. One wraps each graph field's storage check in an error that
 * names the field and the caller's context. One readies a record for export: check_record with
 * false, then the name-clash rules. One checks a loaded record: check_record with true, then its
 * flat-record fields.
 */
#include "vantrel/batch_encoding_checks.hpp"

#include <exception>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "vantrel/flat_record.hpp"

#include "batch_names.hpp"
#include "record_checks.hpp"

namespace vantrel {

void validate_batch_encoding_graph_fields(const BatchBuilder::BatchEncoding& encoding, std::string_view context) {
    for (const auto& [name, storage] : encoding.graph_fields) {
        try {
            validate_graph_field_storage(name, storage, encoding.num_graphs);
        } catch (const std::exception& e) {
            // Rethrows as std::invalid_argument whatever the inner exception type was; only its
            // message survives, prefixed with the field and context.
            throw std::invalid_argument(fmt::format("Invalid graph field '{}' in {}: {}", name, context, e.what()));
        }
    }
}

void check_record_for_export(const BatchBuilder::BatchEncoding& encoding) {
    check_record(encoding, false);
    check_record_names(encoding);
}

InvalidBatchEncodingRecord::InvalidBatchEncodingRecord(std::string member, const std::string& detail)
    : std::invalid_argument("Invalid BatchEncoding: " + detail), member_(std::move(member)), detail_(detail) {}

void check_loaded_batch_encoding(const BatchBuilder::BatchEncoding& encoding) {
    check_record(encoding, true);
    check_flat_record_fields(encoding);
}

}  // namespace vantrel
