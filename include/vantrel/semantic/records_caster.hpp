#pragma once
// Python conversion of the records' argument lists: any sequence of ints in (str and bytes
// excepted), a new list of ints out; converted straight into the small vector.

#include <boost/container/small_vector.hpp>
#include <nanobind/nanobind.h>
#include <nanobind/stl/detail/nb_list.h>

NAMESPACE_BEGIN(NB_NAMESPACE)
NAMESPACE_BEGIN(detail)

template <typename T, std::size_t N>
struct type_caster<boost::container::small_vector<T, N>> : list_caster<boost::container::small_vector<T, N>, T> {};

NAMESPACE_END(detail)
NAMESPACE_END(NB_NAMESPACE)
