// The check of a loaded record: the member each refusal names, and that sizes a record only
// declares pass however large they are (what they imply is made when a reader asks for it).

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

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// One graph with `count` nodes of type "t" and nothing else that holds them.
Encoding counted(std::int64_t count) {
    Encoding e;
    e.num_graphs = 1;
    e.node_counts["t"] = count;
    e.ptrs["t"] = {0, count};
    return e;
}

// The member a refusal names, or "" when the record passes.
std::string refusal(const Encoding& e) {
    try {
        check_loaded_batch_encoding(e);
    } catch (const InvalidBatchEncodingRecord& error) {
        EXPECT_EQ(std::string(error.what()), "Invalid BatchEncoding: " + error.detail());
        return error.member();
    }
    return "";
}

}  // namespace

TEST(LoadedRecordCheck, DeclaredSizesTable) {
    struct Case {
        const char* name;
        std::function<Encoding()> make;
        std::string member;
    };
    const std::vector<Case> cases = {
        {"nodes that nothing holds", [] { return counted(std::int64_t{1} << 61); }, ""},
        {"the largest node count", [] { return counted(kInt64Max); }, ""},
        {"a width on nodes without features",
         [] {
             Encoding e = counted(kInt64Max);
             e.node_feature_dims["t"] = kInt32Max;
             return e;
         },
         ""},
        {"a width the x column does not have",
         [] {
             Encoding e = counted(2);
             e.columns["t/x"] = TensorColumn{std::vector<float>(6, 0.f), 3};
             e.node_feature_dims["t"] = kInt32Max;
             return e;
         },
         ""},
        {"graphs that nothing holds",
         [] {
             Encoding e;
             e.num_graphs = kInt64Max;
             return e;
         },
         ""},
        {"two types whose counts overflow a sum",
         [] {
             Encoding e = counted(kInt64Max);
             e.node_counts["u"] = kInt64Max;
             e.ptrs["u"] = {0, kInt64Max};
             return e;
         },
         ""},
        {"a negative width", [] {
             Encoding e = counted(1);
             e.node_feature_dims["t"] = -1;
             return e;
         },
         "node_feature_dims"},
        {"a negative count", [] {
             Encoding e = counted(1);
             e.node_counts["t"] = -1;
             e.ptrs["t"] = {0, -1};
             return e;
         },
         "ptrs"},
        {"a decreasing ptr", [] {
             Encoding e = counted(2);
             e.num_graphs = 2;
             e.ptrs["t"] = {0, 2, 1};
             return e;
         },
         "ptrs"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.make()), c.member) << c.name;
}
