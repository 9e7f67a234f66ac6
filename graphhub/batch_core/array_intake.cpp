/*
 * Reads a Python array argument into one contiguous block of T. load opens the source through the
 * buffer protocol, or else through nanobind's DLPack import. It describes the element type as an
 * Element and the walk through memory as a Layout. accepted then filters element kinds for the
 * target type. When the element is already exactly T, aligned and row-major, data_ points straight
 * into the source, which stays held by view_ or imported_. Otherwise convert_elements walks the
 * Layout through copy_elements into a fresh array, and the source is released once the copy holds
 * every value. Every refusal goes through release, so a failed load keeps nothing.
 */
#include "array_intake.hpp"

#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

#include <nanobind/ndarray.h>

namespace vantrel {

namespace {

enum class Kind { Signed, Unsigned, Float, BFloat, Bool };

// size comes from the buffer's itemsize or the DLPack bit width, not from the format code, and
// convert_elements switches on it.
struct Element {
    Kind kind;
    std::size_t size;
};

// Where the values are and how to walk them: strides in bytes, any sign.
struct Layout {
    const char* base = nullptr;
    std::size_t ndim = 0;
    const Py_ssize_t* buffer_shape = nullptr;  // one of the two shape and stride forms is set
    const Py_ssize_t* buffer_strides = nullptr;
    const std::int64_t* dlpack_shape = nullptr;
    const std::int64_t* dlpack_strides = nullptr;  // in elements
    std::size_t itemsize = 0;

