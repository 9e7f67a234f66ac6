// Hetero and homo views of a BatchEncoding: the encoding's tensors arranged the way PyG code
// reads them, computed on first access and kept. Tensors are shared with the encoding's
// tensor cache; any other attribute is the encoding's own.

#include <array>
#include <string>
#include <utility>
#include <vector>

#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include "vantrel/batch_encoding_support.hpp"
#include "vantrel/native_instance.hpp"
#include "vantrel/python_access.hpp"
#include "vantrel/registration.hpp"
#include "vantrel/schema_tensor_keys.hpp"

namespace vantrel {

namespace {

// Builds the str from the exact byte range, so the text needs no terminating null.
nb::str py_str(std::string_view text) { return nb::str(text.data(), text.size()); }

// The (src, rel, dst) tuple that keys the hetero edge mappings.
nb::tuple edge_type_tuple(const EdgeType& e) { return nb::make_tuple(py_str(e.src), py_str(e.rel), py_str(e.dst)); }

// What both views hold: the encoding, its record and the tensors this view has fetched.
class ViewCore {
public:
    // base_ holds a strong reference to the encoding and record_ points at the record
    // native_instance finds in it; clear() drops both together.
    ViewCore(nb::handle encoding, const char* invalid_message)
        : base_(nb::borrow(encoding)), record_(&native_instance<BatchEncodingRecord>(base_, invalid_message)) {}

    // record() is called only for its check, so a cleared view raises instead of handing out an
    // empty handle.
    const nb::object& base() const {
        record();
        return base_;
    }
    // record_ is null only after clear(), which the cycle collector calls; nanobind turns the
    // std::invalid_argument into ValueError.
    BatchEncodingRecord& record() const {
        if (record_ == nullptr) throw std::invalid_argument("BatchEncoding view no longer holds its encoding");
        return *record_;
    }

    // The schema lists are copied before any tensor is fetched: fetching runs Python code,
    // which may replace the record's state.
    std::vector<std::string> node_types() const { return record().schema.node_types; }
    std::vector<EdgeType> edge_types() const { return record().schema.edge_types; }

    // The tensor under `key` when the key names one, else None.
    nb::object tensor_if_resolves(const std::optional<std::string>& key) {
        // The key is empty when the schema names no tensor; the native-key check keeps tensor()
        // from fetching a key the record lacks.
        if (!key || !batch_encoding_has_native_key(record(), *key)) return nb::none();
        return tensor(*key);
    }

    // The "x" tensor of a node type, zeros when it has a feature width but no tensor, else None.
    nb::object node_features(const std::string& type) {
        nb::object x = tensor_if_resolves(schema_node_tensor_key(record().schema, type, "x"));
        if (!x.is_none()) return x;
        const BatchEncodingRecord& r = record();
        // No zeros are made for a type without a recorded feature width; it gets None.
        auto dim = r.node_feature_dims.find(type);
        if (dim == r.node_feature_dims.end()) return nb::none();
        auto count = r.node_counts.find(type);
        // A missing count gives 0 rows and a negative one is clamped to 0: with width 16 and count
        // -3 the zeros have 0 rows and 16 columns.
        const std::int64_t rows = count == r.node_counts.end() ? 0 : std::max<std::int64_t>(count->second, 0);
        const std::int64_t width = dim->second;
        return zeros_node_features(base_, rows, width, type);
    }

    // Both edge-index parts of an edge type stacked to (2, E), or None.
    nb::object edge_index(std::size_t edge_type) {
        // All four conditions must hold, so an edge type with only one of its two index parts
        // yields None rather than an error.
        EdgeIndexKeys keys = schema_edge_index_keys(record().schema, edge_type);
        if (!keys.source || !keys.target || !batch_encoding_has_native_key(record(), *keys.source) ||
            !batch_encoding_has_native_key(record(), *keys.target))
            return nb::none();
        // Both parts go through tensor(), so each lands in the view's cache; the stacked result is
        // kept only by the view's slots.
        nb::object source = tensor(*keys.source);
        nb::object target = tensor(*keys.target);
        nb::list pair;
        pair.append(source);
        pair.append(target);
        // Stacking two (E,) tensors along dim 0 gives the (2, E) layout; E = 4 gives shape (2, 4).
        return py::torch_stack_fn()(pair, nb::arg("dim") = 0);
    }

