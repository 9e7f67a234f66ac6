#pragma once
// Hands float32 and int64 vectors to PyTorch without copying, as "dltensor" capsules.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <Python.h>
#include <dlpack/dlpack.h>
#include <nanobind/nanobind.h>

namespace vantrel::dlpack_utils {

namespace nb = nanobind;

template <class T>
struct VectorDlpackRecord {
    std::vector<T>* vector = nullptr;
    PyObject* owner = nullptr;  // strong reference, lent flavour only
    bool owns = false;
    DLManagedTensor tensor{};
    std::int64_t shape[2] = {0, 0};
};

template <class T>
void vector_dlpack_managed_deleter(DLManagedTensor* tensor);
void dlpack_capsule_destructor(PyObject* capsule);

template <class T>
nb::object make_vector_dlpack_capsule(VectorDlpackRecord<T>* record, int ndim, std::size_t rows, std::size_t cols);

// Owned flavour: the argument is moved into the capsule and left empty.
template <class T>
nb::object vector_to_dlpack_1d(std::vector<T>&& values);
template <class T>
nb::object vector_to_dlpack_2d(std::vector<T>&& values, std::size_t rows, std::size_t cols);
nb::object copy_vector_to_dlpack_1d(const std::vector<std::int64_t>& values);

// Lent flavour: the vector stays where it is and the capsule keeps `owner` alive.
template <class T>
nb::object lend_vector_to_dlpack_1d(const std::vector<T>& values, nb::handle owner);
template <class T>
nb::object lend_vector_to_dlpack_2d(const std::vector<T>& values, std::size_t rows, std::size_t cols,
                                    nb::handle owner);

// Tensor rule: a capsule still named "dltensor" goes through torch.utils.dlpack.from_dlpack,
// anything else through vantrel::py::to_torch_tensor_impl.
nb::object capsule_to_tensor(nb::handle obj);

}  // namespace vantrel::dlpack_utils