    // Reads whichever shape form load filled; load refuses a source with ndim above 0 and no
    // shape, so this is only reached with a shape present.
    std::size_t extent(std::size_t axis) const {
        return static_cast<std::size_t>(buffer_shape != nullptr ? buffer_shape[axis] : dlpack_shape[axis]);
    }
    std::ptrdiff_t stride(std::size_t axis) const {
        if (buffer_strides != nullptr) return buffer_strides[axis];
        // DLPack strides count elements, so they are scaled to bytes: a stride of 3 with 4-byte
        // items gives 12.
        if (dlpack_strides != nullptr) return static_cast<std::ptrdiff_t>(dlpack_strides[axis] * std::int64_t(itemsize));
        // A DLPack producer may leave a compact row-major array without strides.
        std::ptrdiff_t s = static_cast<std::ptrdiff_t>(itemsize);
        // The row-major stride is itemsize times every later extent: for shape (2,3,4) with 4-byte
        // items, axis 0 gets 4*4*3 = 48 and axis 1 gets 16.
        for (std::size_t a = ndim; a-- > axis + 1;) s *= static_cast<std::ptrdiff_t>(extent(a));
        return s;
    }
};

// The element of a buffer format: a single struct code, in native byte order unless it is
// one byte wide (byte order marks of multi-byte codes name the native order or are refused).
std::optional<Element> buffer_element(const Py_buffer& view) {
    // A null format means unsigned bytes under the buffer protocol.
    const char* code = view.format == nullptr ? "B" : view.format;
    bool foreign_order = false;
    if (*code == '@' || *code == '=') {
        ++code;
    } else if (*code == '<' || *code == '>' || *code == '!') {
        // '<' is little-endian, '>' and '!' are big-endian; the order is foreign only when it
        // differs from the host's.
        foreign_order = (*code == '<') != (std::endian::native == std::endian::little);
        ++code;
    }
    // Exactly one code must remain, so empty formats, repeat counts and struct formats are
    // refused.
    if (code[0] == '\0' || code[1] != '\0') return std::nullopt;
    const auto size = static_cast<std::size_t>(view.itemsize);
    // A single byte reads the same in either order, so only wider foreign-order elements are
    // refused.
    if (foreign_order && size > 1) return std::nullopt;
    switch (code[0]) {
        case 'b': case 'h': case 'i': case 'l': case 'q': case 'n':
            return Element{Kind::Signed, size};
        case 'B': case 'H': case 'I': case 'L': case 'Q': case 'N':
            return Element{Kind::Unsigned, size};
        // 'e' is IEEE half precision, which convert_elements widens through half_to_float.
        case 'e': case 'f': case 'd': case 'g':
            return Element{Kind::Float, size};
        case '?':
            return Element{Kind::Bool, size};
        default:
            return std::nullopt;
    }
}

std::optional<Element> dlpack_element(nb::dlpack::dtype dtype) {
    // Vector types (lanes above 1) and bit widths that are not whole bytes are refused.
    if (dtype.lanes != 1 || dtype.bits % 8 != 0) return std::nullopt;
    const std::size_t size = dtype.bits / 8;
    switch (static_cast<nb::dlpack::dtype_code>(dtype.code)) {
        case nb::dlpack::dtype_code::Int: return Element{Kind::Signed, size};
        case nb::dlpack::dtype_code::UInt: return Element{Kind::Unsigned, size};
        case nb::dlpack::dtype_code::Float: return Element{Kind::Float, size};
        case nb::dlpack::dtype_code::Bfloat: return Element{Kind::BFloat, size};
        case nb::dlpack::dtype_code::Bool: return Element{Kind::Bool, size};
        default: return std::nullopt;
    }
}

// Decides by kind alone whether load goes on: int64 targets take integer kinds only, float targets
// any kind; widths are left to convert_elements.
template <class T>
bool accepted(Element e) {
    if constexpr (std::is_same_v<T, std::int64_t>) {
        return e.kind == Kind::Signed || e.kind == Kind::Unsigned;
    } else {
        return true;
    }
}

// True when the source bytes can be read as T unchanged: 8-byte signed for int64, 4-byte float for
// float. 8-byte unsigned is excluded because values above the int64 maximum need a range check.
template <class T>
bool is_exact(Element e) {
    if constexpr (std::is_same_v<T, std::int64_t>) {
        return e.kind == Kind::Signed && e.size == sizeof(T);
    } else {
        return e.kind == Kind::Float && e.size == sizeof(T);
    }
}

// Checks row-major layout from the last axis outward. Every axis with extent above 1 must step by
// itemsize times the product of the later extents; extent-1 axes may have any stride. An empty
// array counts as contiguous because no element is ever read.
bool is_c_contiguous(const Layout& l) {
    std::ptrdiff_t expected = static_cast<std::ptrdiff_t>(l.itemsize);
    for (std::size_t a = l.ndim; a-- > 0;) {
        const auto n = l.extent(a);
        if (n == 0) return true;
        if (n != 1 && l.stride(a) != expected) return false;
        expected *= static_cast<std::ptrdiff_t>(n);
    }
    return true;
}

// Widens an IEEE half bit pattern to float bits: the sign moves from bit 15 to bit 31, the
// exponent is rebiased from 15 to 127, and the 10-bit mantissa shifts up 13 places.
float half_to_float(std::uint16_t h) {
    const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000u) << 16;
    std::uint32_t exponent = (h >> 10) & 0x1fu;
    std::uint32_t mantissa = h & 0x3ffu;
    std::uint32_t bits = sign;
    // An all-ones exponent is infinity or NaN; the mantissa is kept, so NaN payloads survive.
    if (exponent == 0x1f) {
        bits |= 0x7f800000u | (mantissa << 13);
    } else if (exponent != 0) {
        bits |= ((exponent + 127 - 15) << 23) | (mantissa << 13);
    } else if (mantissa != 0) {
        exponent = 127 - 15 + 1;
        while ((mantissa & 0x400u) == 0) {
            mantissa <<= 1;
            --exponent;
        }
        bits |= (exponent << 23) | ((mantissa & 0x3ffu) << 13);
    }
    return std::bit_cast<float>(bits);
}

// Copies every element, in row-major order, through `convert(source value, out slot)`, which
// returns false for a value the target cannot hold.
template <class Src, class T, class Convert>
bool copy_elements(const Layout& l, T* out, Convert convert) {
    std::size_t total = 1;
    for (std::size_t a = 0; a < l.ndim; ++a) total *= l.extent(a);
    // An empty array writes nothing and succeeds.
    if (total == 0) return true;
    // The innermost axis is walked with its own stride; a 0-d array is one element read at base.
    const std::size_t inner = l.ndim == 0 ? 1 : l.extent(l.ndim - 1);
    const std::ptrdiff_t step = l.ndim == 0 ? 0 : l.stride(l.ndim - 1);
    // Position on every axis but the last, advanced like an odometer after each row.
    std::vector<std::size_t> index(l.ndim > 1 ? l.ndim - 1 : 0, 0);
    const char* row = l.base;
    for (;;) {
        for (std::size_t i = 0; i < inner; ++i) {
            Src value;
            // memcpy reads the value without requiring the source to be aligned for Src.
            std::memcpy(&value, row + static_cast<std::ptrdiff_t>(i) * step, sizeof(Src));
            if (!convert(value, *out++)) return false;
        }
        std::size_t axis = index.size();
        while (axis > 0 && ++index[axis - 1] == l.extent(axis - 1)) index[--axis] = 0;
        if (axis == 0) return true;
        row = l.base;
        // The row start is recomputed from base on each pass, so negative strides need no special
        // case.
        for (std::size_t a = 0; a < index.size(); ++a) row += static_cast<std::ptrdiff_t>(index[a]) * l.stride(a);
    }
}

template <class T>
bool convert_elements(const Layout& l, Element e, T* out) {
    // A direct static_cast; integer-to-float conversion may round large values.
    const auto plain = [](auto v, T& o) {
        o = static_cast<T>(v);
        return true;
    };
    // Reads the same width as signed or unsigned, depending on the element kind.
    const auto integers = [&]<class S, class U>() {
        return e.kind == Kind::Signed ? copy_elements<S>(l, out, plain) : copy_elements<U>(l, out, plain);
    };
    if (e.kind == Kind::Signed || e.kind == Kind::Unsigned) {
        switch (e.size) {
            case 1: return integers.template operator()<std::int8_t, std::uint8_t>();
            case 2: return integers.template operator()<std::int16_t, std::uint16_t>();
            case 4: return integers.template operator()<std::int32_t, std::uint32_t>();
            case 8:
                if (e.kind == Kind::Signed) return copy_elements<std::int64_t>(l, out, plain);
                // Only 8-byte unsigned values can exceed int64; any above its maximum fail the
                // whole conversion.
                return copy_elements<std::uint64_t>(l, out, [](std::uint64_t v, T& o) {
                    if constexpr (std::is_same_v<T, std::int64_t>) {
                        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
                    }
                    o = static_cast<T>(v);
                    return true;
                });
            default: return false;
        }
    }
    if constexpr (std::is_same_v<T, float>) {
        // One-byte bools become 1.0 for any nonzero byte and 0.0 for zero.
        if (e.kind == Kind::Bool && e.size == 1)
            return copy_elements<std::uint8_t>(l, out, [](std::uint8_t v, float& o) {
                o = v != 0 ? 1.f : 0.f;
                return true;
            });
        if (e.kind == Kind::BFloat && e.size == 2)
            return copy_elements<std::uint16_t>(l, out, [](std::uint16_t v, float& o) {
                // bfloat16 is the upper half of a float32, so shifting left by 16 restores it
                // exactly.
                o = std::bit_cast<float>(static_cast<std::uint32_t>(v) << 16);
                return true;
            });
        if (e.kind == Kind::Float) {
            switch (e.size) {
                case 2:
                    return copy_elements<std::uint16_t>(l, out, [](std::uint16_t v, float& o) {
                        o = half_to_float(v);
                        return true;
                    });
                case 4: return copy_elements<float>(l, out, plain);
                case 8: return copy_elements<double>(l, out, plain);
                case sizeof(long double): return copy_elements<long double>(l, out, plain);
                default: return false;
            }
        }
    }
    // Every other kind and size combination is refused.
    return false;
}

}  // namespace