    nb::object edge_attr(std::size_t edge_type) {
        return tensor_if_resolves(schema_edge_attr_key(record().schema, edge_type));
    }

    // "<type>/batch" or "<type>/ptr", or None.
    nb::object node_tensor(const std::string& type, std::string_view suffix) {
        return tensor_if_resolves(column_key(type, suffix));
    }

    // Records the device on the encoding, rebuilds its cache and forgets what this view fetched.
    void move_to(nb::handle device) {
        // The device is recorded before the rebuild, and cache_ is emptied afterwards so later
        // fetches come from the rebuilt cache instead of returning tensors on the old device.
        set_batch_encoding_tensor_device(base_, device);
        rebuild_batch_encoding_tensor_cache(base_, record());
        cache_ = nb::dict();
    }

    // Reports the references the view owns to the cycle collector; Py_VISIT skips null pointers,
    // so a cleared core traverses without harm.
    int traverse(visitproc visit, void* arg) const {
        Py_VISIT(base_.ptr());
        Py_VISIT(cache_.ptr());
        return 0;
    }
    void clear() {
        // record_ goes first, so any later access raises through record() rather than reading a
        // record whose encoding is no longer held.
        record_ = nullptr;
        cache_.clear();
        base_.reset();
    }

private:
    // The view's own cache first, then the encoding's export (which answers from, and fills,
    // the encoding's tensor cache when it exists).
    nb::object tensor(const std::string& key) {
        nb::str name = py_str(key);
        // A borrowed reference; null with no error set means a miss, null with an error means the
        // lookup itself failed.
        PyObject* hit = PyDict_GetItemWithError(cache_.ptr(), name.ptr());
        if (hit != nullptr) return nb::borrow(hit);
        if (PyErr_Occurred()) throw nb::python_error();
        nb::object value = batch_encoding_get_native_tensor(record(), key, base_);
        // The fetched value is stored even when it is None, so the same key is not exported twice
        // through this view.
        cache_[name] = value;
        return value;
    }

    nb::object base_;
    BatchEncodingRecord* record_;
    nb::dict cache_;
};

// The five mappings or tensors of a view, by position.
constexpr std::size_t kSlots = 5;

// Slot order must match the positions get() receives from the loop in to().
struct HeteroBatchEncodingView {
    enum Slot { X, EDGE_INDEX, BATCH, PTR, EDGE_ATTR };

    explicit HeteroBatchEncodingView(nb::handle encoding)
        : core(encoding, "HeteroBatchEncodingView created with invalid BatchEncoding instance") {}

    // A mapping is stored only once computed, so a failed computation runs again next time.
    nb::object mapping(Slot slot) {
        nb::object& stored = slots[slot];
        if (!stored.is_valid()) stored = py::mapping_proxy(compute(slot));
        return stored;
    }

    nb::object get(std::size_t slot) { return mapping(static_cast<Slot>(slot)); }

    // Edge slots are keyed by (src, rel, dst) tuples in schema order and node slots by type name;
    // a type whose value is None is left out of the mapping rather than stored as None.
    nb::dict compute(Slot slot) {
        nb::dict result;
        if (slot == EDGE_INDEX || slot == EDGE_ATTR) {
            const std::vector<EdgeType> types = core.edge_types();
            for (std::size_t i = 0; i < types.size(); ++i) {
                nb::object value = slot == EDGE_INDEX ? core.edge_index(i) : core.edge_attr(i);
                if (!value.is_none()) result[edge_type_tuple(types[i])] = value;
            }
            return result;
        }
        for (const std::string& type : core.node_types()) {
            // Only X falls back to zeros through node_features; batch and ptr are None when their
            // column is absent.
            nb::object value = slot == X       ? core.node_features(type)
                               : slot == BATCH ? core.node_tensor(type, "batch")
                                               : core.node_tensor(type, "ptr");
            if (!value.is_none()) result[py_str(type)] = value;
        }
        return result;
    }

