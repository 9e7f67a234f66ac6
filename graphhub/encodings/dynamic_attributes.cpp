// Attribute access on an encoding: field keys read and assign graph fields, graph attributes
// read as attributes, and any other free name is a Python attribute kept in the instance
// dictionary.

#include <string>

#include <fmt/format.h>
#include <nanobind/stl/string.h>

#include "batch_encoding_methods.hpp"
#include "vantrel/batch_builder.hpp"
#include "vantrel/field_values.hpp"
#include "vantrel/python_access.hpp"

namespace vantrel {

namespace {

nb::object getattr(nb::handle self, const std::string& name) {
    BatchEncodingRecord& record = batch_encoding_native(self, "__getattr__");
    if (batch_encoding_has_graph_field(record, name)) return batch_encoding_get_field(record, name, self);
    if (std::optional<nb::object> value = batch_encoding_graph_attr(record, name)) return std::move(*value);
    throw nb::attribute_error(fmt::format("'BatchEncoding' object has no attribute '{}'", name).c_str());
}

void setattr(nb::handle self, const std::string& name, nb::handle value) {
    BatchEncodingRecord& record = batch_encoding_native(self, "__setattr__");
    // The attribute's name is a key of every batch made from this encoding, and keys are read
    // up to a NUL: such a name would be cut into another one there.
    check_no_nul("dynamic attribute key", name);
    if (batch_encoding_has_graph_field(record, name)) {
        if (is_ragged_ptr_key(record, name))
            throw std::invalid_argument(fmt::format(
                "Direct assignment to ragged ptr key '{}' is not supported; assign the base field as (values, ptr)",
                name));
        set_batch_encoding_field(record, name, value);
        drop_batch_encoding_tensor_cache(self);
        return;
    }
    if (is_reserved_or_native_key(record, name))
        throw std::invalid_argument(fmt::format("Dynamic attribute key '{}' collides with reserved/native key", name));
    py::set_python_attribute(self, name, value);
}

// Graph-field keys and the texts of the Python attributes that are not reserved, by bytes.
KeySet key_set(nb::handle self, const BatchEncodingRecord& record) {
    KeySet keys = batch_encoding_graph_field_keys(record);
    for (auto [key, value] : instance_attribute_dict(self)) {
        std::string text = py::to_std_string(key);
        if (!is_reserved_or_native_key(record, text)) keys.insert(std::move(text));
    }
    return keys;
}

nb::list keys(nb::handle self) {
    const BatchEncodingRecord& record = batch_encoding_native(self, "keys");
    nb::list result;
    for (const std::string& key : key_set(self, record)) result.append(nb::str(key.data(), key.size()));
    return result;
}

nb::list items(nb::handle self) {
    BatchEncodingRecord& record = batch_encoding_native(self, "items");
    nb::dict attrs = instance_attribute_dict(self);
    nb::list result;
    for (const std::string& key : key_set(self, record)) {
        nb::str name(key.data(), key.size());
        nb::object value = batch_encoding_has_graph_field(record, key) ? batch_encoding_get_field(record, key, self)
                                                                         : nb::object(attrs[name]);
        result.append(nb::make_tuple(name, value));
    }
    return result;
}

}  // namespace

void bind_batch_encoding_attributes(BatchEncodingClass& cls) {
    cls.def("__getattr__", &getattr, nb::sig("def __getattr__(self, arg: str, /) -> object"))
        .def("__setattr__", &setattr, nb::arg("name"), nb::arg("value").none(), nb::sig("def __setattr__(self, arg0: str, arg1: object, /) -> None"))
        .def("keys", &keys, nb::sig("def keys(self) -> list[str]"))
        .def("items", &items, nb::sig("def items(self) -> list[tuple[str, object]]"));
}

}  // namespace vantrel
