// Whether two attribute values count as the same constant across encodings.

#include <initializer_list>
#include <stdexcept>

#include "python_collation.hpp"
#include "vantrel/python_access.hpp"

namespace vantrel {

namespace {

// Only the True and False singletons are accepted; any other result, even a truthy one such as the
// array an elementwise == returns, raises invalid_argument instead of being read as equality.
bool exact_bool(nb::handle result) {
    if (result.is(Py_True)) return true;
    if (result.is(Py_False)) return false;
    throw std::invalid_argument("Python const field comparison produced a non-boolean result");
}

bool python_eq_is_true(nb::handle a, nb::handle b) { return exact_bool(py::operator_eq_fn()(a, b)); }

// PyObject_IsInstance returns -1 with a Python exception set on failure, which is rethrown;
// otherwise 1 means an instance.
bool is_instance(nb::handle value, nb::handle type) {
    const int result = PyObject_IsInstance(value.ptr(), type.ptr());
    if (result < 0) throw nb::python_error();
    return result == 1;
}

// Each named attribute of a and b (called when `call` is set) compared in order, stopping at
// the first difference.
bool attributes_equal(nb::handle a, nb::handle b, std::initializer_list<std::pair<const char*, bool>> names) {
    for (const auto& [name, call] : names) {
        nb::object x = a.attr(name), y = b.attr(name);
        if (call) {
            x = x();
            y = y();
        }
        if (!python_eq_is_true(x, y)) return false;
    }
    return true;
}

// Metadata is compared first, in the order dtype, shape, stride (called), device, layout, and
// torch.equal runs only when all of them match.
bool torch_tensors_equal(nb::handle a, nb::handle b) {
    return attributes_equal(a, b, {{"dtype", false}, {"shape", false}, {"stride", true}, {"device", false},
                                   {"layout", false}}) &&
           exact_bool(py::torch_equal_fn()(a, b));
}

bool numpy_arrays_equal(nb::handle a, nb::handle b) {
    return attributes_equal(a, b, {{"dtype", false}, {"shape", false}, {"strides", false}}) &&
           exact_bool(py::numpy_array_equal_fn()(a, b));
}

}  // namespace

bool python_values_equal(nb::handle a, nb::handle b) {
    // Identity decides first, so None equals only itself: one None and one other value give false.
    if (a.is(b)) return true;
    if (a.is_none() || b.is_none()) return false;
    nb::handle tensor = py::torch_tensor_type();
    const bool a_tensor = is_instance(a, tensor), b_tensor = is_instance(b, tensor);
    // A tensor equals only another tensor; a tensor against anything else is false without running
    // ==.
    if (a_tensor || b_tensor) return a_tensor && b_tensor && torch_tensors_equal(a, b);
    nb::handle array = py::numpy_array_type();
    const bool a_array = is_instance(a, array), b_array = is_instance(b, array);
    // Arrays are checked only after tensors, with the same rule: both must be arrays.
    if (a_array || b_array) return a_array && b_array && numpy_arrays_equal(a, b);
    // Every other pair falls to Python ==, whose result must be exactly True or False.
    return python_eq_is_true(a, b);
}

}  // namespace vantrel
