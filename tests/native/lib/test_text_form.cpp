/*
 * Tests quoted_text and the summary text of a BatchEncoding. quoted_text wraps text in single
 * quotes and escapes only backslash and single quote. The summary test first picks the Python
 * attribute names out of a list. It then renders the summary in repr form, with quoted strings,
 * and in str form, with bare strings, and also renders an empty record.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vantrel/text_form.hpp"

using namespace vantrel;
using Encoding = BatchBuilder::BatchEncoding;

namespace {

TEST(TextForm, QuotingEscapesOnlyBackslashAndQuote) {
    EXPECT_EQ(quoted_text(""), "''");
    EXPECT_EQ(quoted_text("a'b"), "'a\\'b'");
    // The double quote and the newline pass through unchanged.
    EXPECT_EQ(quoted_text("a\\b\"c\n"), "'a\\\\b\"c\n'");
}

Encoding sample() {
    Encoding e;
    e.graph_kind = "hetero";
    e.num_graphs = 2;
    e.schema.node_types = {"a'b", "c\\d"};
    e.schema.edge_types = {{"a", "r", "b"}, {"b", "s", "a"}};
    e.graph_fields["w"].spec.mode = GraphFieldMode::STACK;
    // The RAGGED_CAT field "f" is listed in the summary together with "f_ptr"; the STACK field "w"
    // is listed alone.
    e.graph_fields["f"].spec.mode = GraphFieldMode::RAGGED_CAT;
    return e;
}

TEST(TextForm, ReprQuotesAndStrDoesNot) {
    const Encoding e = sample();
    const std::vector<std::string> names = {"note", "w", "f_ptr", "__vantrel_tensor_device__", "b", "note"};
    // Names that are fields (w, f_ptr) and "__vantrel_tensor_device__" are dropped, duplicates are
    // removed, and the rest are sorted: note, b, note become b, note.
    const KeySet attrs = summary_python_attr_names(e, names);
    EXPECT_EQ(std::vector<std::string>(attrs.begin(), attrs.end()), (std::vector<std::string>{"b", "note"}));
    // The pair {5, 7} gives num_nodes and num_edges. A device of nullopt prints as an unquoted
    // None.
    EXPECT_EQ(batch_encoding_summary(e, {5, 7}, attrs, std::nullopt, true),
              "BatchEncoding(graph_kind='hetero', num_graphs=2, num_nodes=5, num_edges=7, "
              "node_types=['a\\'b', 'c\\\\d'], edge_types=[('a', 'r', 'b'), ('b', 's', 'a')], "
              "fields=['f', 'f_ptr', 'w'], python_attrs=['b', 'note'], device=None)");
    EXPECT_EQ(batch_encoding_summary(e, {5, 7}, attrs, std::string("cuda:0"), false),
              "BatchEncoding(graph_kind=hetero, num_graphs=2, num_nodes=5, num_edges=7, "
              "node_types=[a'b, c\\d], edge_types=[(a, r, b), (b, s, a)], "
              "fields=[f, f_ptr, w], python_attrs=[b, note], device=cuda:0)");
    // An empty record prints empty lists and an empty quoted graph kind, and the -1 edge count is
    // printed as given.
    EXPECT_EQ(batch_encoding_summary(Encoding{}, {0, -1}, {}, std::string("cpu"), true),
              "BatchEncoding(graph_kind='', num_graphs=0, num_nodes=0, num_edges=-1, node_types=[], edge_types=[], "
              "fields=[], python_attrs=[], device='cpu')");
}

}  // namespace
