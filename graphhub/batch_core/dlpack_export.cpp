// DLPack export of native vectors. A record either owns a vector moved into it or lends a
// vector living inside a native object, keeping that object's Python owner alive. A lent
// buffer is counted in the registry of lent buffers, so that replacing the vector while the
// tensor lives keeps the buffer instead of freeing it.

#include "vantrel/dlpack_export.hpp"

#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include "vantrel/buffer_stock.hpp"
#include "vantrel/lent_buffers.hpp"
#include "vantrel/lent_owners.hpp"
#include "vantrel/python_access.hpp"

namespace vantrel::dlpack_utils {

namespace {

constexpr const char* kCapsuleName = "dltensor";

template <class T>
constexpr DLDataType dl_dtype() {
    if constexpr (std::is_same_v<T, float>) {
        return DLDataType{static_cast<std::uint8_t>(kDLFloat), 32, 1};
    } else {
        static_assert(std::is_same_v<T, std::int64_t>);
        return DLDataType{static_cast<std::uint8_t>(kDLInt), 64, 1};
    }
}

bool interpreter_finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#else
    return _Py_IsFinalizing() != 0;
#endif
}

PyThreadState* current_thread_state() {
#if PY_VERSION_HEX >= 0x030D0000
    return PyThreadState_GetUnchecked();
#else
    return _PyThreadState_UncheckedGet();
#endif
}

// A thread without the interpreter lock must not ask for it once the interpreter is going
// away: PyGILState_Ensure would hang or crash there. The reference is leaked instead, and
// so is a replaced buffer the export still counts on.
void release_owner(PyObject* owner, const void* lent_data) {
    if (!Py_IsInitialized()) return;
    if (current_thread_state() == nullptr && interpreter_finalizing()) return;
    PyGILState_STATE state = PyGILState_Ensure();
    lent_buffers::release(lent_data);
    // Before the reference goes: the owner may be freed by it.
    lent_owners::drop(owner);
    Py_DECREF(owner);
    PyGILState_Release(state);
}

bool fits_int64(std::size_t n) {
    return n <= static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
}

// The vector is handed over as it is: trimming its spare capacity would copy every value, so
// the capacity stays with the tensor until the tensor dies.
template <class T>
nb::object owned_capsule(std::vector<T>&& values, int ndim, std::size_t rows, std::size_t cols) {
    auto record = std::make_unique<VectorDlpackRecord<T>>();
    record->vector = new std::vector<T>(std::move(values));
    record->owns = true;
    return make_vector_dlpack_capsule<T>(record.release(), ndim, rows, cols);
}

template <class T>
nb::object lent_capsule(const std::vector<T>& values, nb::handle owner, int ndim, std::size_t rows,
                        std::size_t cols) {
    auto record = std::make_unique<VectorDlpackRecord<T>>();
    record->vector = const_cast<std::vector<T>*>(&values);
    record->owns = false;
    // Only exports that keep an owner are counted: without one nothing guarantees that the
    // record, let alone a replaced buffer, outlives the tensor.
    if (owner.is_valid()) {
        lent_buffers::acquire(values.data());
        record->tensor.dl_tensor.data = const_cast<T*>(values.data());
        record->owner = nb::borrow(owner).release().ptr();
        lent_owners::hold(record->owner);
    }
    return make_vector_dlpack_capsule<T>(record.release(), ndim, rows, cols);
}

}  // namespace

template <class T>
void vector_dlpack_managed_deleter(DLManagedTensor* tensor) {
    if (tensor == nullptr || tensor->manager_ctx == nullptr) return;
    auto* record = static_cast<VectorDlpackRecord<T>*>(tensor->manager_ctx);
    if (record->owns && record->vector != nullptr) {
        restock(std::move(*record->vector));  // the next batch's vectors may take the buffer
        delete record->vector;
    }
    PyObject* owner = record->owner;
    const void* lent_data = record->tensor.dl_tensor.data;
    delete record;
    if (owner != nullptr) release_owner(owner, lent_data);
}

void dlpack_capsule_destructor(PyObject* capsule) {
    // A consumer that took the capsule over renamed it and now owns the record.
    const char* name = PyCapsule_GetName(capsule);
    if (name == nullptr) {
        if (PyErr_Occurred()) PyErr_Clear();
        return;
    }
    if (std::strcmp(name, kCapsuleName) != 0) return;
    auto* tensor = static_cast<DLManagedTensor*>(PyCapsule_GetPointer(capsule, kCapsuleName));
    if (tensor == nullptr) {
        PyErr_Clear();
        return;
    }
    if (tensor->deleter != nullptr) tensor->deleter(tensor);
}