template <class T>
ArrayArg<T>::~ArrayArg() {
    release();
}

template <class T>
void ArrayArg<T>::release() noexcept {
    // The view must be released exactly once, so has_view_ guards the call. release returns the
    // object to its empty state and may run repeatedly.
    if (has_view_) PyBuffer_Release(&view_);
    has_view_ = false;
    imported_ = {};
    converted_.reset();
    data_ = nullptr;
    size_ = 0;
}

template <class T>
bool ArrayArg<T>::load(nb::handle src) noexcept {
    Layout layout;
    std::optional<Element> element;
    if (PyObject_CheckBuffer(src.ptr())) {
        // PyBUF_RECORDS_RO requests format, shape and strides, read-only.
        if (PyObject_GetBuffer(src.ptr(), &view_, PyBUF_RECORDS_RO) != 0) {
            // Refusal is reported only by returning false, so no Python error is left pending.
            PyErr_Clear();
            return false;
        }
        has_view_ = true;
        element = buffer_element(view_);
        layout.base = static_cast<const char*>(view_.buf);
        layout.ndim = static_cast<std::size_t>(view_.ndim);
        layout.buffer_shape = view_.shape;
        layout.buffer_strides = view_.strides;
    } else {
        // No buffer protocol (torch tensors): DLPack, as the producer lays the array out, CPU only.
        nb::detail::make_caster<nb::ndarray<nb::ro, nb::device::cpu>> caster;
        if (!caster.from_python(src, 0, nullptr)) {
            PyErr_Clear();
            return false;
        }
        // imported_ keeps the producer's array alive while data_ may point into it.
        imported_ = std::move(caster.value);
        element = dlpack_element(imported_.dtype());
        layout.base = reinterpret_cast<const char*>(imported_.data());
        layout.ndim = imported_.ndim();
        layout.dlpack_shape = imported_.shape_ptr();
        layout.dlpack_strides = imported_.stride_ptr();
    }
    // A multi-dimensional source without any shape cannot be walked.
    if (!element || !accepted<T>(*element) || (layout.ndim > 0 && layout.buffer_shape == nullptr &&
                                               layout.dlpack_shape == nullptr)) {
        release();
        return false;
    }
    layout.itemsize = element->size;
    ndim_ = layout.ndim;
    size_ = 1;
    for (std::size_t a = 0; a < ndim_; ++a) size_ *= layout.extent(a);
    // Only the first two extents are kept, and missing axes read as 1, so a 0-d array has shape
    // (1,1) and size 1.
    shape_ = {ndim_ > 0 ? layout.extent(0) : 1, ndim_ > 1 ? layout.extent(1) : 1};

    // Reading T in place through a pointer needs T's alignment; an unaligned source is copied
    // instead.
    const bool aligned = reinterpret_cast<std::uintptr_t>(layout.base) % alignof(T) == 0;
    if (is_exact<T>(*element) && aligned && is_c_contiguous(layout)) {
        data_ = reinterpret_cast<const T*>(layout.base);
        return true;
    }
    try {
        converted_.reset(new T[size_ == 0 ? 1 : size_]);
    } catch (...) {
        release();
        return false;
    }
    // Fails when, for example, a uint64 element holds 2^63 and T is int64; release then discards
    // the partial copy.
    if (!convert_elements<T>(layout, *element, converted_.get())) {
        release();
        return false;
    }
    data_ = converted_.get();
    // The copy holds everything now; the source can go.
    if (has_view_) PyBuffer_Release(&view_);
    has_view_ = false;
    imported_ = {};
    return true;
}

// The two element types the header declares as extern templates.
template class ArrayArg<float>;
template class ArrayArg<std::int64_t>;

}  // namespace vantrel
