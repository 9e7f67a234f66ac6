/*
 * Builds the one-line text form of a BatchEncoding. SummaryWriter applies one quoting choice to
 * every name, list and edge-type triple, so the whole summary is either quoted, Python-literal
 * style, or plain. Python attribute names are filtered separately, so internal keys and keys that
 * are graph fields do not appear twice.
 */
#include "vantrel/text_form.hpp"

#include <fmt/format.h>

namespace vantrel {
namespace {

class SummaryWriter {
public:
    explicit SummaryWriter(bool quoted) : quoted_(quoted) {}

    std::string text(std::string_view s) const { return quoted_ ? quoted_text(s) : std::string(s); }

    template <class Range>
    std::string texts(const Range& items) const {
        std::string out;
        for (const auto& item : items) {
            // The separator goes before every item but the first. An empty range yields "", so the
            // summary shows [].
            if (!out.empty()) out += ", ";
            out += text(item);
        }
        return out;
    }

    std::string edge_types(std::span<const EdgeType> types) const {
        std::string out;
        for (const EdgeType& e : types) {
            if (!out.empty()) out += ", ";
            // For example, with quoting on, the edge (a, r, b) becomes ('a', 'r', 'b').
            out += fmt::format("({}, {}, {})", text(e.src), text(e.rel), text(e.dst));
        }
        return out;
    }

private:
    bool quoted_;
};

}  // namespace

std::string quoted_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    for (char c : text) {
        // Backslash and single quote are escaped, so it's becomes 'it\'s' and the text stays one
        // valid quoted literal.
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    out += '\'';
    return out;
}

KeySet summary_python_attr_names(const BatchBuilder::BatchEncoding& encoding, std::span<const std::string> names) {
    KeySet result;
    for (const std::string& name : names)
        if (!is_internal_attr_key(name) && !batch_encoding_has_graph_field(encoding, name)) result.insert(name);
    return result;
}

std::string batch_encoding_summary(const BatchBuilder::BatchEncoding& encoding, const EncodingSummaryCounts& counts,
                                   const KeySet& python_attrs, const std::optional<std::string>& device, bool quoted) {
    const SummaryWriter w(quoted);
    // A missing device prints as None and is never quoted.
    const std::string device_text = device ? w.text(*device) : std::string("None");
    return fmt::format(
        "BatchEncoding(graph_kind={}, num_graphs={}, num_nodes={}, num_edges={}, node_types=[{}], edge_types=[{}], "
        "fields=[{}], python_attrs=[{}], device={})",
        w.text(encoding.graph_kind), encoding.num_graphs, counts.num_nodes, counts.num_edges,
        w.texts(encoding.schema.node_types), w.edge_types(encoding.schema.edge_types),
        w.texts(batch_encoding_graph_field_keys(encoding)), w.texts(python_attrs), device_text);
}

}  // namespace vantrel
