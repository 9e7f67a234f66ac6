// Cycle collection of encodings. Tensors lent from an encoding's own record (its tensor cache,
// views or collated values kept among its attributes) hold the encoding through DLPack
// records, which the cycle collector cannot see. The traversal reports each such reference as
// one from the encoding to itself, so an encoding that only its own tensors keep alive is
// collected like any other cycle. Clearing drops only the attribute dictionary: the record
// stays for as long as a lent tensor anywhere still holds the encoding.

#include <Python.h>

#include "batch_encoding_methods.hpp"
#include "vantrel/lent_owners.hpp"

namespace vantrel {

namespace {

PyObject** dict_slot(PyObject* self) {
    const Py_ssize_t offset = Py_TYPE(self)->tp_dictoffset;
    return offset > 0 ? reinterpret_cast<PyObject**>(reinterpret_cast<char*>(self) + offset) : nullptr;
}

int traverse(PyObject* self, visitproc visit, void* arg) {
    if (PyObject** dict = dict_slot(self)) Py_VISIT(*dict);
    Py_VISIT(Py_TYPE(self));
    for (std::size_t held = lent_owners::held(self); held > 0; --held) Py_VISIT(self);
    return 0;
}

int clear(PyObject* self) {
    if (PyObject** dict = dict_slot(self)) Py_CLEAR(*dict);
    return 0;
}

PyType_Slot slots[] = {
    {Py_tp_traverse, reinterpret_cast<void*>(&traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(&clear)},
    {0, nullptr},
};

}  // namespace

PyType_Slot* batch_encoding_type_slots() { return slots; }

}  // namespace vantrel
