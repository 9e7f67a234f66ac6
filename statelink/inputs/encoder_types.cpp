/*
 * Gives the parsers the package's vantrel.encoders.types module, its BatchParam class and its
 * three adapter resolvers. Each is kept in its own static cell through py::cached. Attribute
 * lookups go through the cached module, so the import runs at most once after it succeeds.
 */
#include "encoder_types.hpp"

#include <atomic>

#include "vantrel/python_cache.hpp"

namespace vantrel::batch_input {

namespace {

nb::handle attribute_of_encoder_types(std::atomic<PyObject*>& cell, const char* name) {
    return py::cached(cell, [name] { return nb::getattr(encoder_types_module(), name); });
}

// A resolver that returns None found no adapter; any other return counts as found. An exception
// from the resolver propagates.
bool resolves_adapter(nb::handle resolver, nb::handle obj) { return !resolver(obj).is_none(); }

}  // namespace

nb::handle encoder_types_module() {
    static std::atomic<PyObject*> cell{nullptr};
    return py::cached(cell, [] { return nb::module_::import_("vantrel.encoders.types"); });
}

nb::handle batch_param_class() {
    static std::atomic<PyObject*> cell{nullptr};
    return attribute_of_encoder_types(cell, "BatchParam");
}

nb::handle state_adapter_resolver() {
    static std::atomic<PyObject*> cell{nullptr};
    return attribute_of_encoder_types(cell, "_resolve_state_adapter");
}

nb::handle literal_adapter_resolver() {
    static std::atomic<PyObject*> cell{nullptr};
    return attribute_of_encoder_types(cell, "_resolve_literal_adapter");
}

nb::handle action_adapter_resolver() {
    static std::atomic<PyObject*> cell{nullptr};
    return attribute_of_encoder_types(cell, "_resolve_action_adapter");
}

bool is_batch_param(nb::handle obj) {
    // Compares type objects by identity, with no isinstance call.
    return reinterpret_cast<PyObject*>(Py_TYPE(obj.ptr())) == batch_param_class().ptr();
}

bool is_state_adapter(nb::handle obj) { return resolves_adapter(state_adapter_resolver(), obj); }
bool is_literal_adapter(nb::handle obj) { return resolves_adapter(literal_adapter_resolver(), obj); }
bool is_action_adapter(nb::handle obj) { return resolves_adapter(action_adapter_resolver(), obj); }

}  // namespace vantrel::batch_input
