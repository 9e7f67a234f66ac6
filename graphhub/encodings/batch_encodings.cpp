// batch_encodings: single-graph encodings joined natively by a builder, then their Python
// attributes collated and set on the result.

#include <exception>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "collate_spec.hpp"
#include "python_collation.hpp"
#include "vantrel/batch_encoding_checks.hpp"
#include "vantrel/native_instance.hpp"
#include "vantrel/python_access.hpp"
#include "vantrel/schema_fingerprint.hpp"

namespace vantrel {

namespace {

constexpr const char* kNotAnEncoding = "batch_encodings expects BatchEncoding inputs";

// Runs `step`; any exception it raises becomes ValueError(prefix + its text).
template <class Step>
auto wrapped(const char* prefix, Step&& step) {
    try {
        return step();
    } catch (const std::exception& e) {
        throw std::invalid_argument(std::string(prefix) + e.what());
    }
}

// Which inputs the field check runs on: all, or only the first when fast_path is set and
// every fingerprint equals the first (the comparison stops at the first difference).
std::size_t inputs_to_validate(const std::vector<const BatchEncodingRecord*>& records, bool fast_path) {
    if (!fast_path) return records.size();
    const std::uint64_t first = schema_fingerprint(*records[0]);
    for (std::size_t i = 1; i < records.size(); ++i)
        if (schema_fingerprint(*records[i]) != first) return records.size();
    return 1;
}

BatchEncodingRecord join_records(const std::vector<const BatchEncodingRecord*>& records, bool fast_path) {
    // Before the builder reserves room for all inputs from their sizes.
    for (const BatchEncodingRecord* record : records)
        if (record->num_graphs != 1) throw std::invalid_argument("batch_encodings expects inputs with num_graphs == 1");
    const std::size_t validated = inputs_to_validate(records, fast_path);
    BatchBuilder builder;
    builder.set_graph_kind(records[0]->graph_kind);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const BatchEncodingRecord& record = *records[i];
        // The builder runs its own size and order checks on every input, so a record skipped
        // here can still not make it read out of bounds.
        if (i < validated) validate_batch_encoding_graph_fields(record, "batch_encodings input validation");
        builder.append_batch_encoding(record);
        if (i == 0) builder.reserve_appends(std::span(records).subspan(1));
    }
    return builder.build_and_reset();
}

PythonFieldSpecMap prepare_python_collation(nb::handle items, nb::handle collate_spec, PythonCollationInputs& inputs) {
    PythonFieldSpecMap specs;
    if (!collate_spec.is_none()) {
        if (!PyDict_Check(collate_spec.ptr())) throw std::invalid_argument("collate_spec must be a dict when provided");
        specs = python_field_specs_from_dict(collate_spec);
    }
    for (nb::handle item : items) inputs.dicts.push_back(instance_attribute_dict(item));
    return specs;
}

}  // namespace

nb::object collate_batch_encodings(nb::handle encodings, nb::handle collate_spec, bool fast_path) {
    const Py_ssize_t size = PySequence_Size(encodings.ptr());
    if (size < 0) throw nb::python_error();
    if (size == 0) return nb::cast(BatchEncodingRecord{});

    // The items are held for the whole call: their records are read by pointer.
    nb::object items = nb::steal(PySequence_Tuple(encodings.ptr()));
    if (!items.is_valid()) throw nb::python_error();
    PythonCollationInputs inputs;
    for (nb::handle item : items) inputs.records.push_back(&native_instance<BatchEncodingRecord>(item, kNotAnEncoding));

    BatchEncodingRecord joined = join_records(inputs.records, fast_path);

    const PythonFieldSpecMap specs = wrapped("batch_encodings collate_spec preparation failed: ",
                                             [&] { return prepare_python_collation(items, collate_spec, inputs); });
    const KeySet native_keys = batch_encoding_native_field_keys(joined);
    for (const auto& [name, spec] : specs) check_collate_spec_entry(name, spec, native_keys.contains(name), native_keys);
    const std::vector<std::string> defaults = default_collation_keys(inputs.dicts, specs);
    for (const std::string& name : defaults)
        if (native_keys.contains(name))
            throw std::invalid_argument(fmt::format("Default collation key '{}' collides with a native field key", name));

    nb::object result = nb::cast(std::move(joined));
    if (specs.empty() && defaults.empty()) return result;

    wrapped("batch_encodings python collation failed: ", [&] {
        nb::dict collected;
        for (const auto& [name, spec] : specs) collate_specified_attribute(name, spec, inputs, collected);
        for (auto [name, value] : collate_default_attributes(defaults, inputs.dicts)) collected[name] = value;
        for (auto [name, value] : collected) py::set_python_attribute(result, nb::borrow<nb::str>(name), value);
    });
    if (!specs.empty())
        wrapped("batch_encodings collate_spec registration failed: ",
                [&] { set_batch_encoding_collate_spec(result, python_field_specs_to_dict(specs)); });
    return result;
}

}  // namespace vantrel
