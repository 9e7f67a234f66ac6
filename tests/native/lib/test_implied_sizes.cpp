// The check of a loaded record: the member each refusal names, and the bound on the values
// that its declared sizes imply beyond its vectors.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "vantrel/batch_encoding_checks.hpp"

using namespace vantrel;
using Encoding = BatchBuilder::BatchEncoding;

namespace {

// The bound on values a record implies, named short for the cases.
constexpr std::int64_t kLimit = kMaxImpliedBatchValues;

// One graph with `count` nodes of type "t" and nothing else that holds them.
Encoding counted(std::int64_t count) {
    // The ptr {0, count} makes the one graph hold all count nodes.
    Encoding e;
    e.num_graphs = 1;
    e.node_counts["t"] = count;
    e.ptrs["t"] = {0, count};
    return e;
}

// The member a refusal names, or "" when the record passes.
std::string refusal(const Encoding& e) {
    // Besides naming the member, each refusal's message must be the fixed prefix followed by its
    // detail.
    try {
        check_loaded_batch_encoding(e);
    } catch (const InvalidBatchEncodingRecord& error) {
        EXPECT_EQ(std::string(error.what()), "Invalid BatchEncoding: " + error.detail());
        return error.member();
    }
    return "";
}

}  // namespace

// The bound applies only to nodes that nothing in the record holds; nodes that an edge reaches or
// that have names are exempt.
TEST(LoadedRecordCheck, ImpliedValuesTable) {
    struct Case {
        const char* name;
        std::function<Encoding()> make;
        std::string member;
    };
    const std::vector<Case> cases = {
        {"nodes up to the bound", [] { return counted(kLimit); }, ""},
        {"one node beyond it", [] { return counted(kLimit + 1); }, "node_counts"},
        {"nodes an edge reaches are held",
         [] {
             Encoding e = counted(kLimit + 10);
             // The edge column reaches index kLimit + 9, the last of kLimit + 10 nodes, and the
             // record passes although the count is above the bound.
             e.columns["t|r|t/edge_index_0"] = TensorColumn{std::vector<std::int64_t>{kLimit + 9}, 1};
             e.columns["t|r|t/edge_index_1"] = TensorColumn{std::vector<std::int64_t>{0}, 1};
             return e;
         },
         ""},
        {"nodes with names are held",
         [] {
             Encoding e = counted(3);
             e.node_names["t"] = {"a", "b", "c"};
             // Three named nodes with a width of kLimit / 3 pass.
             e.node_feature_dims["t"] = static_cast<std::int32_t>(kLimit / 3);
             return e;
         },
         ""},
        {"zero features up to the bound",
         [] {
             Encoding e = counted(4);
             // For four nodes, width kLimit / 4 - 1 passes while kLimit / 4 in the next case is
             // refused, so the bound falls between them.
             e.node_feature_dims["t"] = static_cast<std::int32_t>(kLimit / 4 - 1);
             return e;
         },
         ""},
        {"zero features beyond it",
         [] {
             Encoding e = counted(4);
             e.node_feature_dims["t"] = static_cast<std::int32_t>(kLimit / 4);
             return e;
         },
         "node_feature_dims"},
        {"a width the x column does not have",
         [] {
             Encoding e = counted(2);
             e.columns["t/x"] = TensorColumn{std::vector<float>(6, 0.f), 3};
             // The declared width differs from the x column's width of 3; the refusal names
             // node_feature_dims.
             e.node_feature_dims["t"] = std::numeric_limits<std::int32_t>::max();
             return e;
         },
         "node_feature_dims"},
        {"the width of the x column",
         [] {
             Encoding e = counted(2);
             e.columns["t/x"] = TensorColumn{std::vector<float>(6, 0.f), 3};
             e.node_feature_dims["t"] = 3;
             return e;
         },
         ""},
        {"sizes that overflow int64",
         [] {
             // The largest count times the largest width overflows int64; the refusal names
             // node_counts, not node_feature_dims.
             Encoding e = counted(std::numeric_limits<std::int64_t>::max());
             e.node_feature_dims["t"] = std::numeric_limits<std::int32_t>::max();
             return e;
         },
         "node_counts"},
        {"empty graphs up to the bound",
         [] {
             Encoding e;
             // Empty graphs count toward the bound: kLimit graphs pass, and one more is refused on
             // num_graphs.
             e.num_graphs = kLimit;
             return e;
         },
         ""},
        {"empty graphs beyond it",
         [] {
             Encoding e;
             e.num_graphs = kLimit + 1;
             return e;
         },
         "num_graphs"},
        {"a negative width", [] {
             Encoding e = counted(1);
             e.node_feature_dims["t"] = -1;
             return e;
         },
         "node_feature_dims"},
        {"a decreasing ptr", [] {
             Encoding e = counted(2);
             e.num_graphs = 2;
             // Two graphs whose ptr goes from 2 down to 1.
             e.ptrs["t"] = {0, 2, 1};
             return e;
         },
         "ptrs"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.make()), c.member) << c.name;
}
