#pragma once
// Groups of BatchEncoding methods, each bound by the file that holds their bodies.

#include <nanobind/nanobind.h>

#include "vantrel/batch_encoding_support.hpp"

namespace vantrel {

using BatchEncodingClass = nb::class_<BatchEncodingRecord>;

// Traversal and clearing that let the cycle collector free an encoding kept alive only by
// tensors lent from it; given to the class when it is created.
PyType_Slot* batch_encoding_type_slots();

// to(device)
void bind_batch_encoding_device(BatchEncodingClass& cls);
// __getattr__, __setattr__, keys, items
void bind_batch_encoding_attributes(BatchEncodingClass& cls);
// __repr__, __str__
void bind_batch_encoding_text(BatchEncodingClass& cls);
// save, load, dumps, loads, __getstate__, __setstate__, __reduce__, __reduce_ex__
void bind_batch_encoding_persistence(BatchEncodingClass& cls);

}  // namespace vantrel
