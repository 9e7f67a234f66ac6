// as_pyg: the encoding's own vectors lent to PyG objects of the package's classes
// (vantrel.pyg), which carry what PyG's collation needs to batch them as batch_encodings
// does. Only what PyG needs in another layout is made: both rows of an edge index in one
// buffer, the batch vectors, zero features, and the reverse edges of a homogeneous graph.
//
// Everything that can be refused is checked before the first object is made: the checks a
// builder ran when the encoding was copied into one and exported, which this road replaced.

#include "vantrel/batch_encoding_pyg.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "vantrel/batch_encoding_checks.hpp"
#include "vantrel/buffer_stock.hpp"
#include "vantrel/build_pyg.hpp"
#include "vantrel/dlpack_export.hpp"
#include "vantrel/export_shapes.hpp"
#include "vantrel/flat_record.hpp"
#include "vantrel/python_access.hpp"
#include "vantrel/pyg_parts.hpp"
#include "vantrel/schema_fingerprint.hpp"

namespace vantrel {

namespace {

using I64Vec = std::vector<std::int64_t>;
using F32Vec = std::vector<float>;
using Record = BatchBuilder::BatchEncoding;

// Layout records are kept per kind of encoding; a process that makes ever new kinds starts
// the cache afresh past this many.
constexpr Py_ssize_t kMaxCachedLayouts = 4096;

// Builds the Python str from the view's pointer and explicit size, so the text needs no
// terminating null and may contain embedded nulls.
nb::str py_str(std::string_view text) { return nb::str(text.data(), text.size()); }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Exactly two separators name an edge store; any other type key names a node store.
bool is_edge_type_key(std::string_view type_key) {
    return std::count(type_key.begin(), type_key.end(), kEdgeTypeSeparator) == 2;
}

// Splits a key into a (src, rel, dst) triple of owned strings; both callers in this file pass only
// keys that is_edge_type_key has already accepted.
PygEdgeTypeKey edge_type_of(std::string_view type_key) {
    const EdgeTypeParts parts = *split_edge_type_key(type_key);
    return {std::string(parts.src), std::string(parts.rel), std::string(parts.dst)};
}

nb::object tensor_of(nb::object capsule) { return dlpack_utils::capsule_to_tensor(capsule); }

// Picks the 1-D lend when shape.ndim is 1 and otherwise lends rows by cols; owner is handed to the
// lend so the tensor is tied to whatever holds the vector.
template <class T>
nb::object lent_tensor(const std::vector<T>& values, const ExportShape& shape, nb::handle owner) {
    if (shape.ndim == 1) return tensor_of(dlpack_utils::lend_vector_to_dlpack_1d<T>(values, owner));
    return tensor_of(dlpack_utils::lend_vector_to_dlpack_2d<T>(values, shape.rows, shape.cols, owner));
}

// The export shape comes from the key and the column, and std::visit dispatches on the element
// type that the column's variant holds.
nb::object lent_column(std::string_view key, const TensorColumn& column, nb::handle owner) {
    const ExportShape shape = column_export_shape(key, column);
    return std::visit([&](const auto& values) { return lent_tensor(values, shape, owner); }, column.values);
}

// Like lent_column, but the shape comes from the field's spec and its element count rather than
// from a column key.
nb::object lent_field(const GraphFieldStorage& field, nb::handle owner) {
    return std::visit(
        [&](const auto& values) { return lent_tensor(values, graph_field_export_shape(field.spec, values.size()), owner); },
        field.values);
}

// Takes the vector by rvalue and moves it into the DLPack capsule, so the tensor needs no owner
// handle, unlike the lent tensors above.
template <class T>
nb::object owned_tensor(std::vector<T>&& values, std::size_t rows, std::size_t cols) {
    return tensor_of(dlpack_utils::vector_to_dlpack_2d<T>(std::move(values), rows, cols));
}

nb::object owned_tensor_1d(I64Vec&& values) { return tensor_of(dlpack_utils::vector_to_dlpack_1d<std::int64_t>(std::move(values))); }

// The node and edge types of the export, in the order the builder's export created their
// stores (which fixes the order of node_types and edge_types).
struct TypeOrder {
    std::vector<std::string> nodes;
    std::vector<PygEdgeTypeKey> edges;