template <class T>
nb::object make_vector_dlpack_capsule(VectorDlpackRecord<T>* record, int ndim, std::size_t rows, std::size_t cols) {
    // Until the capsule exists the record is ours to free on every failure path.
    auto discard = [&] { vector_dlpack_managed_deleter<T>(&record->tensor); };
    record->tensor.manager_ctx = record;
    record->tensor.deleter = &vector_dlpack_managed_deleter<T>;

    if (ndim != 1 && ndim != 2) {
        discard();
        throw std::invalid_argument("DLPack export supports 1 or 2 dimensions");
    }
    const std::size_t extent_cols = ndim == 2 ? cols : 1;
    const std::size_t available = record->vector == nullptr ? 0 : record->vector->size();
    if (!fits_int64(rows) || !fits_int64(extent_cols) ||
        (extent_cols != 0 && rows > available / extent_cols)) {
        discard();
        throw std::length_error("DLPack export shape exceeds the exported vector");
    }

    record->shape[0] = static_cast<std::int64_t>(rows);
    record->shape[1] = ndim == 2 ? static_cast<std::int64_t>(cols) : 0;

    DLTensor& dl = record->tensor.dl_tensor;
    dl.data = record->vector == nullptr ? nullptr : static_cast<void*>(record->vector->data());
    dl.device = DLDevice{kDLCPU, 0};
    dl.ndim = ndim;
    dl.dtype = dl_dtype<T>();
    dl.shape = record->shape;
    dl.strides = nullptr;
    dl.byte_offset = 0;

    PyObject* capsule = PyCapsule_New(&record->tensor, kCapsuleName, &dlpack_capsule_destructor);
    if (capsule == nullptr) {
        nb::python_error error;  // fetched before the deleter may run Python code
        discard();
        throw error;
    }
    return nb::steal(capsule);
}

template <class T>
nb::object vector_to_dlpack_1d(std::vector<T>&& values) {
    const std::size_t n = values.size();
    return owned_capsule<T>(std::move(values), 1, n, 0);
}

template <class T>
nb::object vector_to_dlpack_2d(std::vector<T>&& values, std::size_t rows, std::size_t cols) {
    return owned_capsule<T>(std::move(values), 2, rows, cols);
}

nb::object copy_vector_to_dlpack_1d(const std::vector<std::int64_t>& values) {
    std::vector<std::int64_t> copy(values.begin(), values.end());
    return vector_to_dlpack_1d<std::int64_t>(std::move(copy));
}

template <class T>
nb::object lend_vector_to_dlpack_1d(const std::vector<T>& values, nb::handle owner) {
    return lent_capsule<T>(values, owner, 1, values.size(), 0);
}

template <class T>
nb::object lend_vector_to_dlpack_2d(const std::vector<T>& values, std::size_t rows, std::size_t cols,
                                    nb::handle owner) {
    return lent_capsule<T>(values, owner, 2, rows, cols);
}

nb::object capsule_to_tensor(nb::handle obj) {
    if (PyCapsule_CheckExact(obj.ptr())) {
        const char* name = PyCapsule_GetName(obj.ptr());
        if (name == nullptr && PyErr_Occurred()) throw nb::python_error();
        if (name != nullptr && std::strcmp(name, kCapsuleName) == 0) return py::torch_utils_dlpack_from_dlpack_fn()(obj);
    }
    return py::to_torch_tensor_impl(obj.ptr());
}

#define VANTREL_INSTANTIATE_DLPACK(T)                                                                       \
    template void vector_dlpack_managed_deleter<T>(DLManagedTensor*);                                      \
    template nb::object make_vector_dlpack_capsule<T>(VectorDlpackRecord<T>*, int, std::size_t, std::size_t); \
    template nb::object vector_to_dlpack_1d<T>(std::vector<T>&&);                                          \
    template nb::object vector_to_dlpack_2d<T>(std::vector<T>&&, std::size_t, std::size_t);                \
    template nb::object lend_vector_to_dlpack_1d<T>(const std::vector<T>&, nb::handle);                    \
    template nb::object lend_vector_to_dlpack_2d<T>(const std::vector<T>&, std::size_t, std::size_t, nb::handle);

VANTREL_INSTANTIATE_DLPACK(float)
VANTREL_INSTANTIATE_DLPACK(std::int64_t)

#undef VANTREL_INSTANTIATE_DLPACK

}  // namespace vantrel::dlpack_utils
