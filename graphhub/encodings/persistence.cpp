// Pickling, dumps/loads and save/load of an encoding. A payload is the state dict pickled
// with protocol 5; a file holds exactly a payload.
//
// Loading refuses any global outside a short allow-list (torch devices and tensors, NumPy
// arrays) unless the caller trusts the payload: unpickling a foreign file must not run its
// code. Saving replaces the file only once the whole payload is written.

#include <Python.h>

#include <string>

#include <nanobind/stl/string.h>

#include "batch_encoding_methods.hpp"
#include "batch_encoding_state.hpp"
#include "vantrel/lent_buffers.hpp"
#include "vantrel/native_instance.hpp"
#include "vantrel/python_access.hpp"

namespace vantrel {

namespace {

// Reads the state into a new record first; `self` changes only once everything is read.
void replace_state(nb::handle self, BatchEncodingRecord& record, const nb::dict& state) {
    BatchEncodingRecord loaded = batch_encoding_from_state(state);
    nb::dict attrs = python_attrs_from_state(state);
    // Tensors lent from the old vectors stay valid: those buffers live on until released.
    lent_buffers::retire_if_lent(record);
    record = std::move(loaded);
    nb::dict dict = instance_attribute_dict(self);
    PyDict_Clear(dict.ptr());
    if (PyDict_Update(dict.ptr(), attrs.ptr()) != 0) throw nb::python_error();
}

nb::object make_batch_encoding_from_state(nb::handle state) {
    if (!PyDict_Check(state.ptr())) throw std::invalid_argument("BatchEncoding payload does not hold a state dict");
    nb::object encoding = py::vantrel_core_batch_encoding_cls()();
    BatchEncodingRecord* record = native_instance_ptr<BatchEncodingRecord>(encoding);
    if (record == nullptr) throw std::invalid_argument("Failed to instantiate BatchEncoding during state load");
    replace_state(encoding, *record, nb::borrow<nb::dict>(state));
    return encoding;
}

nb::bytes dumps(nb::handle self, bool include_metadata) {
    PinnedBuffers pins;
    nb::object payload = py::pickle_dumps()(batch_encoding_to_state(self, include_metadata, &pins), 5);
    return nb::borrow<nb::bytes>(payload);
}

nb::object loads(nb::bytes payload, bool trusted) {
    nb::handle unpickle = trusted ? py::pickle_loads() : py::vantrel_restricted_loads_fn();
    return make_batch_encoding_from_state(unpickle(payload));
}

// The payload is pickled straight into the file, large vectors written from the record's own
// memory: the same bytes as dumps() without a copy of them in between.
void save(nb::handle self, const std::string& path, bool include_metadata) {
    PinnedBuffers pins;
    nb::dict state = batch_encoding_to_state(self, include_metadata, &pins);
    // Called before save returns, while `pins` holds the buffers the state refers to.
    nb::object write_content = nb::cpp_function([state](nb::handle file) { py::pickle_dump()(state, file, 5); });
    py::vantrel_replace_file_fn()(nb::str(path.data(), path.size()), write_content);
}

// The state is unpickled from the open file, so the file is never held in memory whole.
nb::object load(const std::string& path, bool trusted) {
    nb::object file = py::builtins_open()(nb::str(path.data(), path.size()), "rb");
    nb::object state;
    try {
        state = (trusted ? py::pickle_load() : py::vantrel_restricted_load_fn())(file);
    } catch (...) {
        file.attr("close")();
        throw;
    }
    file.attr("close")();
    return make_batch_encoding_from_state(state);
}

void setstate(nb::handle self, const nb::dict& state) {
    replace_state(self, batch_encoding_native(self, "__setstate__"), state);
}

nb::tuple reduce(nb::handle self) {
    return nb::make_tuple(py::vantrel_batch_encoding_loader(), nb::make_tuple(dumps(self, true)));
}

}  // namespace

void bind_batch_encoding_persistence(BatchEncodingClass& cls) {
    cls.def("save", &save, nb::arg("path"), nb::arg("include_metadata") = false)
        .def_static("load", &load, nb::arg("path"), nb::kw_only(), nb::arg("trusted") = false,
                    nb::sig("def load(path: str, /, *, trusted: bool = False) -> object"))
        .def("dumps", &dumps, nb::arg("include_metadata") = true)
        .def_static("loads", &loads, nb::arg("payload"), nb::kw_only(), nb::arg("trusted") = false,
                    nb::sig("def loads(payload: bytes, *, trusted: bool = False) -> object"))
        .def("__getstate__", [](nb::handle self) { return batch_encoding_to_state(self, true); },
             nb::sig("def __getstate__(self) -> dict"))
        .def("__setstate__", &setstate, nb::sig("def __setstate__(self, arg: dict, /) -> None"))
        .def("__reduce__", &reduce, nb::sig("def __reduce__(self) -> tuple"))
        .def("__reduce_ex__", [](nb::handle self, int) { return reduce(self); },
             nb::sig("def __reduce_ex__(self, arg: int, /) -> tuple"));
}

}  // namespace vantrel
