#pragma once
// The encode methods of every engine over single states: `encode(input)` returns a new
// BatchEncoding, `encode(input, builder)` writes into the caller's builder and returns None,
// `encode_batch(inputs)` copies the inputs into a native vector and returns one BatchEncoding.

#include <vector>

#include <nanobind/nanobind.h>
#include <nanobind/stl/vector.h>

#include "vantrel/batch_builder.hpp"
#include "vantrel/semantic/records.hpp"

namespace vantrel {

namespace nb = nanobind;

template <class Engine>
void def_state_encoding_methods(nb::class_<Engine>& cls) {
    cls.def(
        "encode", [](const Engine& e, const SemanticFlatRelationInput& input) { return e.encode(input); },
        nb::arg("input"));
    cls.def(
        "encode",
        [](const Engine& e, const SemanticFlatRelationInput& input, BatchBuilder& builder) { e.encode(input, builder); },
        nb::arg("input"), nb::arg("builder"));
}

template <class Engine>
void def_encode_batch_method(nb::class_<Engine>& cls) {
    cls.def(
        "encode_batch",
        [](const Engine& e, const std::vector<SemanticFlatRelationInput>& inputs) { return e.encode_batch(inputs); },
        nb::arg("inputs"));
}

}  // namespace vantrel
