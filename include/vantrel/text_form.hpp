#pragma once
// The one-line summary of a built batch that repr() and str() of an encoding show.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vantrel/batch_builder.hpp"
#include "vantrel/batch_encoding_keys.hpp"

namespace vantrel {

struct EncodingSummaryCounts {
    std::int64_t num_nodes = 0;
    std::int64_t num_edges = 0;
};

// The text between single quotes, with a backslash before every backslash and single quote.
std::string quoted_text(std::string_view text);

// Names of Python attributes as the summary lists them: each once, by bytes, without the
// package's internal names and without names that are graph-field keys.
KeySet summary_python_attr_names(const BatchBuilder::BatchEncoding& encoding, std::span<const std::string> names);

// "BatchEncoding(graph_kind=..., ..., device=...)". `quoted` gives the repr form: every text
// quoted, and an absent device written as None either way.
std::string batch_encoding_summary(const BatchBuilder::BatchEncoding& encoding, const EncodingSummaryCounts& counts,
                                   const KeySet& python_attrs, const std::optional<std::string>& device, bool quoted);

}  // namespace vantrel
