// to(device): records the device every exported tensor goes to, moves the tensors held in
// Python attributes there and rebuilds the tensor cache when the device changed.

#include <Python.h>

#include "batch_encoding_methods.hpp"
#include "vantrel/batch_encoding_support.hpp"
#include "vantrel/python_access.hpp"

namespace vantrel {

namespace {

// Attribute values may nest, or refer to themselves: recursion is bounded by the interpreter's
// limit and ends in RecursionError rather than in a stack overflow.
class RecursionGuard {
public:
    RecursionGuard() {
        if (Py_EnterRecursiveCall(" while moving a Python attribute to a device") != 0) throw nb::python_error();
    }
    ~RecursionGuard() { Py_LeaveRecursiveCall(); }
    RecursionGuard(const RecursionGuard&) = delete;
    RecursionGuard& operator=(const RecursionGuard&) = delete;
};

// A snapshot of the items: moving runs Python code, which may change the container.
nb::list items_of(nb::handle container) {
    PyObject* items = PyDict_Check(container.ptr()) ? PyDict_Items(container.ptr()) : PySequence_List(container.ptr());
    if (items == nullptr) throw nb::python_error();
    return nb::steal<nb::list>(items);
}

nb::object batch_encoding_to(nb::handle self, nb::handle device) {
    BatchEncodingRecord& record = batch_encoding_native(self, "to");
    if (device.is_none()) return nb::borrow(self);
    nb::object target = py::torch_device_ctor()(device);
    const bool unchanged = batch_encoding_device_matches(self, target);

    // Everything is moved aside first; a failure leaves device, attributes and cache as they were.
    nb::dict attrs = instance_attribute_dict(self);
    nb::list moved;
    for (nb::handle item : items_of(attrs)) {
        nb::handle key = item[0];
        if (is_reserved_or_native_key(record, py::to_std_string(key))) continue;
        moved.append(nb::make_tuple(key, move_to_device(item[1], target)));
    }

    set_batch_encoding_tensor_device(self, target);
    for (nb::handle item : moved)
        if (PyDict_SetItem(attrs.ptr(), item[0].ptr(), item[1].ptr()) != 0) throw nb::python_error();
    if (!unchanged) rebuild_batch_encoding_tensor_cache(self, record);
    return nb::borrow(self);
}

}  // namespace

nb::object move_to_device(nb::handle value, nb::handle device) {
    if (device.is_none()) return nb::borrow(value);
    const int is_tensor = PyObject_IsInstance(value.ptr(), py::torch_tensor_type().ptr());
    if (is_tensor < 0) throw nb::python_error();
    if (is_tensor == 1) return value.attr("to")(device);

    RecursionGuard guard;
    if (PyDict_Check(value.ptr())) {
        nb::dict result;
        for (nb::handle item : items_of(value)) {
            if (PyDict_SetItem(result.ptr(), item[0].ptr(), move_to_device(item[1], device).ptr()) != 0)
                throw nb::python_error();
        }
        return result;
    }
    const bool is_list = PyList_Check(value.ptr());
    if (is_list || PyTuple_Check(value.ptr())) {
        nb::list result;
        for (nb::handle item : items_of(value)) result.append(move_to_device(item, device));
        if (is_list) return result;
        return py::builtins_tuple_ctor()(result);
    }
    return nb::borrow(value);
}

void bind_batch_encoding_device(BatchEncodingClass& cls) {
    cls.def("to", &batch_encoding_to, nb::arg("device").none(), nb::sig("def to(self, device: object) -> BatchEncoding"));
}

}  // namespace vantrel
