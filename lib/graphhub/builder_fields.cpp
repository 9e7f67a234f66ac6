// Per-graph fields in the builder: registration, offsets of incrementing fields, and the values
// of the open graph.
#include <algorithm>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "batch_names.hpp"
#include "builder_ops.hpp"
#include "field_layout.hpp"
#include "vector_growth.hpp"

namespace vantrel {

[[noreturn]] void field_not_registered(std::string_view key) {
    throw std::invalid_argument("Graph field '" + std::string(key) + "' is not registered");
}

// The result is the field's position in graph_fields, the index that field() and the other
// index-taking methods use.
std::size_t BuilderOps::field_index(B& b, std::string_view key) {
    auto it = b.graph_fields.find(key);
    if (it == b.graph_fields.end()) field_not_registered(key);
    return static_cast<std::size_t>(it - b.graph_fields.begin());
}

// A handle is a field index, checked against the registered count only after writable(b), which
// may itself throw.
std::size_t BuilderOps::field_at(B& b, std::size_t slot) {
    if (slot >= writable(b).fields.size()) throw std::out_of_range(fmt::format("Unknown graph field handle {}", slot));
    return slot;
}

// Registering a key again with an equal spec is a no-op; cat_dim is normalized first so that equal
// specs compare equal.
void BuilderOps::register_field(B& b, std::string key, GraphFieldSpec spec) {
    check_field_key(key);
    spec.cat_dim = normalized_cat_dim(spec.cat_dim);
    validate_graph_field_spec(key, spec);
    if (auto it = b.graph_fields.find(key); it != b.graph_fields.end()) {
        if (it->second.spec == spec) return;
        throw std::invalid_argument("Graph field '" + key + "' is already registered with a different spec");
    }
    check_ragged_offsets_key(b.graph_fields, key, spec);
    K& k = writable(b);
    if (auto use = type_level_use(b, key)) name_clash(fmt::format("graph field '{}'", key), *use);
    // A RAGGED_CAT field also claims the name key_ptr for its offsets, so that name must be free
    // as well.
    if (spec.mode == GraphFieldMode::RAGGED_CAT)
        if (auto use = type_level_use(b, key + "_ptr"))
            name_clash(fmt::format("offsets '{}_ptr' of RAGGED_CAT field '{}'", key, key), *use);
    // Values are written into the open graph only: closed graphs would stay without their row.
    if (spec.mode == GraphFieldMode::STACK && k.closed > 0)
        throw std::invalid_argument(fmt::format(
            "Graph field '{}' (stack) needs a row in every graph but {} graphs are already closed", key, k.closed));
    GraphFieldStorage storage;
    storage.spec = spec;
    // I64 fields start with an empty int64 vector; other dtypes keep the variant's default
    // alternative.
    if (spec.dtype == GraphFieldDType::I64) storage.values = I64Vec{};
    if (spec.mode == GraphFieldMode::RAGGED_CAT) {
        // Zero offsets for every graph so far, which a loaded record only declares.
        const std::size_t entries = static_cast<std::size_t>(k.closed) + 1 + (k.touched ? 1 : 0);
        make_sized<std::int64_t>(
            entries, [&] { return fmt::format("the offsets of graph field '{}' ({} entries)", key, entries); },
            [&] { storage.ptr.assign(entries, 0); });
    }
    FieldSlot slot;
    slot.chunked = is_chunked(spec);
    undoing_declarations(b, [&] {
        b.graph_fields.emplace(std::move(key), std::move(storage));
        k.fields.push_back(std::move(slot));
    });
}

// Sum of an offset source's rows of the first `graphs` graphs.
std::int64_t BuilderOps::running_sum(const GraphFieldStorage& source, std::int64_t graphs) {
    // Only the first graphs rows count, fewer if the field holds fewer; e.g. values 3, 5, 2 with
    // graphs 2 give 8, and checked_add throws on overflow.
    const auto& values = std::get<I64Vec>(source.values);
    const auto n = std::min(values.size(), static_cast<std::size_t>(graphs));
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum = checked_add(sum, values[i], "Graph field offset sum");
    return sum;
}

std::int64_t BuilderOps::closed_sum(B& b, std::size_t index) {
    FieldSlot& fs = b.book_->fields[index];
    // Computed once over the closed graphs and cached; check_close then advances the cache each
    // time a graph closes.
    if (!fs.closed_sum) fs.closed_sum = running_sum(field(b, index), b.book_->closed);
    return *fs.closed_sum;
}

// The field whose running sum a FIELD_OFFSET field adds.
std::size_t BuilderOps::offset_source(B& b, std::string_view key, const GraphFieldSpec& spec) {
    auto it = b.graph_fields.find(spec.inc.field_key);
    if (it == b.graph_fields.end())
        throw std::invalid_argument(
            fmt::format("Graph field '{}' FIELD_OFFSET references missing field '{}'", key, spec.inc.field_key));
    // The source must be STACK/i64/dim=1 so that each graph adds exactly one integer to the
    // running sum.
    if (!is_offset_source(it->second.spec))
        throw std::invalid_argument(
            fmt::format("Graph field '{}' FIELD_OFFSET requires referenced field '{}' to be STACK/i64/dim=1", key,
                        spec.inc.field_key));
    return static_cast<std::size_t>(it - b.graph_fields.begin());
}

// The overflow error naming the field unless a + offset fits for every value. Only the extremes
// can overflow, so the loop is a plain min/max scan; the message is made only when thrown.
void BuilderOps::check_shift(std::string_view key, std::span<const std::int64_t> values, std::int64_t offset) {
    // A zero offset or an empty span cannot overflow.
    if (offset == 0 || values.empty()) return;
    std::int64_t lo = values[0], hi = values[0];
    for (const std::int64_t v : values) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // E.g. offset 10 overflows when hi exceeds the maximum minus 10; a negative offset compares lo
    // against the minimum minus offset in the same way.
    const bool overflows = offset > 0 ? hi > std::numeric_limits<std::int64_t>::max() - offset
                                      : lo < std::numeric_limits<std::int64_t>::min() - offset;
    if (overflows) [[unlikely]]
        throw_int64_overflow(fmt::format("Graph field '{}' value", key));
}

// The running offset that an incrementing field adds to the open graph's values.
std::int64_t BuilderOps::increment_offset(B& b, std::size_t index) {
    K& k = *b.book_;
    FieldSlot& fs = k.fields[index];
    const GraphFieldSpec& spec = field(b, index).spec;
    if (spec.inc.kind == GraphFieldInc::Kind::NODE_OFFSET) {
        // The node type is looked up once and cached; if it is not declared yet the offset is 0
        // and the lookup is retried on the next call.
        if (fs.inc_source == FieldSlot::kUnresolved) {
            auto it = k.node_index.find(spec.inc.node_type);
            if (it == k.node_index.end()) return 0;
            fs.inc_source = it->second;
        }
        // The offset is the count of that type's nodes in closed graphs, e.g. 7 earlier nodes
        // shift values 0 and 2 to 7 and 9.
        return open_start(b, k.nodes[fs.inc_source]);
    }
    if (spec.inc.kind == GraphFieldInc::Kind::FIELD_OFFSET) {
        if (fs.inc_source == FieldSlot::kUnresolved) fs.inc_source = offset_source(b, field_name(b, index), spec);
        // The source's sum covers closed graphs only, never the open graph's own row.
        return closed_sum(b, fs.inc_source);
    }
    return 0;
}

void BuilderOps::to_piece_layout(B& b, std::size_t index) {
    FieldSlot& fs = b.book_->fields[index];
    // Fields that prepare_export switched to batch layout return to per-graph pieces before the
    // open graph is written.
    if (!fs.assembled) return;
    auto& st = field(b, index);
    st.values = interleave_values(st.values, st.spec.dim, fs.chunks, false);
    fs.assembled = false;
}

template <class T>
void BuilderOps::set_field(B& b, std::size_t index, std::span<const T> values) {
    K& k = *b.book_;
    const std::string& key = field_name(b, index);
    auto& st = field(b, index);
    FieldSlot& fs = k.fields[index];
    constexpr bool is_i64 = std::is_same_v<T, std::int64_t>;
    // int64 values are accepted only for I64 fields, and non-int64 values only for the other
    // dtypes.
    if ((st.spec.dtype == GraphFieldDType::I64) != is_i64)
        throw std::invalid_argument(fmt::format("Graph field '{}' storage dtype mismatch: expected {}", key,
                                                graph_field_dtype_text(st.spec.dtype)));
    const auto dim = static_cast<std::size_t>(st.spec.dim);
    if (values.size() % dim != 0)
        throw std::invalid_argument(fmt::format("Graph field '{}' values size must be divisible by dim", key));
    const auto mode = st.spec.mode;
    if ((mode == GraphFieldMode::STACK || mode == GraphFieldMode::CONST) && values.size() != dim)
        throw std::invalid_argument(fmt::format("Graph field '{}' ({}) expects exactly {} values per graph, got {}",
                                                key, graph_field_mode_text(mode), dim, values.size()));
    auto& out = std::get<std::vector<T>>(st.values);
    if (mode == GraphFieldMode::CONST) {
        // A CONST field holds one value for all graphs: the first set stores it and every later
        // set must repeat it exactly.
        if (!out.empty() && !std::equal(out.begin(), out.end(), values.begin(), values.end()))
            throw std::invalid_argument(
                fmt::format("Graph field '{}' (const) was already set to a different value", key));
        if (out.empty()) {
            // The copy is made before touch so an allocation failure leaves the builder unmarked;
            // the swap does not allocate.
            std::vector<T> set(values.begin(), values.end());
            touch(b);
            out.swap(set);
        } else {
            touch(b);
        }
        return;
    }
    std::int64_t offset = 0;
    if constexpr (is_i64) {
        // The offset and its overflow check come before any storage changes, so a refused set
        // changes nothing.
        offset = increment_offset(b, index);
        check_shift(key, values, offset);
    }
    // Room for the open graph's new values, which replace any it has, before anything changes.
    to_piece_layout(b, index);
    // Capacity for the replacing values and a possible new chunk entry is reserved before touch,
    // ahead of the writes.
    reserve_replacing(out, fs.open_start, values.size());
    if (fs.chunked && !fs.open_set) reserve_more(fs.chunks, 1);
    touch(b);
    // Truncating to open_start drops the values an earlier set wrote for the open graph, so
    // setting again replaces them.
    out.resize(fs.open_start);
    // A repeated set also drops the open graph's earlier chunk entry, which is pushed again below
    // with the new row count.
    if (fs.chunked && fs.open_set) fs.chunks.pop_back();
    const std::size_t before = out.size();
    out.insert(out.end(), values.begin(), values.end());
    if constexpr (is_i64)
        if (offset != 0)
            for (auto it = out.begin() + static_cast<std::ptrdiff_t>(before); it != out.end(); ++it) *it += offset;
    // Chunks record rows per graph, values.size() divided by dim, e.g. 6 values with dim 3 give 2
    // rows.
    if (fs.chunked) fs.chunks.push_back(size_i64(values.size() / dim));
    // The last offset entry follows the total row count, including the open graph's rows.
    if (mode == GraphFieldMode::RAGGED_CAT) st.ptr.back() = graph_field_value_rows(key, st);
    fs.open_set = true;
}

template void BuilderOps::set_field<float>(B& b, std::size_t index, std::span<const float> values);
template void BuilderOps::set_field<std::int64_t>(B& b, std::size_t index, std::span<const std::int64_t> values);

}  // namespace vantrel