    void reset() {
        // Emptying a slot makes the next mapping() call recompute it from the encoding.
        for (nb::object& slot : slots) slot.reset();
    }

    ViewCore core;
    std::array<nb::object, kSlots> slots;
};

// Reads only the first node type and the first edge type of the schema; any further types are not
// shown by this view.
struct HomoBatchEncodingView {
    enum Slot { X, EDGE_INDEX, BATCH, PTR, EDGE_ATTR };

    explicit HomoBatchEncodingView(nb::handle encoding)
        : core(encoding, "HomoBatchEncodingView created with invalid BatchEncoding instance") {}

    nb::object tensor(Slot slot) {
        if (!computed[slot]) {
            // Marked before the computation, cleared again when it fails: a failure raises on
            // every access instead of turning into a lasting None.
            computed[slot] = true;
            try {
                slots[slot] = compute(slot);
            } catch (...) {
                computed[slot] = false;
                throw;
            }
        }
        return slots[slot];
    }

    nb::object get(std::size_t slot) { return tensor(static_cast<Slot>(slot)); }

    // An empty node or edge type list gives None for the slots that read it, which is stored as a
    // computed result.
    nb::object compute(Slot slot) {
        if (slot == EDGE_INDEX || slot == EDGE_ATTR) {
            if (core.edge_types().empty()) return nb::none();
            return slot == EDGE_INDEX ? core.edge_index(0) : core.edge_attr(0);
        }
        const std::vector<std::string> types = core.node_types();
        if (types.empty()) return nb::none();
        if (slot == X) return core.node_features(types.front());
        return core.node_tensor(types.front(), slot == BATCH ? "batch" : "ptr");
    }

    void reset() {
        // Both the flags and the stored objects are cleared, so a None computed earlier is also
        // recomputed.
        computed.fill(false);
        for (nb::object& slot : slots) slot.reset();
    }