    // Adds a type only on first sight, so the vector keeps first-seen order; the search is linear
    // in the types already listed.
    void node(std::string_view type) {
        if (std::find(nodes.begin(), nodes.end(), type) == nodes.end()) nodes.emplace_back(type);
    }
    // Same first-seen rule as node(), for edge triples.
    void edge(PygEdgeTypeKey type) {
        if (std::find(edges.begin(), edges.end(), type) == edges.end()) edges.push_back(std::move(type));
    }
};

// Types met in column keys come first, in the iteration order of record.columns. Layout offsets,
// node counts, node names and edge-index entries then add any types not yet seen. Keys without '/'
// are skipped, and so are edge-index columns, whose edge types enter through edge_index instead.
TypeOrder type_order(const Record& record, const PygGraphLayout& layout, const EdgeIndexMap& edge_index) {
    TypeOrder order;
    for (const auto& [key, column] : record.columns) {
        if (skipped_pyg_column_key(key) || contains(key, kEdgeIndexMarker)) continue;
        const std::size_t slash = key.find('/');
        if (slash == std::string::npos) continue;
        const std::string_view type_key = std::string_view(key).substr(0, slash);
        if (is_edge_type_key(type_key)) {
            order.edge(edge_type_of(type_key));
        } else {
            order.node(type_key);
        }
    }
    for (const auto& [type, offsets] : layout.offsets) order.node(type);
    for (const auto& [type, count] : layout.node_counts) order.node(type);
    for (const auto& [type, names] : record.node_names) order.node(type);
    for (const auto& [type, entry] : edge_index) order.edge(type);
    return order;
}

// The PyG stores of the result, as the dicts PyG keeps their entries in. A homogeneous
// result has one store for its node type, its edge type and the graph.
class Stores {
public:
    // A homogeneous result keeps every entry in `_store`, while a heterogeneous one keeps
    // graph-level entries in `_global_store`; in both cases the `_mapping` dict is held.
    Stores(nb::handle result, bool homogeneous) : result_(result), homogeneous_(homogeneous) {
        nb::object store = homogeneous ? result.attr("_store") : result.attr("_global_store");
        global_ = store.attr("_mapping");
    }

    // Homogeneous results return the one mapping for every type. Otherwise the node store is
    // fetched through get_node_store on first use and its `_mapping` is cached, so later calls
    // skip the Python lookup.
    nb::handle node(const std::string& type) {
        if (homogeneous_) return global_;
        auto it = nodes_.find(type);
        if (it == nodes_.end())
            it = nodes_.emplace(type, result_.attr("get_node_store")(py_str(type)).attr("_mapping")).first;
        return it->second;
    }

    // Edge stores follow the same lazy, cached lookup as node stores, keyed by the three-part edge
    // type.
    nb::handle edge(const PygEdgeTypeKey& type) {
        if (homogeneous_) return global_;
        auto it = edges_.find(type);
        if (it == edges_.end()) {
            nb::object store = result_.attr("get_edge_store")(py_str(std::get<0>(type)), py_str(std::get<1>(type)),
                                                              py_str(std::get<2>(type)));
            it = edges_.emplace(type, store.attr("_mapping")).first;
        }
        return it->second;
    }

    nb::handle global() { return global_; }

private:
    // A non-owning handle, so a Stores must not outlive the result object; run keeps both in one
    // scope.
    nb::handle result_;
    bool homogeneous_;
    nb::object global_;
    std::map<std::string, nb::object> nodes_;
    std::map<PygEdgeTypeKey, nb::object> edges_;
};

// Writes straight into the store's dict instead of going through PyG's attribute setters, and
// turns a failed insert into a thrown Python error.
void put(nb::handle mapping, std::string_view key, nb::handle value) {
    if (PyDict_SetItem(mapping.ptr(), py_str(key).ptr(), value.ptr()) != 0) throw nb::python_error();
}

// PyDict_Contains returns -1 on error, 1 when the key is present and 0 when it is absent; the
// error case is rethrown.
bool holds(nb::handle mapping, const char* key) {
    const int found = PyDict_Contains(mapping.ptr(), py_str(key).ptr());
    if (found < 0) throw nb::python_error();
    return found == 1;
}

// The one list of a single graph's names.
nb::object single_graph_names(nb::object per_graph) { return py::flatten_single_graph_metadata_list(per_graph); }

// The export of one encoding.
class PygExport {
    // A non-edge-index column of an edge type, collected in fill_nodes and written out in
    // fill_edges. column points into record_.columns, so those columns must stay unchanged between
    // the two calls.
    struct EdgeColumn {
        PygEdgeTypeKey type;
        std::string attr;
        const TensorColumn* column;
    };

public:
    // The record must outlive the returned object's lent tensors, and owner is the handle those
    // tensors keep alive.
    PygExport(Record& record, nb::handle owner, bool batched, bool homogeneous)
        : record_(record), owner_(owner), batched_(batched), homogeneous_(homogeneous) {}

