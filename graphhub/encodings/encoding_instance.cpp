// The native record behind a BatchEncoding object and the instance dictionary beside it: what
// every module that changes an encoding it is handed needs (the flat engines' finalisation
// drops the tensor cache of the encoding it changed), so these are compiled into each.

#include <Python.h>

#include <stdexcept>
#include <string>

#include "vantrel/batch_encoding_support.hpp"
#include "vantrel/native_instance.hpp"

namespace vantrel {

BatchEncodingRecord& batch_encoding_native(nb::handle self, const char* entry) {
    if (BatchEncodingRecord* record = native_instance_ptr<BatchEncodingRecord>(self)) return *record;
    std::string message = "BatchEncoding.";
    message += entry;
    message += " called with invalid instance";
    throw std::invalid_argument(message);
}

nb::dict instance_attribute_dict(nb::handle obj) {
    nb::object dict = nb::steal(PyObject_GenericGetDict(obj.ptr(), nullptr));
    if (!dict.is_valid()) throw nb::python_error();
    if (!PyDict_Check(dict.ptr())) throw std::invalid_argument("instance __dict__ must be a dict");
    return nb::borrow<nb::dict>(dict);
}

void drop_batch_encoding_tensor_cache(nb::handle self) {
    nb::dict dict = instance_attribute_dict(self);
    nb::str key(kBatchEncodingTensorCacheKey);
    const int present = PyDict_Contains(dict.ptr(), key.ptr());
    if (present < 0) throw nb::python_error();
    if (present == 1 && PyDict_DelItem(dict.ptr(), key.ptr()) != 0) throw nb::python_error();
}

}  // namespace vantrel