    ViewCore core;
    // Value-initialised, so every slot starts as not computed.
    std::array<bool, kSlots> computed{};
    std::array<nb::object, kSlots> slots;
};

template <class View>
int view_traverse(PyObject* self, visitproc visit, void* arg) {
    // Instances of a heap type own a reference to their type, so the type is visited as well.
    Py_VISIT(Py_TYPE(self));
    // The collector may traverse an instance before its C++ object is constructed; there is
    // nothing to visit then.
    if (!nb::inst_ready(self)) return 0;
    const View* view = nb::inst_ptr<View>(self);
    if (int r = view->core.traverse(visit, arg)) return r;
    for (const nb::object& slot : view->slots) Py_VISIT(slot.ptr());
    return 0;
}

template <class View>
int view_clear(PyObject* self) {
    // Clearing reset() first drops the cached mappings and tensors, then core.clear() drops the
    // encoding, breaking any cycle through base_.
    if (!nb::inst_ready(self)) return 0;
    View* view = nb::inst_ptr<View>(self);
    view->reset();
    view->core.clear();
    return 0;
}

template <class View>
PyType_Slot view_type_slots[] = {
    {Py_tp_traverse, reinterpret_cast<void*>(&view_traverse<View>)},
    {Py_tp_clear, reinterpret_cast<void*>(&view_clear<View>)},
    {0, nullptr},
};

// Properties and methods both views share.
template <class View>
void bind_common(nb::class_<View>& cls) {
    // Every property goes through record(), so on a cleared view each one raises ValueError.
    cls.def_prop_ro("num_graphs", [](const View& v) { return v.core.record().num_graphs; })
        .def_prop_ro("num_nodes", [](const View& v) { return batch_encoding_num_nodes(v.core.record()); })
        .def_prop_ro("num_edges", [](const View& v) { return batch_encoding_num_edges(v.core.record()); })
        .def_prop_ro("graph_kind", [](const View& v) { return v.core.record().graph_kind; })
        .def_prop_ro("node_types", [](const View& v) { return batch_encoding_node_types(v.core.record()); })
        .def_prop_ro("edge_types", [](const View& v) { return batch_encoding_edge_types(v.core.record()); })
        .def_prop_ro("object_names", [](const View& v) { return nb::cast(v.core.record().object_names); })
        .def_prop_ro("base", [](const View& v) { return v.core.base(); }, nb::sig("def base(self) -> BatchEncoding"))
        .def(
            "to",
            [](nb::handle self, nb::handle device) {
                View& view = nb::cast<View&>(self);
                // A None device is a no-op that returns the same view.
                if (device.is_none()) return nb::borrow(self);
                view.core.move_to(device);
                view.reset();
                // Every slot is recomputed right away, so a failure shows up in to() itself and
                // all tensors come from the rebuilt cache.
                for (std::size_t slot = 0; slot < kSlots; ++slot) view.get(slot);
                return nb::borrow(self);
            },
            nb::arg("device").none())
        .def("__getattr__", [](const View& v, nb::handle name) -> nb::object { return v.core.base().attr(name); },
             nb::sig("def __getattr__(self, arg: str, /) -> object"));
}

}  // namespace

void register_batch_encoding_views(nb::module_& m) {
    using Hetero = HeteroBatchEncodingView;
    // The type slots let the cycle collector traverse and clear view instances.
    nb::class_<Hetero> hetero(m, "HeteroBatchEncodingView", nb::type_slots(view_type_slots<Hetero>));
    bind_common(hetero);
    hetero
        .def_prop_ro("x_dict", [](Hetero& v) { return v.mapping(Hetero::X); },
                     nb::sig("def x_dict(self) -> collections.abc.Mapping[str, torch.Tensor]"))
        .def_prop_ro("edge_index_dict", [](Hetero& v) { return v.mapping(Hetero::EDGE_INDEX); },
                     nb::sig("def edge_index_dict(self) -> collections.abc.Mapping[tuple[str, str, str], "
                             "torch.Tensor]"))
        .def_prop_ro("batch_dict", [](Hetero& v) { return v.mapping(Hetero::BATCH); },
                     nb::sig("def batch_dict(self) -> collections.abc.Mapping[str, torch.Tensor]"))
        .def_prop_ro("ptr_dict", [](Hetero& v) { return v.mapping(Hetero::PTR); },
                     nb::sig("def ptr_dict(self) -> collections.abc.Mapping[str, torch.Tensor]"))
        .def_prop_ro("edge_attr_dict", [](Hetero& v) { return v.mapping(Hetero::EDGE_ATTR); },
                     nb::sig("def edge_attr_dict(self) -> collections.abc.Mapping[tuple[str, str, str], "
                             "torch.Tensor]"));

    using Homo = HomoBatchEncodingView;
    nb::class_<Homo> homo(m, "HomoBatchEncodingView", nb::type_slots(view_type_slots<Homo>));
    bind_common(homo);
    homo.def_prop_ro("x", [](Homo& v) { return v.tensor(Homo::X); }, nb::sig("def x(self) -> torch.Tensor | None"))
        .def_prop_ro("edge_index", [](Homo& v) { return v.tensor(Homo::EDGE_INDEX); },
                     nb::sig("def edge_index(self) -> torch.Tensor | None"))
        .def_prop_ro("batch", [](Homo& v) { return v.tensor(Homo::BATCH); },
                     nb::sig("def batch(self) -> torch.Tensor | None"))
        .def_prop_ro("ptr", [](Homo& v) { return v.tensor(Homo::PTR); }, nb::sig("def ptr(self) -> torch.Tensor | None"))
        .def_prop_ro("edge_attr", [](Homo& v) { return v.tensor(Homo::EDGE_ATTR); },
                     nb::sig("def edge_attr(self) -> torch.Tensor | None"));
}

nb::object make_hetero_batch_encoding_view(nb::handle encoding) {
    // Casting the temporary moves the view into a new Python object that owns it.
    return nb::cast(HeteroBatchEncodingView(encoding));
}

nb::object make_homo_batch_encoding_view(nb::handle encoding) { return nb::cast(HomoBatchEncodingView(encoding)); }

}  // namespace vantrel