    // All refusals (the record checks, edge-index checks, graph-attr key checks, graph count and
    // homogeneous type count) happen before the result is constructed. fill_nodes must run before
    // fill_edges, because it fills edge_columns_ and moves the batch vectors out of layout_.
    nb::object run() {
        check_record_for_export(record_);
        edge_index_ = check_edge_index_columns(record_.columns);
        check_graph_attr_keys(record_.graph_attrs, record_.graph_fields);
        layout_ = collect_pyg_layout(record_);
        // Refuses a single-graph export unless there is exactly one graph, so num_graphs of 0 or 3
        // both throw here.
        if (!batched_ && record_.num_graphs != 1)
            throw std::invalid_argument("BatchEncoding.as_pyg(as_batch=False) requires num_graphs == 1");
        const TypeOrder order = type_order(record_, layout_, edge_index_);
        // A homogeneous export allows at most one node type and one edge type, because Stores maps
        // all of them to one mapping.
        if (homogeneous_) check_single_types(order);

        // The four result classes are homogeneous or heterogeneous, each as a batch or as a single
        // graph.
        nb::object result = homogeneous_ ? (batched_ ? py::new_vantrel_data_batch() : py::new_vantrel_data())
                                         : (batched_ ? py::new_vantrel_hetero_batch() : py::new_vantrel_hetero_data());
        Stores stores(result, homogeneous_);
        // Stores are made in the order the types were met, so node_types and edge_types list them so.
        if (!homogeneous_) {
            for (const std::string& type : order.nodes) stores.node(type);
            for (const PygEdgeTypeKey& type : order.edges) stores.edge(type);
        }
        fill_nodes(stores);
        fill_edges(stores);
        fill_global(stores);
        // `_num_graphs` is set only for batches that have at least one graph.
        if (batched_ && layout_.num_graphs > 0) nb::setattr(result, "_num_graphs", nb::int_(layout_.num_graphs));
        // The layout is stored through the instance's `__dict__`, so no attribute setter of the
        // result class runs.
        nb::getattr(result, "__dict__")["_vantrel_layout"] = collation_layout(order);
        return result;
    }

private:
    // which echoes the as_batch value in the error message, since both modes reach this check.
    void check_single_types(const TypeOrder& order) const {
        const char* which = batched_ ? "True" : "False";
        if (order.nodes.size() > 1)
            throw std::invalid_argument(
                fmt::format("BatchEncoding.as_pyg(as_batch={}) for homo expects a single node type", which));
        if (order.edges.size() > 1)
            throw std::invalid_argument(
                fmt::format("BatchEncoding.as_pyg(as_batch={}) for homo expects a single edge type", which));
    }

    // Node columns are lent into their node store, while edge-type columns are only recorded in
    // edge_columns_ for fill_edges.
    void fill_nodes(Stores& stores) {
        std::set<std::string, std::less<>> types_with_x;
        for (const auto& [key, column] : record_.columns) {
            if (skipped_pyg_column_key(key) || contains(key, kEdgeIndexMarker)) continue;
            const std::size_t slash = key.find('/');
            if (slash == std::string::npos) continue;
            const std::string type_key = key.substr(0, slash);
            const std::string_view attr = std::string_view(key).substr(slash + 1);
            if (is_edge_type_key(type_key)) {
                edge_columns_.push_back({edge_type_of(type_key), std::string(attr), &column});
                continue;
            }
            // A single graph drops the stored ptr and batch columns; a batch gets them rebuilt
            // from the layout below instead.
            if (!batched_ && (attr == "ptr" || attr == "batch")) continue;
            put(stores.node(type_key), attr, lent_column(key, column, owner_));
            if (attr == "x") types_with_x.insert(type_key);
        }
        // The ptr is copied because the offsets are read again for node_names. The batch vector is
        // moved out, which leaves layout_.batches empty for that type, and operator[] inserts an
        // empty entry for a type that has none.
        if (batched_) {
            for (auto& [type, offsets] : layout_.offsets) {
                nb::handle store = stores.node(type);
                put(store, "ptr", owned_tensor_1d(I64Vec(offsets)));
                put(store, "batch", owned_tensor_1d(std::move(layout_.batches[type])));
            }
        }
        // Types with a node count but no x column get zero features of width
        // node_feature_dims[type], or 0 when absent. The holds check also skips a store that
        // already has x, as when a homogeneous result shares one mapping.
        for (const auto& [type, count] : layout_.node_counts) {
            if (types_with_x.contains(type)) continue;
            nb::handle store = stores.node(type);
            if (holds(store, "x")) continue;
            auto dim = record_.node_feature_dims.find(type);
            const std::int64_t width = dim == record_.node_feature_dims.end() ? 0 : dim->second;
            put(store, "x", zero_features_tensor(count, width, type));
        }
        // Names are split per graph by the type's offsets when it has them. A batch keeps the
        // per-graph lists; a single graph flattens them to one list, and a heterogeneous single
        // graph also gets num_nodes from that list's length.
        for (const auto& [type, names] : record_.node_names) {
            auto offsets = layout_.offsets.find(type);
            nb::object listed =
                names_per_graph(names, offsets == layout_.offsets.end() ? nullptr : &offsets->second, strings_);
            nb::handle store = stores.node(type);
            if (batched_) {
                put(store, "node_names", listed);
                continue;
            }
            nb::object one = single_graph_names(listed);
            put(store, "node_names", one);
            if (!homogeneous_) put(store, "num_nodes", nb::int_(nb::len(one)));
        }
    }

