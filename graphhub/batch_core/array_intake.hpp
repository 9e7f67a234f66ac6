#pragma once
// Array arguments of the builder's writers. NumPy arrays, and anything else that exports the
// buffer protocol, are read through it; objects without it (torch tensors) through DLPack.
// The library receives one C-contiguous block of T in CPU memory: the array's own memory when
// it already has that layout and element type, a converted copy otherwise.
//
// Index arrays (T = int64) take integer elements only, and only when every value fits int64;
// feature arrays (T = float) take integer, floating and bool elements, converted to float32.
// Anything else is refused, which the binding layer reports as its TypeError.

#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

namespace vantrel {

namespace nb = nanobind;

template <class T>
class ArrayArg {
public:
    ArrayArg() = default;
    ArrayArg(const ArrayArg&) = delete;
    ArrayArg& operator=(const ArrayArg&) = delete;
    ~ArrayArg();

    // False, keeping nothing, when `src` is not an array this argument accepts.
    bool load(nb::handle src) noexcept;

    std::size_t ndim() const { return ndim_; }
    // Extent of axis 0 or 1; 1 for an axis the array does not have.
    std::size_t shape(std::size_t axis) const { return shape_[axis]; }
    std::span<const T> values() const { return {data_, size_}; }

private:
    void release() noexcept;

    Py_buffer view_{};
    bool has_view_ = false;
    nb::ndarray<nb::ro, nb::device::cpu> imported_;  // an array taken over through DLPack
    std::unique_ptr<T[]> converted_;
    const T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t ndim_ = 0;
    std::array<std::size_t, 2> shape_{1, 1};
};

extern template class ArrayArg<float>;
extern template class ArrayArg<std::int64_t>;

}  // namespace vantrel

namespace nanobind::detail {

template <class T>
struct type_caster<vantrel::ArrayArg<T>> {
    NB_TYPE_CASTER(vantrel::ArrayArg<T>, const_name("numpy.ndarray"))
    bool from_python(handle src, uint8_t, cleanup_list*) noexcept { return value.load(src); }
};

}  // namespace nanobind::detail
