#include "vantrel/semantic/hetero_batch_writer.hpp"

#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vantrel/buffer_stock.hpp"

namespace vantrel {

namespace {

std::vector<std::string>& node_names_of(BatchBuilder& builder, std::string_view type) {
    auto it = builder.node_names.find(type);
    if (it == builder.node_names.end())
        it = builder.node_names.emplace(std::string(type), std::vector<std::string>{}).first;
    return it.value();
}

template <class T>
void append_moved(std::vector<T>& to, std::vector<T>& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    from.clear();
}

// Capacity for `per_graph` more values in each graph still to come, an eighth more than that
// since the states of one batch vary in size.
std::size_t ahead(std::size_t used, std::size_t written, std::size_t left) {
    const std::size_t per_graph = (used + written - 1) / written;
    return used + left * per_graph + (left * per_graph) / 8;
}

}  // namespace

HeteroBatchWriter::HeteroBatchWriter(const HeteroLayout& layout, std::size_t graphs) : layout_(layout), graphs_(graphs) {
    builder_.set_graph_kind(std::string(kHeteroGraphKind));
}

void HeteroBatchWriter::write(HeteroGraph& graph, const StateNames* names) {
    const HeteroLayoutOptions& o = layout_.options;
    if (written_ == 0) {
        register_i64_fields(builder_, layout_.targets);
        for (std::size_t i = 0; i < target_slots_.size(); ++i)
            target_slots_[i] = builder_.field_slot(layout_.targets[i].key);
    }
    write_hetero_nodes_and_edges(layout_, graph, slots_, builder_);

    const std::vector<std::string>* objects = nullptr;
    if (names != nullptr) {
        if (o.export_names) {
            objects = &names->input.objects;
            auto& object_list = node_names_of(builder_, kObjectNodeType);
            object_list.insert(object_list.end(), objects->begin(), objects->end());
            append_semantic_state_symbol_names(*layout_.vocab, names->input, names->state,
                                               node_names_of(builder_, o.symbol_type), &graph.target_names);
        }
    } else if (graph.object_names != nullptr) {
        objects = graph.object_names;
        auto& object_list = node_names_of(builder_, kObjectNodeType);
        object_list.insert(object_list.end(), objects->begin(), objects->end());
        append_moved(node_names_of(builder_, o.symbol_type), graph.symbol_names);
    }
    if (objects != nullptr) {
        builder_.object_names.insert(builder_.object_names.end(), objects->begin(), objects->end());
        used_[kObjectNames] += objects->size();
    }

    const auto targets = static_cast<std::int64_t>(graph.target_index.size());
    builder_.set_field(target_slots_[0], std::span<const std::int64_t>(&targets, 1));
    // An empty piece of a concatenated field adds no rows.
    if (targets > 0) {
        builder_.set_field(target_slots_[1], std::span<const std::int64_t>(graph.target_index));
        builder_.set_field(target_slots_[2], std::span<const std::int64_t>(graph.target_source));
    }
    append_moved(builder_.target_names, graph.target_names);
    if (written_ == 0) raise_schema_flag(builder_, o.family_flag);

    used_[kObjects] += static_cast<std::size_t>(graph.objects);
    used_[kSymbols] += static_cast<std::size_t>(graph.symbols);
    used_[kTargets] += graph.target_index.size();
    used_[kEdges] += graph.object_src.size() + graph.symbol_src.size();
}

void HeteroBatchWriter::next_graph() {
    builder_.next_graph();
    ++written_;
    if (written_ < graphs_) reserve_ahead();
}

// Reserves room for the rest of the batch once the room left would not hold another graph of
// the average size so far, so that the batch's vectors grow about once instead of doubling
// their way up (each doubling copies everything written and faults in new pages).
void HeteroBatchWriter::reserve_ahead() {
    bool short_of_room = false;
    for (std::size_t q = 0; q < kQuantities; ++q)
        short_of_room |= reserved_[q] < used_[q] + (used_[q] + written_ - 1) / written_;
    if (!short_of_room) return;
    const std::size_t left = graphs_ - written_;
    for (std::size_t q = 0; q < kQuantities; ++q) reserved_[q] = ahead(used_[q], written_, left);
    if (!reserved_per_graph_) {
        reserved_per_graph_ = true;
        for (auto it = builder_.ptrs.begin(); it != builder_.ptrs.end(); ++it) it.value().reserve(graphs_ + 1);
        if (auto* v = std::get_if<std::vector<std::int64_t>>(&builder_.graph_fields.nth(target_slots_[0]).value().values))
            reserve_stocked(*v, graphs_);
    }
    for (const std::size_t slot : {target_slots_[1], target_slots_[2]})
        if (auto* v = std::get_if<std::vector<std::int64_t>>(&builder_.graph_fields.nth(slot).value().values))
            reserve_stocked(*v, reserved_[kTargets]);
    builder_.target_names.reserve(reserved_[kTargets]);
    // Node features grow with their node type; each edge type's index columns with that edge
    // type's own share, the source part with room for the target part beside it at export.
    for (auto it = builder_.columns.begin(); it != builder_.columns.end(); ++it) {
        auto& values = it.value().values;
        if (auto* x = std::get_if<std::vector<float>>(&values)) {
            reserve_stocked(*x, ahead(x->size(), written_, left));
        } else if (auto* index = std::get_if<std::vector<std::int64_t>>(&values)) {
            const bool source_part = !it->first.empty() && it->first.back() == '0';
            reserve_stocked(*index, ahead(index->size(), written_, left) * (source_part ? 2 : 1));
        }
    }
    for (auto it = builder_.node_names.begin(); it != builder_.node_names.end(); ++it)
        it.value().reserve(it->first == kObjectNodeType ? reserved_[kObjects] : reserved_[kSymbols]);
    if (used_[kObjectNames] > 0) builder_.object_names.reserve(reserved_[kObjectNames]);
}

}  // namespace vantrel