    void fill_edges(Stores& stores) {
        // A homogeneous single graph gains the reverse of every non-loop edge, after all
        // edges and in their order; its "edge_attr" rows follow them.
        const bool reverse = homogeneous_ && !batched_;
        for (const EdgeColumn& entry : edge_columns_) {
            nb::handle store = stores.edge(entry.type);
            const std::string key = edge_type_key(std::get<0>(entry.type), std::get<1>(entry.type),
                                                  std::get<2>(entry.type)) + "/" + entry.attr;
            // For a homogeneous single graph, edge_attr is replaced by the extended rows. When
            // reversed_attrs returns an invalid object (no edge index or no edges), the original
            // column is lent instead.
            if (reverse && entry.attr == "edge_attr") {
                if (nb::object extended = reversed_attrs(entry); extended.is_valid()) {
                    put(store, entry.attr, extended);
                    continue;
                }
            }
            put(store, entry.attr, lent_column(key, *entry.column, owner_));
        }
        // The edge index is one 2-by-n buffer: row 0 holds the sources followed by the targets of
        // non-loop edges, and row 1 holds the targets followed by their sources. For sources
        // [0,1,2] and targets [1,1,0], edges 0 and 2 are non-loop, so n=5, row 0 is [0,1,2,1,0]
        // and row 1 is [1,1,0,0,2].
        for (const auto& [type, entry] : edge_index_) {
            const I64Vec& sources = *index_column_values(record_.columns, entry.column[0]);
            const I64Vec& targets = *index_column_values(record_.columns, entry.column[1]);
            const std::vector<std::size_t> loops_out = reverse ? non_loop_edges(sources, targets) : std::vector<std::size_t>{};
            const std::size_t n = sources.size() + loops_out.size();
            // From the stock, where the buffers of dead exports go: fresh memory would cost a
            // page fault per page on every export.
            I64Vec joined = stocked_vector<std::int64_t>(2 * n);
            joined.insert(joined.end(), sources.begin(), sources.end());
            for (std::size_t e : loops_out) joined.push_back(targets[e]);
            joined.insert(joined.end(), targets.begin(), targets.end());
            for (std::size_t e : loops_out) joined.push_back(sources[e]);
            put(stores.edge(type), "edge_index", owned_tensor(std::move(joined), 2, n));
        }
    }

    // Returns, in edge order, the indices whose source differs from their target; targets is read
    // at every index of sources.
    static std::vector<std::size_t> non_loop_edges(const I64Vec& sources, const I64Vec& targets) {
        std::vector<std::size_t> out;
        out.reserve(sources.size());
        for (std::size_t e = 0; e < sources.size(); ++e)
            if (sources[e] != targets[e]) out.push_back(e);
        return out;
    }

