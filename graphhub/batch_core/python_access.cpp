// Cached access to Python modules and callables (see vantrel/python_cache.hpp for the
// caching rule).

#include "vantrel/python_access.hpp"

#include <atomic>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "vantrel/python_cache.hpp"

namespace vantrel::py {

namespace {

// nb::module_::import_ raises nb::python_error when the import fails, so a missing module surfaces
// at the first call of its getter.
nb::object import_module(const char* name) { return nb::module_::import_(name); }

// Walks the names left to right from root, so torch_module() with {"utils", "dlpack",
// "from_dlpack"} yields torch.utils.dlpack.from_dlpack; an empty list returns root itself with a
// new reference.
nb::object attribute_chain(nb::handle root, std::initializer_list<const char*> names) {
    // Borrowing gives current its own reference, so each reassignment in the loop can release the
    // previous object without touching root.
    nb::object current = nb::borrow(root);
    for (const char* name : names) current = nb::getattr(current, name);
    return current;
}

}  // namespace

// Each expansion defines a getter with its own function-local static cell, so every module has a
// separate cell; the lambda captures nothing and only runs the import.
#define VANTREL_MODULE_GETTER(fn, module_name)                          \
    nb::handle fn() {                                                   \
        static std::atomic<PyObject*> cell{nullptr};                    \
        return cached(cell, [] { return import_module(module_name); }); \
    }

// The module is reached through its own getter, so the module and each attribute taken from it use
// separate cells; the variadic names become the initializer list for attribute_chain.
#define VANTREL_ATTRIBUTE_GETTER(fn, module_getter, ...)                                   \
    nb::handle fn() {                                                                      \
        static std::atomic<PyObject*> cell{nullptr};                                       \
        return cached(cell, [] { return attribute_chain(module_getter(), {__VA_ARGS__}); }); \
    }

// Dotted names such as "torch_geometric.data" are imported whole; the import returns the innermost
// module, not its top-level package.
VANTREL_MODULE_GETTER(builtins_module, "builtins")
VANTREL_MODULE_GETTER(pickle_module, "pickle")
VANTREL_MODULE_GETTER(types_module, "types")
VANTREL_MODULE_GETTER(torch_module, "torch")
VANTREL_MODULE_GETTER(torch_geometric_data_module, "torch_geometric.data")
VANTREL_MODULE_GETTER(vantrel_module, "vantrel")
VANTREL_MODULE_GETTER(vantrel_core_module, "vantrel._core")
VANTREL_MODULE_GETTER(vantrel_flat_data_module, "vantrel.encoders.flat_data")
VANTREL_MODULE_GETTER(vantrel_pyg_module, "vantrel.pyg")
VANTREL_MODULE_GETTER(vantrel_restricted_pickle_module, "vantrel._restricted_pickle")
VANTREL_MODULE_GETTER(vantrel_atomic_file_module, "vantrel._atomic_file")
VANTREL_MODULE_GETTER(operator_module, "operator")
VANTREL_MODULE_GETTER(numpy_module, "numpy")

VANTREL_ATTRIBUTE_GETTER(builtins_object_setattr, builtins_module, "object", "__setattr__")
VANTREL_ATTRIBUTE_GETTER(builtins_open, builtins_module, "open")
VANTREL_ATTRIBUTE_GETTER(builtins_tuple_ctor, builtins_module, "tuple")
VANTREL_ATTRIBUTE_GETTER(builtins_type_type, builtins_module, "type")
VANTREL_ATTRIBUTE_GETTER(builtins_str_type, builtins_module, "str")
VANTREL_ATTRIBUTE_GETTER(builtins_float_type, builtins_module, "float")
VANTREL_ATTRIBUTE_GETTER(builtins_int_type, builtins_module, "int")
VANTREL_ATTRIBUTE_GETTER(pickle_dumps, pickle_module, "dumps")
VANTREL_ATTRIBUTE_GETTER(pickle_loads, pickle_module, "loads")
VANTREL_ATTRIBUTE_GETTER(pickle_dump, pickle_module, "dump")
VANTREL_ATTRIBUTE_GETTER(pickle_load, pickle_module, "load")
VANTREL_ATTRIBUTE_GETTER(mapping_proxy_type_ctor, types_module, "MappingProxyType")
VANTREL_ATTRIBUTE_GETTER(torch_tensor_type, torch_module, "Tensor")
VANTREL_ATTRIBUTE_GETTER(torch_equal_fn, torch_module, "equal")
VANTREL_ATTRIBUTE_GETTER(torch_as_tensor_fn, torch_module, "as_tensor")
VANTREL_ATTRIBUTE_GETTER(torch_from_dlpack_fn, torch_module, "from_dlpack")
VANTREL_ATTRIBUTE_GETTER(torch_utils_dlpack_from_dlpack_fn, torch_module, "utils", "dlpack", "from_dlpack")
VANTREL_ATTRIBUTE_GETTER(torch_device_ctor, torch_module, "device")
VANTREL_ATTRIBUTE_GETTER(torch_stack_fn, torch_module, "stack")
VANTREL_ATTRIBUTE_GETTER(torch_cat_fn, torch_module, "cat")
VANTREL_ATTRIBUTE_GETTER(torch_zeros_fn, torch_module, "zeros")
VANTREL_ATTRIBUTE_GETTER(torch_empty_fn, torch_module, "empty")
VANTREL_ATTRIBUTE_GETTER(torch_float32_dtype, torch_module, "float32")
VANTREL_ATTRIBUTE_GETTER(torch_int64_dtype, torch_module, "int64")
VANTREL_ATTRIBUTE_GETTER(torch_geometric_batch_ctor, torch_geometric_data_module, "Batch")
VANTREL_ATTRIBUTE_GETTER(torch_geometric_heterodata_ctor, torch_geometric_data_module, "HeteroData")
VANTREL_ATTRIBUTE_GETTER(torch_geometric_data_ctor, torch_geometric_data_module, "Data")
VANTREL_ATTRIBUTE_GETTER(vantrel_core_batch_encoding_cls, vantrel_core_module, "BatchEncoding")
VANTREL_ATTRIBUTE_GETTER(vantrel_batch_encoding_loader, vantrel_module, "_batch_encoding_from_payload")
VANTREL_ATTRIBUTE_GETTER(vantrel_flat_relation_data_from_pyg_fn, vantrel_flat_data_module,
                         "flat_relation_data_from_pyg")
VANTREL_ATTRIBUTE_GETTER(vantrel_pyg_data_cls, vantrel_pyg_module, "VantrelData")
VANTREL_ATTRIBUTE_GETTER(vantrel_pyg_hetero_data_cls, vantrel_pyg_module, "VantrelHeteroData")
VANTREL_ATTRIBUTE_GETTER(vantrel_pyg_layout_ctor, vantrel_pyg_module, "PygLayout")
VANTREL_ATTRIBUTE_GETTER(vantrel_pyg_field_rule_ctor, vantrel_pyg_module, "FieldRule")
VANTREL_ATTRIBUTE_GETTER(vantrel_pyg_layouts, vantrel_pyg_module, "_LAYOUTS")
VANTREL_ATTRIBUTE_GETTER(vantrel_restricted_loads_fn, vantrel_restricted_pickle_module, "loads")
VANTREL_ATTRIBUTE_GETTER(vantrel_restricted_load_fn, vantrel_restricted_pickle_module, "load")
VANTREL_ATTRIBUTE_GETTER(vantrel_replace_file_fn, vantrel_atomic_file_module, "write")
VANTREL_ATTRIBUTE_GETTER(operator_eq_fn, operator_module, "eq")
VANTREL_ATTRIBUTE_GETTER(numpy_array_type, numpy_module, "ndarray")
VANTREL_ATTRIBUTE_GETTER(numpy_array_equal_fn, numpy_module, "array_equal")

namespace {

// The class PyG's metaclass resolves for Batch(_base_cls=base), looked up once.
nb::handle resolved_batch_cls(std::atomic<PyObject*>& cell, nb::handle (*base)()) {
    // Each caller passes its own cell, so every base class gets its own resolved Batch class; base
    // is a plain function pointer and is captured by value.
    return cached(cell, [base] {
        // A throwaway Batch is built once with the chosen base so that PyG's metaclass runs its
        // resolution; only the type of that probe is kept.
        nb::object probe = torch_geometric_batch_ctor()(nb::arg("_base_cls") = base());
        // Py_TYPE yields a borrowed pointer; borrowing adds a reference so the class stays valid
        // after the probe is released.
        return nb::borrow(reinterpret_cast<PyObject*>(Py_TYPE(probe.ptr())));
    });
}

// Creates an instance of cls with no arguments through type.__call__ itself, so the metaclass's
// own __call__ is not run again.
nb::object new_instance(nb::handle cls) {
    // type.__call__ is what the metaclass ends with once it has resolved the class.
    nb::object empty = nb::steal(PyTuple_New(0));
    PyObject* batch = PyType_Type.tp_call(cls.ptr(), empty.ptr(), nullptr);
    // A null result means a Python exception is set; nb::python_error takes it over and rethrows
    // it in C++.
    if (batch == nullptr) throw nb::python_error();
    // tp_call returns a new reference, so it is stolen rather than borrowed.
    return nb::steal(batch);
}

}  // namespace

nb::object new_torch_geometric_hetero_batch() {
    static std::atomic<PyObject*> cell{nullptr};
    return new_instance(resolved_batch_cls(cell, &torch_geometric_heterodata_ctor));
}

nb::object new_torch_geometric_data_batch() {
    static std::atomic<PyObject*> cell{nullptr};
    return new_instance(resolved_batch_cls(cell, &torch_geometric_data_ctor));
}

// VantrelData is instantiated directly from its class; only the Batch constructors go through
// resolved_batch_cls.
nb::object new_vantrel_data() { return new_instance(vantrel_pyg_data_cls()); }

nb::object new_vantrel_hetero_data() { return new_instance(vantrel_pyg_hetero_data_cls()); }

nb::object new_vantrel_data_batch() {
    static std::atomic<PyObject*> cell{nullptr};
    return new_instance(resolved_batch_cls(cell, &vantrel_pyg_data_cls));
}

nb::object new_vantrel_hetero_batch() {
    static std::atomic<PyObject*> cell{nullptr};
    return new_instance(resolved_batch_cls(cell, &vantrel_pyg_hetero_data_cls));
}

#undef VANTREL_MODULE_GETTER
#undef VANTREL_ATTRIBUTE_GETTER

namespace {

// str(obj) and its UTF-8 form, which lives as long as the returned object.
std::pair<nb::object, std::string_view> str_utf8(nb::handle obj) {
    // PyObject_Str returns a new reference or null with an error set; stealing null gives an
    // invalid object, which the next line turns into an exception.
    nb::object text = nb::steal(PyObject_Str(obj.ptr()));
    if (!text.is_valid()) throw nb::python_error();
    // Lone surrogates have no UTF-8 form: PyUnicode_AsUTF8AndSize raises UnicodeEncodeError.
    Py_ssize_t size = 0;
    // The returned buffer belongs to the str object and is NUL-terminated, which is why the pair
    // keeps text alive next to the view.
    const char* utf8 = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (utf8 == nullptr) throw nb::python_error();
    // size counts every byte, embedded NULs included, so the view covers the whole text.
    return {std::move(text), std::string_view(utf8, static_cast<std::size_t>(size))};
}

}  // namespace

std::string to_std_string(nb::handle obj) {
    const auto [text, utf8] = str_utf8(obj);
    // Built from the C string, so "a\0b" gives the one-character "a".
    return std::string(utf8.data());  // stops at an embedded NUL
}

std::string to_whole_std_string(nb::handle obj) {
    const auto [text, utf8] = str_utf8(obj);
    // Built from the view with its size, so "a\0b" keeps all three characters.
    return std::string(utf8);
}

// The proxy is a read-only view over d, so later changes to d show through it.
nb::object mapping_proxy(const nb::dict& d) { return mapping_proxy_type_ctor()(d); }

void set_python_attribute(nb::handle obj, nb::str name, nb::handle value) {
    // Calls object.__setattr__ explicitly, which skips any __setattr__ override defined on obj's
    // class.
    builtins_object_setattr()(obj, name, value);
}

void set_python_attribute(nb::handle obj, const std::string& name, nb::handle value) {
    // The str is built with the explicit size, so a name holding a NUL is passed on whole.
    set_python_attribute(obj, nb::str(name.data(), name.size()), value);
}

nb::object flatten_single_graph_metadata_list(nb::handle obj) {
    PyObject* raw = obj.ptr();
    // Only a one-element list whose sole item is itself a list is unwrapped: [[a, b]] gives [a,
    // b], while [a] and [[a], [b]] come back unchanged.
    if (PyList_Check(raw) && PyList_GET_SIZE(raw) == 1) {
        PyObject* inner = PyList_GET_ITEM(raw, 0);
        // PyList_GET_ITEM gives a borrowed pointer; borrow adds the reference the returned object
        // owns.
        if (PyList_Check(inner)) return nb::borrow(inner);
    }
    return nb::borrow(obj);
}

nb::object to_torch_tensor_impl(PyObject* obj) {
    // PyObject_IsInstance returns -1 on error, 1 for a match and 0 otherwise.
    int is_tensor = PyObject_IsInstance(obj, torch_tensor_type().ptr());
    if (is_tensor < 0) throw nb::python_error();
    // An existing tensor is returned as the same object with a new reference, not converted.
    if (is_tensor == 1) return nb::borrow(obj);

    // Any error while looking for the attribute counts as its absence.
    PyObject* dlpack = PyObject_GetAttrString(obj, "__dlpack__");
    if (dlpack == nullptr) {
        // The pending error must be cleared before any further Python call.
        PyErr_Clear();
        // Objects without __dlpack__, such as plain Python lists, go through torch.as_tensor.
        return torch_as_tensor_fn()(nb::handle(obj));
    }
    // Only the attribute's presence matters; the fetched reference is dropped at once.
    Py_DECREF(dlpack);
    return torch_from_dlpack_fn()(nb::handle(obj));
}

}  // namespace vantrel::py
