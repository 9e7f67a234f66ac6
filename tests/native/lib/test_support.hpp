/*
 * Helpers shared by the native tests. error_of runs a callable and returns the message of any
 * std::exception it throws, so callers check the text but not the exception type. same_record
 * compares two built BatchEncodings. It walks the column and graph field maps entry by entry in
 * iteration order and compares the other members with ==. It compares only the members it names,
 * so a member added to BatchEncoding is not compared until it is listed here.
 */
#pragma once
// Helpers of the native tests.

#include <functional>
#include <stdexcept>
#include <string>

#include "vantrel/batch_builder.hpp"

namespace vantrel::test_support {

// The message of the exception `f` throws, or "" when it throws none.
inline std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        // An exception not derived from std::exception is not caught and escapes to the test.
        return e.what();
    }
    return "";
}

// Equality of two built records, member by member.
inline bool same_record(const BatchBuilder::BatchEncoding& a, const BatchBuilder::BatchEncoding& b) {
    // Entries are paired by position, so both maps must hold the same keys in the same order. Key,
    // dim and values must all agree.
    auto columns_equal = [](const ColumnMap& x, const ColumnMap& y) {
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i) {
            // Advancing from begin() at each step needs random-access iterators over the map.
            const auto& l = *(x.begin() + static_cast<std::ptrdiff_t>(i));
            const auto& r = *(y.begin() + static_cast<std::ptrdiff_t>(i));
            if (l.first != r.first || l.second.dim != r.second.dim || l.second.values != r.second.values) return false;
        }
        return true;
    };
    auto fields_equal = [](const GraphFieldMap& x, const GraphFieldMap& y) {
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const auto& l = *(x.begin() + static_cast<std::ptrdiff_t>(i));
            const auto& r = *(y.begin() + static_cast<std::ptrdiff_t>(i));
            // A graph field must match in spec, values and ptr.
            if (l.first != r.first || !(l.second.spec == r.second.spec) || l.second.values != r.second.values ||
                l.second.ptr != r.second.ptr)
                return false;
        }
        return true;
    };
    return columns_equal(a.columns, b.columns) && a.node_names == b.node_names && a.object_names == b.object_names &&
           a.node_feature_dims == b.node_feature_dims && a.graph_attrs == b.graph_attrs &&
           a.target_names == b.target_names && fields_equal(a.graph_fields, b.graph_fields) && a.ptrs == b.ptrs &&
           a.schema_flags == b.schema_flags && a.graph_kind == b.graph_kind && a.num_graphs == b.num_graphs &&
           a.node_counts == b.node_counts && a.schema == b.schema;
}

}  // namespace vantrel::test_support