    // The attribute rows of every edge followed by those of every non-loop edge, or nothing
    // when the edge type has no edges to reverse.
    nb::object reversed_attrs(const EdgeColumn& entry) const {
        auto index = edge_index_.find(entry.type);
        if (index == edge_index_.end()) return {};
        const I64Vec& sources = *index_column_values(record_.columns, index->second.column[0]);
        const I64Vec& targets = *index_column_values(record_.columns, index->second.column[1]);
        // With no edges there is nothing to reverse, and returning an invalid object makes the
        // caller lend the column unchanged.
        if (sources.empty()) return {};
        const auto* attrs = std::get_if<F32Vec>(&entry.column->values);
        const std::int64_t rows = column_rows(*entry.column);
        // The column is refused unless it holds floats with one row per edge, since the rows are
        // copied by edge index below.
        if (attrs == nullptr || rows != static_cast<std::int64_t>(sources.size()))
            throw std::invalid_argument(fmt::format("Edge attribute 'edge_attr' of edge type ('{}', '{}', '{}') has {} "
                                                    "rows for {} edges",
                                                    std::get<0>(entry.type), std::get<1>(entry.type),
                                                    std::get<2>(entry.type), rows, sources.size()));
        // A negative dim counts as width 0. With sources [0,1,2], targets [1,1,0] and width 2,
        // extra is [0,2] and out holds 10 floats, the rows of edges 0, 1, 2, 0 and 2.
        const auto width = static_cast<std::size_t>(std::max<std::int32_t>(entry.column->dim, 0));
        const std::vector<std::size_t> extra = non_loop_edges(sources, targets);
        F32Vec out = stocked_vector<float>((sources.size() + extra.size()) * width);
        out.insert(out.end(), attrs->begin(), attrs->begin() + static_cast<std::ptrdiff_t>(sources.size() * width));
        for (std::size_t e : extra) {
            const auto first = attrs->begin() + static_cast<std::ptrdiff_t>(e * width);
            out.insert(out.end(), first, first + static_cast<std::ptrdiff_t>(width));
        }
        return owned_tensor(std::move(out), sources.size() + extra.size(), width);
    }

    // Object names are kept per graph for a batch and flattened for a single graph. Graph
    // attributes are converted, and graph fields are lent; RAGGED_CAT fields also get their
    // offsets lent as key + "_ptr", a 1-D tensor.
    void fill_global(Stores& stores) {
        nb::handle store = stores.global();
        if (!record_.object_names.empty()) {
            nb::object names = pyg_object_names(record_, layout_, strings_);
            put(store, "object_names", batched_ ? names : single_graph_names(names));
        }
        for (const auto& [key, value] : record_.graph_attrs) put(store, key, graph_attr_to_python(value));
        for (const auto& [key, field] : record_.graph_fields) {
            put(store, key, lent_field(field, owner_));
            if (field.spec.mode == GraphFieldMode::RAGGED_CAT)
                put(store, key + "_ptr", lent_tensor(field.ptr, {1, field.ptr.size(), 0}, owner_));
        }
    }

    // True when some node type has offsets and its names equal the object names, so the object
    // names split per graph like that type's nodes.
    bool objects_are_node_names() const {
        return std::any_of(record_.node_names.begin(), record_.node_names.end(), [&](const auto& entry) {
            return entry.second == record_.object_names && layout_.offsets.contains(entry.first);
        });
    }

