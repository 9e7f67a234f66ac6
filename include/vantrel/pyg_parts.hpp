#pragma once
// What both PyG exports of a batch share: the builder's, which moves the builder's vectors
// out, and a built record's, which lends them. Checks that run before anything is exported,
// the graph layout (node counts, offsets, batch vectors) and the name lists.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nanobind/nanobind.h>

#include "vantrel/batch_builder.hpp"

namespace vantrel {

namespace nb = nanobind;

using PygEdgeTypeKey = std::tuple<std::string, std::string, std::string>;

// The two index columns of an edge type, by their position in the columns.
struct EdgeIndexColumns {
    std::array<std::size_t, 2> column{};
    std::array<bool, 2> present{};
};
using EdgeIndexMap = std::map<PygEdgeTypeKey, EdgeIndexColumns>;

// Every edge type with both parts, int64 and of one length; std::invalid_argument otherwise.
EdgeIndexMap check_edge_index_columns(const ColumnMap& columns);

// The int64 values of the column at `position`, or null.
const std::vector<std::int64_t>* index_column_values(const ColumnMap& columns, std::size_t position);

// Refuses graph attributes whose keys PyG or the batch's fields already use.
void check_graph_attr_keys(const GraphAttrMap& attrs, const GraphFieldMap& fields);
[[noreturn]] void throw_graph_attr_collision(std::string_view key);

// Column keys that no store receives: the batch's own offsets.
bool skipped_pyg_column_key(std::string_view key);

// Node counts, offsets and batch vectors of a builder or record.
struct PygGraphLayout {
    std::map<std::string, std::int64_t> node_counts;
    std::map<std::string, std::vector<std::int64_t>> offsets;
    std::map<std::string, std::vector<std::int64_t>> batches;
    std::int64_t num_graphs = 0;
};

PygGraphLayout collect_pyg_layout(const BatchBuilder& members);
PygGraphLayout collect_pyg_layout(const BatchBuilder::BatchEncoding& members);

// A new float32 tensor of `rows` rows of zeros of `width`: the "x" of `node_type` when it has
// no features of its declared width. Made natively, so that a size the record declares and no
// vector or allocator can hold ends in ValueError or MemoryError (and one that overflows in
// OverflowError), naming the node type and the size.
nb::object zero_features_tensor(std::int64_t rows, std::int64_t width, std::string_view node_type);

// Python strings of one export: a name that repeats (object names in every graph, atoms in
// many states) becomes one str object, referenced from every list that holds it. A batch
// holds a hundred thousand names of a few thousand kinds, so the lookup is an open-addressing
// table probed by a hash of the name's 8-byte words.
class PyStringCache {
public:
    PyStringCache() = default;
    PyStringCache(const PyStringCache&) = delete;
    PyStringCache& operator=(const PyStringCache&) = delete;
    ~PyStringCache();

    PyObject* get(const std::string& text);  // new reference

private:
    struct Slot {
        std::uint64_t hash = 0;
        // The name's bytes: an ASCII string's own buffer, which stays in cache while the
        // export runs, else the first such name of the batch. Null: an empty slot.
        const char* text = nullptr;
        std::size_t size = 0;
        PyObject* string = nullptr;  // one reference
    };
    void grow();

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

// The names in [lo, hi) as a new list.
nb::list py_string_list(const std::vector<std::string>& names, std::size_t lo, std::size_t hi, PyStringCache& cache);

// One list of names per graph, cut by `offsets` (clamped to the names present), or one list
// of all names when there are no offsets.
nb::list names_per_graph(const std::vector<std::string>& names, const std::vector<std::int64_t>* offsets,
                         PyStringCache& cache);

// The batch's "object_names": one list per graph when the object names are the names of a
// node type with offsets, one list of all of them otherwise (a flat list without graphs).
template <class Members>
nb::object pyg_object_names(const Members& members, const PygGraphLayout& layout, PyStringCache& cache);

}  // namespace vantrel
