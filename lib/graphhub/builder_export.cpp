// The built record, and the exported layout of the builder's own members.
#include "batch_names.hpp"
#include "builder_ops.hpp"
#include "field_layout.hpp"

namespace vantrel {

// Runs the checks of the open graph and of every field's storage, the same for build() and the
// exporters, and returns the batch layout of every cat_dim=1 field still held as per-graph
// pieces; the builder is not changed.
std::vector<std::pair<std::size_t, GraphFieldValues>> BuilderOps::checked_export_fields(B& b) {
    K& k = *b.book_;
    if (k.touched) check_open(b);
    const auto graphs = b.num_graphs();
    // Layout does not change a field's row count or offsets, so the builder's storage is checked.
    for (const auto& [key, storage] : b.graph_fields) validate_graph_field_storage(key, storage, graphs);
    std::vector<std::pair<std::size_t, GraphFieldValues>> assembled;
    for (std::size_t i = 0; i < k.fields.size(); ++i) {
        const auto& fs = k.fields[i];
        if (fs.chunked && !fs.assembled && fs.chunks.size() > 1) {
            const auto& st = field(b, i);
            assembled.emplace_back(i, interleave_values(st.values, st.spec.dim, fs.chunks, true));
        }
    }
    return assembled;
}

BatchBuilder::BatchEncoding BuilderOps::build(B& b) {
    auto assembled = checked_export_fields(b);
    BatchBuilder::BatchEncoding r;
    for_each_member_pair(r, std::as_const(b), AssignMember{});
    r.num_graphs = b.num_graphs();
    for (auto& [i, values] : assembled) r.graph_fields.nth(i).value().values = std::move(values);
    r.schema.validate();
    return r;
}

// build() without the copy: the checks run first, and everything that allocates (the empty
// builder that takes this one's place, the node counts in the record's map type) is made
// before the contents move out.
BatchBuilder::BatchEncoding BuilderOps::build_and_reset(B& b) {
    auto assembled = checked_export_fields(b);
    const auto graphs = b.num_graphs();
    b.schema.validate();
    BatchBuilder emptied;
    KeyOrderedMap<std::int64_t> counts;
    AssignMember{}(counts, b.node_counts);
    BatchBuilder::BatchEncoding r;
    for_each_member_pair(r, b, MoveMember{counts});
    r.num_graphs = graphs;
    for (auto& [i, values] : assembled) r.graph_fields.nth(i).value().values = std::move(values);
    swap_all(b, emptied);
    return r;
}

void BuilderOps::prepare_export(B& b) {
    auto assembled = checked_export_fields(b);
    check_batch_names(b, nullptr);
    for (auto& [i, values] : assembled) {
        field(b, i).values.swap(values);
        b.book_->fields[i].assembled = true;
    }
}


}  // namespace vantrel