    // What collation needs beyond the tensors, shared by every encoding of one kind.
    nb::object collation_layout(const TypeOrder& order) const {
        const std::string* node_type = homogeneous_ && !order.nodes.empty() ? &order.nodes.front() : nullptr;
        // The signature joins the kind, the homogeneous node type, every graph field's spec, the
        // graph attr keys and the objects flag, using control characters \x1c to \x1f as
        // separators; encodings with equal signatures share one cached layout object.
        std::string signature = homogeneous_ ? "homo\x1f" : "hetero\x1f";
        if (node_type != nullptr) signature += *node_type;
        for (const auto& [key, field] : record_.graph_fields) {
            const GraphFieldSpec& s = field.spec;
            signature += fmt::format("\x1e{}\x1f{}\x1f{}\x1f{}\x1f{}\x1f{}\x1f{}", key, static_cast<int>(s.mode), s.dim,
                                     s.cat_dim, static_cast<int>(s.inc.kind), s.inc.node_type, s.inc.field_key);
        }
        for (const auto& [key, value] : record_.graph_attrs) signature += "\x1d" + key;
        const bool objects_per_graph = objects_are_node_names();
        signature += objects_per_graph ? "\x1cobjects" : "\x1c";

        nb::handle cache = py::vantrel_pyg_layouts();
        nb::str cache_key = py_str(signature);
        // GetItemWithError returns a borrowed reference, or null both when the key is absent and
        // on error, so PyErr_Occurred tells the two apart; borrow takes a new reference for the
        // caller.
        PyObject* known = PyDict_GetItemWithError(cache.ptr(), cache_key.ptr());
        if (known != nullptr) return nb::borrow(known);
        if (PyErr_Occurred()) throw nb::python_error();

        nb::dict fields;
        for (const auto& [key, field] : record_.graph_fields) {
            const GraphFieldSpec& s = field.spec;
            const bool concatenated = s.mode == GraphFieldMode::CAT || s.mode == GraphFieldMode::RAGGED_CAT;
            // The collation cat_dim is 1 only for a CAT or RAGGED_CAT field whose dim is not 1 and
            // whose normalized cat_dim is 1; every other field gets 0.
            const int cat_dim = s.dim != 1 && concatenated && normalized_cat_dim(s.cat_dim) == 1 ? 1 : 0;
            fields[py_str(key)] = py::vantrel_pyg_field_rule_ctor()(static_cast<int>(s.mode), cat_dim,
                                                                    static_cast<int>(s.inc.kind), py_str(s.inc.node_type),
                                                                    py_str(s.inc.field_key));
        }
        nb::list attrs;
        for (const auto& [key, value] : record_.graph_attrs) attrs.append(py_str(key));
        nb::object layout = py::vantrel_pyg_layout_ctor()(
            fields, nb::steal(PyFrozenSet_New(attrs.ptr())),
            node_type == nullptr ? nb::object(nb::none()) : nb::object(py_str(*node_type)), objects_per_graph);
        // At the limit the whole cache is cleared rather than evicted entry by entry, and the new
        // layout becomes its first entry.
        if (PyDict_Size(cache.ptr()) >= kMaxCachedLayouts) PyDict_Clear(cache.ptr());
        if (PyDict_SetItem(cache.ptr(), cache_key.ptr(), layout.ptr()) != 0) throw nb::python_error();
        return layout;
    }

    Record& record_;
    nb::handle owner_;
    bool batched_;
    bool homogeneous_;
    EdgeIndexMap edge_index_;
    PygGraphLayout layout_;
    PyStringCache strings_;
    std::vector<EdgeColumn> edge_columns_;
};

// Converts the homogeneous PyG result through the package's Python function, tagged with the
// encoding's schema fingerprint.
nb::object flat_result(const Record& encoding, nb::handle data) {
    return py::vantrel_flat_relation_data_from_pyg_fn()(data,
                                                        nb::arg("schema_fingerprint") = schema_fingerprint(encoding));
}

void delete_record(void* record) noexcept { delete static_cast<Record*>(record); }

// A record moved to the heap and owned by a capsule, which the tensors lent from it keep alive.
nb::object record_holder(std::unique_ptr<Record> record) {
    // The capsule is made before release(), so if making it throws, the unique_ptr still frees the
    // record.
    nb::capsule holder(record.get(), &delete_record);
    record.release();
    return holder;
}

}  // namespace

// By default, exactly one graph exports as a single graph and any other count as a batch. Flat
// encodings are exported as homogeneous and then converted by flat_result.
nb::object batch_encoding_as_pyg(Record& encoding, std::optional<bool> as_batch, nb::handle owner) {
    materialize_target_names(encoding);
    validate_batch_encoding_graph_fields(encoding, "BatchEncoding.as_pyg");
    const bool batched = as_batch.value_or(encoding.num_graphs != 1);
    const bool flat = batch_encoding_is_flat(encoding);
    const bool homogeneous = encoding.graph_kind == "homo" || flat;
    nb::object result = PygExport(encoding, owner, batched, homogeneous).run();
    return flat ? flat_result(encoding, result) : result;
}

// Copies the record to the heap so that the lent tensors stay valid after the caller's encoding
// changes or dies. Target names are materialized first so the copy carries them.
nb::object batch_encoding_as_pyg(Record& encoding, std::optional<bool> as_batch) {
    materialize_target_names(encoding);
    auto copy = std::make_unique<Record>(encoding);
    Record& lent = *copy;
    nb::object holder = record_holder(std::move(copy));
    return batch_encoding_as_pyg(lent, as_batch, holder);
}

nb::object batch_encoding_as_pyg(Record&& encoding, std::optional<bool> as_batch) {
    // Moves the record into a capsule-owned heap object instead of copying it.
    auto moved = std::make_unique<Record>(std::move(encoding));
    Record& lent = *moved;
    nb::object holder = record_holder(std::move(moved));
    return batch_encoding_as_pyg(lent, as_batch, holder);
}

}  // namespace vantrel
