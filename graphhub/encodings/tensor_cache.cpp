// The Python-side state of an encoding that tensor exports read: the tensor cache and the
// recorded device, both entries of the instance attribute dictionary.

#include <Python.h>

#include <stdexcept>

#include "vantrel/batch_encoding_support.hpp"
#include "vantrel/export_shapes.hpp"
#include "vantrel/python_access.hpp"
#include "vantrel/pyg_parts.hpp"

namespace vantrel {

namespace {

constexpr const char* kTensorCacheKey = kBatchEncodingTensorCacheKey;
constexpr const char* kTensorDeviceKey = "__vantrel_tensor_device__";

// A borrowed entry of the dictionary, or null.
PyObject* dict_entry(const nb::dict& dict, const char* key) {
    PyObject* value = PyDict_GetItemString(dict.ptr(), key);
    if (value == nullptr && PyErr_Occurred()) throw nb::python_error();
    return value;
}

}  // namespace

std::optional<nb::dict> batch_encoding_tensor_cache(nb::handle self) {
    PyObject* cache = dict_entry(instance_attribute_dict(self), kTensorCacheKey);
    if (cache == nullptr) return std::nullopt;
    if (!PyDict_Check(cache)) throw std::invalid_argument("BatchEncoding internal tensor cache must be a dict");
    return nb::borrow<nb::dict>(cache);
}

void rebuild_batch_encoding_tensor_cache(nb::handle self, BatchEncodingRecord& record) {
    drop_batch_encoding_tensor_cache(self);
    // Filled aside and stored whole: a failed export leaves no cache rather than half of one.
    nb::dict cache;
    for (const std::string& key : batch_encoding_native_field_keys(record))
        cache[nb::str(key.data(), key.size())] = batch_encoding_get_native_tensor(record, key, self);
    instance_attribute_dict(self)[kTensorCacheKey] = cache;
}

nb::object batch_encoding_tensor_device(nb::handle self) {
    PyObject* device = dict_entry(instance_attribute_dict(self), kTensorDeviceKey);
    return device == nullptr ? nb::none() : nb::borrow(device);
}

void set_batch_encoding_tensor_device(nb::handle self, nb::handle device) {
    nb::object value = py::torch_device_ctor()(device);
    instance_attribute_dict(self)[kTensorDeviceKey] = value;
}

bool batch_encoding_device_matches(nb::handle self, nb::handle device) {
    nb::object current = batch_encoding_tensor_device(self);
    if (current.is_none() || device.is_none()) return current.is_none() && device.is_none();
    // By text: "cuda" and "cuda:0" name different devices here.
    return py::to_std_string(current) == py::to_std_string(device);
}

nb::object batch_encoding_to_device(nb::handle tensor, nb::handle owner) {
    PyObject* device = dict_entry(instance_attribute_dict(owner), kTensorDeviceKey);
    if (device == nullptr || device == Py_None) return nb::borrow(tensor);
    // The dictionary may drop the device while `to` runs.
    nb::object held = nb::borrow(device);
    return tensor.attr("to")(held);
}

nb::object zeros_node_features(nb::handle self, std::int64_t rows, std::int64_t width, std::string_view node_type) {
    nb::object device = batch_encoding_tensor_device(self);
    if (device.is_none()) return zero_features_tensor(rows, width, node_type);
    // A declared size that overflows is refused before torch sees it; what torch cannot make,
    // it reports itself.
    zero_feature_values(rows, width, node_type);
    return py::torch_zeros_fn()(nb::make_tuple(rows, width), nb::arg("dtype") = py::torch_float32_dtype(),
                                nb::arg("device") = device);
}

}  // namespace vantrel
