// Appending a record after the builder's graphs: every check first, then the declarations and
// the room for everything the joins grow, then the joins, which cannot fail. A refusal at any
// point before the joins, a failed allocation included, leaves the builder as it was.
#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <variant>

#include <fmt/format.h>

#include "vantrel/buffer_stock.hpp"
#include "vantrel/checked_size.hpp"

#include "batch_names.hpp"
#include "builder_ops.hpp"
#include "field_layout.hpp"
#include "record_checks.hpp"

namespace vantrel {

// Pending target names followed by the names of the pending sources.
std::vector<std::string> BuilderOps::pending_target_names(const std::vector<std::string>& names,
                                                          const std::vector<std::shared_ptr<TargetNameSource>>& sources) {
    std::vector<std::string> out = names;
    std::vector<std::string> more = target_names_of(sources);
    out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    return out;
}

std::int64_t BuilderOps::total_nodes(const B& b, std::string_view type) {
    auto it = b.node_counts.find(type);
    return it == b.node_counts.end() ? 0 : it->second;
}

std::int64_t BuilderOps::edge_count(const ColumnMap& columns, std::string_view type_key) {
    std::string key(type_key);
    key.append(kEdgeIndexMarker).push_back('0');
    auto it = columns.find(key);
    return it == columns.end() ? 0 : size_i64(value_count(it->second.values));
}

void BuilderOps::check_append_attrs(const B& b, const BatchBuilder::BatchEncoding& enc) {
    if (!b.graph_kind.empty() && !enc.graph_kind.empty() && b.graph_kind != enc.graph_kind)
        throw std::invalid_argument(fmt::format(
            "Cannot append a BatchEncoding of graph kind '{}' to a batch of graph kind '{}'", enc.graph_kind,
            b.graph_kind));
    for (const auto& [type, dim] : enc.node_feature_dims)
        if (auto it = b.node_feature_dims.find(type); it != b.node_feature_dims.end() && it->second != dim)
            throw std::invalid_argument(
                fmt::format("Node type '{}' has feature dim {} in the builder and {} in the appended BatchEncoding",
                            type, it->second, dim));
    for (const auto& [key, value] : enc.schema_flags)
        if (auto it = b.schema_flags.find(key); it != b.schema_flags.end() && it->second != value)
            throw std::invalid_argument(fmt::format("Schema flag '{}' differs in the appended BatchEncoding", key));
    if (auto it = b.graph_attrs.find("target_names");
        it != b.graph_attrs.end() && !std::holds_alternative<std::vector<std::string>>(it->second))
        throw std::invalid_argument("Graph attr 'target_names' must be a string vector");
    for (const auto& [key, value] : enc.graph_attrs) {
        if (key == "target_names") continue;
        // Batch-level attributes (an engine's relation tables, say) must agree; only the
        // per-graph target names are joined.
        auto it = b.graph_attrs.find(key);
        if (it != b.graph_attrs.end() && it->second != value)
            throw std::invalid_argument(fmt::format("Graph attr '{}' differs in the appended BatchEncoding", key));
    }
}

// Columns and names must exist on both sides wherever either side has rows for them.
void BuilderOps::check_append_columns(const B& b, const BatchBuilder::BatchEncoding& enc) {
    for (const auto& [type, count] : enc.node_counts) checked_add(total_nodes(b, type), count, "node count");
    for (const auto& [key, col] : enc.columns) {
        const auto parsed = *parse_column_key(key);
        auto it = b.columns.find(key);
        if (it != b.columns.end()) {
            if (it->second.dim != col.dim || it->second.values.index() != col.values.index())
                throw std::invalid_argument(
                    fmt::format("Column '{}' has a different dtype or width in the appended BatchEncoding", key));
            continue;
        }
        const bool builder_has_rows = parsed.kind == ColumnKind::Node ? total_nodes(b, parsed.type_key) > 0
                                      : parsed.kind == ColumnKind::EdgeAttr
                                          ? edge_count(b.columns, parsed.type_key) > 0
                                          : false;
        if (builder_has_rows)
            throw std::invalid_argument(fmt::format("Column '{}' is missing in the builder's graphs", key));
    }
    for (const auto& [key, col] : b.columns) {
        if (enc.columns.find(key) != enc.columns.end()) continue;
        const auto parsed = *parse_column_key(key);
        const bool enc_has_rows = parsed.kind == ColumnKind::Node
                                      ? count_or_zero(enc.node_counts, parsed.type_key) > 0
                                  : parsed.kind == ColumnKind::EdgeAttr ? edge_count(enc.columns, parsed.type_key) > 0
                                                                       : false;
        if (enc_has_rows)
            throw std::invalid_argument(fmt::format("Column '{}' is missing in the appended BatchEncoding", key));
    }
    for (const auto& [type, names] : enc.node_names)
        if (b.node_names.find(type) == b.node_names.end() && total_nodes(b, type) > 0)
            throw std::invalid_argument(
                fmt::format("Node names of type '{}' are missing in the builder's graphs", type));
    for (const auto& [type, names] : b.node_names)
        if (enc.node_names.find(type) == enc.node_names.end() && count_or_zero(enc.node_counts, type) > 0)
            throw std::invalid_argument(
                fmt::format("Node names of type '{}' are missing in the appended BatchEncoding", type));
}

// Returns, per field of the record, what its values are shifted by; `before` is the number
// of graphs the builder holds once its open graph is closed.
std::vector<std::int64_t> BuilderOps::check_append_fields(B& b, const BatchBuilder::BatchEncoding& enc,
                                                          std::int64_t before) {
    std::vector<std::int64_t> offsets;
    offsets.reserve(enc.graph_fields.size());
    for (const auto& [key, st] : enc.graph_fields) {
        auto it = b.graph_fields.find(key);
        if (it != b.graph_fields.end()) {
            if (!(it->second.spec == st.spec))
                throw std::invalid_argument(
                    fmt::format("Graph field '{}' has a different spec in the appended BatchEncoding", key));
            if (st.spec.mode == GraphFieldMode::CONST && value_count(it->second.values) > 0 &&
                value_count(st.values) > 0 && it->second.values != st.values)
                throw std::invalid_argument(
                    fmt::format("Graph field '{}' (const) differs in the appended BatchEncoding", key));
        } else if (st.spec.mode == GraphFieldMode::STACK && before > 0) {
            throw std::invalid_argument(fmt::format("Graph field '{}' is missing in the builder's graphs", key));
        }
        std::int64_t offset = 0;
        if (st.spec.mode != GraphFieldMode::CONST) {
            if (st.spec.inc.kind == GraphFieldInc::Kind::NODE_OFFSET) {
                offset = total_nodes(b, st.spec.inc.node_type);
            } else if (st.spec.inc.kind == GraphFieldInc::Kind::FIELD_OFFSET && before > 0) {
                offset = running_sum(field(b, offset_source(b, key, st.spec)), before);
            }
            if (st.spec.inc.kind != GraphFieldInc::Kind::NONE) check_shift(key, std::get<I64Vec>(st.values), offset);
        }
        offsets.push_back(offset);
    }
    for (const auto& [key, st] : b.graph_fields)
        if (st.spec.mode == GraphFieldMode::STACK && enc.num_graphs > 0 &&
            enc.graph_fields.find(key) == enc.graph_fields.end())
            throw std::invalid_argument(fmt::format("Graph field '{}' is missing in the appended BatchEncoding", key));
    return offsets;
}

// Every reason to refuse `enc`, checked against the builder as if its open graph were closed.
// Changes nothing.
BuilderOps::AppendPlan BuilderOps::check_append(B& b, const BatchBuilder::BatchEncoding& enc) {
    check_record(enc, true);
    K& k = *b.book_;
    if (!k.bound) check_extendable(k);
    if (k.touched) check_close(b);
    const auto before = k.closed + (k.touched ? 1 : 0);
    checked_add(before, enc.num_graphs, "graph count");
    check_append_attrs(b, enc);
    check_append_columns(b, enc);
    check_batch_names(b, &enc);
    AppendPlan plan;
    plan.field_offsets = check_append_fields(b, enc, before);
    // Sources are outside code: ask them before anything changes.
    if (auto it = enc.graph_attrs.find("target_names"); it != enc.graph_attrs.end())
        plan.incoming_targets = std::get<std::vector<std::string>>(it->second);
    auto more = pending_target_names(enc.target_names, enc.target_name_sources);
    plan.incoming_targets.insert(plan.incoming_targets.end(), std::make_move_iterator(more.begin()),
                                 std::make_move_iterator(more.end()));
    if (!b.target_names.empty() || !b.target_name_sources.empty())
        plan.own_targets = pending_target_names(b.target_names, b.target_name_sources);
    return plan;
}

// Everything the record brings that the builder lacks, declared in the order the joins meet
// it (which fixes the order of the schema lists and of every map): node types, edge types and
// columns, fields, widths, graph attributes and the schema's union. Declarations only append,
// so `append` drops them again on a refusal; the layout of a field may change, not its values.
void BuilderOps::declare_appended(B& b, const BatchBuilder::BatchEncoding& enc, AppendPlan& plan) {
    K& k = *b.book_;
    for (const auto& [type, ptr] : enc.ptrs) find_or_make_node_slot(b, type);
    for (const auto& [type, count] : enc.node_counts) find_or_make_node_slot(b, type);
    for_each_column_node_type(enc.columns, [&](std::string_view type) { find_or_make_node_slot(b, type); });
    const auto first_new_column = b.columns.size();
    plan.columns.reserve(enc.columns.size());
    for (const auto& [key, col] : enc.columns) {
        const auto parsed = *parse_column_key(key);
        if (parsed.kind == ColumnKind::EdgeIndex0 || parsed.kind == ColumnKind::EdgeIndex1) {
            const auto& e = k.edges[find_or_make_edge_slot(b, parsed.type_key)];
            const int p = parsed.kind == ColumnKind::EdgeIndex0 ? 0 : 1;
            plan.columns.push_back({e.index_columns[p], p == 0 ? e.src : e.dst});
            continue;
        }
        auto [it, inserted] = b.columns.try_emplace(key);
        if (inserted) {
            it.value().dim = col.dim;
            it.value().values = F32Vec{};
        }
        plan.columns.push_back({static_cast<std::size_t>(it - b.columns.begin()), std::nullopt});
    }
    bind_columns(b, first_new_column);
    for (const auto& [type, names] : enc.node_names) b.node_names.try_emplace(type);
    for (const auto& [key, st] : enc.graph_fields) {
        auto [it, inserted] = b.graph_fields.try_emplace(key);
        const auto index = static_cast<std::size_t>(it - b.graph_fields.begin());
        if (inserted) {
            auto& out = it.value();
            out.spec = st.spec;
            if (st.spec.dtype == GraphFieldDType::I64) out.values = I64Vec{};
            if (st.spec.mode == GraphFieldMode::RAGGED_CAT) {
                // Zero offsets for every graph of the builder, the open one included.
                const std::size_t entries = static_cast<std::size_t>(k.closed) + 1 + (k.touched ? 1 : 0);
                make_sized<std::int64_t>(
                    entries, [&] { return fmt::format("the offsets of graph field '{}' ({} entries)", key, entries); },
                    [&] { out.ptr.assign(entries, 0); });
            }
            FieldSlot fs;
            fs.chunked = is_chunked(st.spec);
            k.fields.push_back(std::move(fs));
        }
        to_piece_layout(b, index);
    }
    for (const auto& [type, dim] : enc.node_feature_dims) b.node_feature_dims.emplace(type, dim);
    // Graph attributes in the order the joins used to add them: the builder's pending target
    // names, the record's attributes, then the record's target names.
    const auto target_entry = [&]() -> std::vector<std::string>& {
        auto [it, inserted] = b.graph_attrs.try_emplace("target_names", std::vector<std::string>{});
        return std::get<std::vector<std::string>>(it.value());
    };
    const std::size_t own = plan.own_targets ? plan.own_targets->size() : 0;
    if (own > 0) target_entry();
    for (const auto& [key, value] : enc.graph_attrs)
        if (key != "target_names" && b.graph_attrs.find(key) == b.graph_attrs.end())
            b.graph_attrs.emplace(key, copy_variant(value));
    if (!plan.incoming_targets.empty()) target_entry();
    // Records of one encoder list their schema entries in one order: each entry is looked for
    // at its own position first, so appending many of them stays linear in their schemas.
    const auto add_missing = [](auto& to, const auto& from) {
        for (std::size_t i = 0; i < from.size(); ++i)
            if (!(i < to.size() && to[i] == from[i]) && std::find(to.begin(), to.end(), from[i]) == to.end())
                to.push_back(from[i]);
    };
    add_missing(b.schema.node_types, enc.schema.node_types);
    std::vector<std::int32_t> edge_map(enc.schema.edge_types.size());
    for (std::size_t i = 0; i < enc.schema.edge_types.size(); ++i) {
        const auto& t = enc.schema.edge_types[i];
        edge_map[i] = static_cast<std::int32_t>(schema_edge_index(b, t.src, t.rel, t.dst, i));
    }
    add_missing(b.schema.node_tensors, enc.schema.node_tensors);
    for (std::size_t i = 0; i < enc.schema.edge_tensors.size(); ++i) {
        auto spec = enc.schema.edge_tensors[i];
        if (spec.edge_type >= 0 && static_cast<std::size_t>(spec.edge_type) < edge_map.size())
            spec.edge_type = edge_map[static_cast<std::size_t>(spec.edge_type)];
        add_edge_tensor_spec(b, std::move(spec), i);
    }
    add_missing(b.schema.graph_tensors, enc.schema.graph_tensors);
}

namespace {

template <class T>
std::vector<BuilderOps::AppendPlan::Grown<T>>& grown_list(BuilderOps::AppendPlan& plan) {
    if constexpr (std::is_same_v<T, float>) {
        return plan.grown_floats;
    } else {
        return plan.grown_ints;
    }
}

// Room for `extra` more values of `v`: a larger buffer from the stock, filled with the values of
// `v` and kept in the plan, when `v` lacks the room. `subject(total)` names the vector, with the
// size it would reach, in the errors of a size that cannot be made.
template <class T, class Subject>
void make_room(BuilderOps::AppendPlan& plan, std::vector<T>& v, std::size_t extra, Subject&& subject) {
    const std::size_t capacity = grown_capacity(v, extra);
    if (capacity == 0) return;
    const std::size_t total = v.size() + extra;
    make_sized<T>(total, [&] { return subject(total); }, [&] {
        std::vector<T> buffer = stocked_vector<T>(capacity);
        buffer.insert(buffer.end(), v.begin(), v.end());
        grown_list<T>(plan).push_back({&v, std::move(buffer)});
    });
}

}  // namespace

// Room for everything the joins grow, and copies of what they would otherwise copy in, taken
// from the record and the builder's declarations; changes nothing the builder shows. The
// vectors are those the declarations left: no entry is added to a map from here on, so the
// plan's pointers into them hold until the joins.
void BuilderOps::make_room_to_join(B& b, const BatchBuilder::BatchEncoding& enc, AppendPlan& plan) {
    K& k = *b.book_;
    const auto graphs = static_cast<std::size_t>(enc.num_graphs);
    // The record may only declare its graphs; every type's offsets grow by all of them.
    plan.totals.resize(k.nodes.size());
    for (std::size_t i = 0; i < k.nodes.size(); ++i) {
        auto& ptr = ptr_of(b, k.nodes[i]);
        plan.totals[i] = ptr.back();
        make_room(plan, ptr, graphs, [&](std::size_t total) {
            return fmt::format("the offsets of node type '{}' ({} entries)", k.nodes[i].name, total);
        });
    }
    std::size_t j = 0;
    for (const auto& [key, col] : enc.columns) {
        std::visit(
            [&](auto& values) {
                make_room(plan, values, value_count(col.values), [&](std::size_t total) {
                    return fmt::format("column '{}' ({} values)", key, total);
                });
            },
            column(b, plan.columns[j++].column).values);
    }
    plan.node_names.reserve(enc.node_names.size());
    for (const auto& [type, names] : enc.node_names) {
        reserve_more(b.node_names.find(type).value(), names.size());
        plan.node_names.push_back(names);
    }
    reserve_more(b.object_names, enc.object_names.size());
    plan.object_names = enc.object_names;
    for (const auto& [key, st] : enc.graph_fields) {
        const auto index = static_cast<std::size_t>(b.graph_fields.find(key) - b.graph_fields.begin());
        auto& out = field(b, index);
        if (st.spec.mode == GraphFieldMode::CONST) {
            if (value_count(out.values) == 0) plan.const_values.emplace_back(index, copy_variant(st.values));
            continue;
        }
        std::visit(
            [&](auto& values) {
                make_room(plan, values, value_count(st.values), [&](std::size_t total) {
                    return fmt::format("the values of graph field '{}' ({} values)", key, total);
                });
            },
            out.values);
        if (k.fields[index].chunked) reserve_more(k.fields[index].chunks, 1);
    }
    for (std::size_t i = 0; i < k.fields.size(); ++i) {
        auto& st = field(b, i);
        if (st.spec.mode != GraphFieldMode::RAGGED_CAT) continue;
        make_room(plan, st.ptr, graphs, [&](std::size_t total) {
            return fmt::format("the offsets of graph field '{}' ({} entries)", field_name(b, i), total);
        });
    }
    const std::size_t targets = (plan.own_targets ? plan.own_targets->size() : 0) + plan.incoming_targets.size();
    if (targets > 0)
        reserve_more(std::get<std::vector<std::string>>(b.graph_attrs.find("target_names").value()), targets);
    if (b.graph_kind.empty()) {
        plan.graph_kind = enc.graph_kind;
        plan.schema_graph_kind = enc.graph_kind;
    }
    // Flags are few and rarely new: the maps are copied only when the record changes them.
    const bool new_flags = std::any_of(enc.schema_flags.begin(), enc.schema_flags.end(), [&](const auto& flag) {
        auto listed = b.schema.flags.find(flag.first);
        return b.schema_flags.find(flag.first) == b.schema_flags.end() || listed == b.schema.flags.end() ||
               listed->second != flag.second;
    });
    if (new_flags) {
        plan.schema_flags = b.schema_flags;
        plan.schema_flag_entries = b.schema.flags;
        for (const auto& [key, value] : enc.schema_flags) {
            plan.schema_flags->emplace(key, value);
            (*plan.schema_flag_entries)[key] = value;
        }
    }
}

void BuilderOps::swap_in_grown(AppendPlan& plan) noexcept {
    const auto swap_in = [](auto& grown) {
        for (auto& g : grown) {
            g.into->swap(g.buffer);
            restock(std::move(g.buffer));
        }
    };
    swap_in(plan.grown_ints);
    swap_in(plan.grown_floats);
}

// Offsets and counts of every node type, shifted by the type's nodes before the record.
void BuilderOps::join_nodes(B& b, const BatchBuilder::BatchEncoding& enc, const I64Vec& totals) {
    K& k = *b.book_;
    const auto graphs = enc.num_graphs;
    for (std::size_t i = 0; i < k.nodes.size(); ++i) {
        auto& s = k.nodes[i];
        auto& ptr = ptr_of(b, s);
        const auto shift = totals[i];
        const auto count = count_or_zero(enc.node_counts, s.name);
        if (auto it = enc.ptrs.find(s.name); it != enc.ptrs.end()) {
            for (std::size_t g = 1; g < it->second.size(); ++g) ptr.push_back(it->second[g] + shift);
        } else if (enc.ptrs.empty() && graphs == 1) {
            ptr.push_back(shift + count);
        } else {
            ptr.insert(ptr.end(), static_cast<std::size_t>(graphs), shift);
        }
        count_of(b, s) = shift + count;
    }
}

// Edge indices shifted by the node totals before the record; other columns concatenated.
void BuilderOps::join_columns(B& b, const BatchBuilder::BatchEncoding& enc, const AppendPlan& plan) {
    K& k = *b.book_;
    std::size_t j = 0;
    for (const auto& [key, col] : enc.columns) {
        const auto& target = plan.columns[j++];
        if (target.shift_slot) {
            const auto shift = plan.totals[*target.shift_slot];
            auto& out = std::get<I64Vec>(column(b, target.column).values);
            const auto& in = std::get<I64Vec>(col.values);
            // The copy lands in reserved room; the shift is then one pass the compiler vectorises.
            const auto start = out.size();
            out.insert(out.end(), in.begin(), in.end());
            for (auto it = out.begin() + static_cast<std::ptrdiff_t>(start); it != out.end(); ++it) *it += shift;
            continue;
        }
        auto& out = std::get<F32Vec>(column(b, target.column).values);
        const auto& in = std::get<F32Vec>(col.values);
        out.insert(out.end(), in.begin(), in.end());
    }
    for (auto& e : k.edges) e.open_next(size_i64(std::get<I64Vec>(column(b, e.index_columns[0]).values).size()));
}

void BuilderOps::join_names(B& b, const BatchBuilder::BatchEncoding& enc, AppendPlan& plan) {
    std::size_t j = 0;
    for (const auto& [type, names] : enc.node_names) {
        auto& out = b.node_names.find(type).value();
        auto& in = plan.node_names[j++];
        out.insert(out.end(), std::make_move_iterator(in.begin()), std::make_move_iterator(in.end()));
    }
    b.object_names.insert(b.object_names.end(), std::make_move_iterator(plan.object_names.begin()),
                          std::make_move_iterator(plan.object_names.end()));
}

void BuilderOps::join_fields(B& b, const BatchBuilder::BatchEncoding& enc, AppendPlan& plan) {
    K& k = *b.book_;
    std::size_t j = 0;
    auto const_value = plan.const_values.begin();
    for (const auto& [key, st] : enc.graph_fields) {
        const auto offset = plan.field_offsets[j++];
        auto it = b.graph_fields.find(key);
        auto& out = it.value();
        const auto index = static_cast<std::size_t>(it - b.graph_fields.begin());
        if (st.spec.mode == GraphFieldMode::CONST) {
            if (const_value != plan.const_values.end() && const_value->first == index)
                out.values = std::move((const_value++)->second);
            continue;
        }
        const auto rows_before = graph_field_value_rows(key, out);
        std::visit(
            [&](auto& dst) {
                using V = std::decay_t<decltype(dst)>;
                const auto& src = std::get<V>(st.values);
                if constexpr (std::is_same_v<V, I64Vec>) {
                    for (auto v : src) dst.push_back(v + offset);
                } else {
                    dst.insert(dst.end(), src.begin(), src.end());
                }
            },
            out.values);
        auto& fs = k.fields[index];
        const auto rows_in = graph_field_value_rows(key, st);
        if (fs.chunked && rows_in > 0) fs.chunks.push_back(rows_in);
        if (st.spec.mode == GraphFieldMode::RAGGED_CAT)
            for (std::size_t g = 1; g < st.ptr.size(); ++g) out.ptr.push_back(st.ptr[g] + rows_before);
    }
    for (std::size_t i = 0; i < k.fields.size(); ++i) {
        auto& st = field(b, i);
        if (enc.graph_fields.find(field_name(b, i)) == enc.graph_fields.end() &&
            st.spec.mode == GraphFieldMode::RAGGED_CAT)
            st.ptr.insert(st.ptr.end(), static_cast<std::size_t>(enc.num_graphs), st.ptr.back());
        auto& fs = k.fields[i];
        fs.open_start = value_count(st.values);
        fs.open_set = false;
        fs.closed_sum.reset();
    }
}

// Kind, target names and flags: moved in from what make_room_to_join made.
void BuilderOps::join_attrs(B& b, AppendPlan& plan) {
    if (plan.graph_kind) {
        b.graph_kind.swap(*plan.graph_kind);
        b.schema.graph_kind.swap(*plan.schema_graph_kind);
    }
    const auto move_targets = [&](std::vector<std::string>& names) {
        if (names.empty()) return;
        auto& out = std::get<std::vector<std::string>>(b.graph_attrs.find("target_names").value());
        out.insert(out.end(), std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
    };
    if (plan.own_targets) {
        move_targets(*plan.own_targets);
        b.target_names.clear();
        b.target_name_sources.clear();
    }
    move_targets(plan.incoming_targets);
    if (plan.schema_flags) {
        b.schema_flags.swap(*plan.schema_flags);
        b.schema.flags.swap(*plan.schema_flag_entries);
    }
}

void BuilderOps::append(B& b, const BatchBuilder::BatchEncoding& enc) {
    auto plan = check_append(b, enc);
    K& k = writable(b);
    undoing_declarations(b, [&] {
        declare_appended(b, enc, plan);
        make_room_to_join(b, enc, plan);
    });
    // Nothing below allocates or refuses: the checks passed, every vector has its room, and
    // what is not a number is moved in. The open graph closes only now.
    if (k.touched) close_open_graph(b);
    swap_in_grown(plan);
    join_nodes(b, enc, plan.totals);
    join_columns(b, enc, plan);
    join_names(b, enc, plan);
    join_fields(b, enc, plan);
    join_attrs(b, plan);
    k.closed += enc.num_graphs;
}

}  // namespace vantrel
