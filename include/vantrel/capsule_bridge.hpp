#pragma once
// The capsules that carry Semantic inputs, configurations and engines between _tasklink and
// _graphhub, which share no bound types (their binding layers differ in version and registry).
//
// A capsule carries one heap object made with `new` from a moved value and owns it until
// _graphhub takes it over (take_owned): the capsule is then renamed to `consumed_name` and
// loses its destructor, so that nothing can take or free the object again. An unconsumed
// capsule frees its object when it is collected. Configuration capsules are only read
// (borrow_owned) and keep their object.
//
// One module allocates what the other frees: both are built by one toolchain against a
// dynamic libstdc++ (one operator new and delete) and the same record headers, whose layouts
// capsule_layouts.hpp pins. A layout change bumps the ".v1" of the names below.
//
// Plain CPython C API only, so that modules of any binding layer compile this header. Every
// function runs under the interpreter lock.

#include <Python.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "vantrel/capsule_layouts.hpp"

namespace vantrel::capsule_bridge {

// Inputs (one record, or a std::vector of them), made by _tasklink.
inline constexpr char input_name[] = "vantrel.SemanticFlatRelationInput.v1";
inline constexpr char inputs_name[] = "vantrel.SemanticFlatRelationInputs.v1";
// Configurations, made by _graphhub and read by _tasklink's engine factories.
inline constexpr char config_name[] = "vantrel.FlatRelationEncoderConfig.v1";
inline constexpr char color_config_name[] = "vantrel.SemanticColorEncoderConfig.v1";
inline constexpr char hgraph_config_name[] = "vantrel.SemanticHGraphEncoderConfig.v1";
inline constexpr char successor_hgraph_config_name[] = "vantrel.SemanticSuccessorHGraphEncoderConfig.v1";
inline constexpr char horizon_hgraph_config_name[] = "vantrel.SemanticHorizonHGraphEncoderConfig.v1";
inline constexpr char flat_horizon_config_name[] = "vantrel.SemanticFlatHorizonEncoderConfig.v1";
// Engines, made by _tasklink.
inline constexpr char engine_name[] = "vantrel.SemanticFlatRelationEncoderEngine.v1";
inline constexpr char color_engine_name[] = "vantrel.SemanticColorEncoderEngine.v1";
inline constexpr char hgraph_engine_name[] = "vantrel.SemanticHGraphEncoderEngine.v1";
inline constexpr char successor_hgraph_engine_name[] = "vantrel.SemanticSuccessorHGraphEncoderEngine.v1";
inline constexpr char horizon_hgraph_engine_name[] = "vantrel.SemanticHorizonHGraphEncoderEngine.v1";
inline constexpr char flat_horizon_engine_name[] = "vantrel.SemanticFlatHorizonEncoderEngine.v1";
// The name of a capsule whose object was taken over.
inline constexpr char consumed_name[] = "vantrel.consumed.v1";

inline constexpr char invalid_capsule_message[] = "invalid or already-consumed Vantrel capsule";

// A spent capsule still holds the freed object's address: nothing may look it up under the
// spent name.
inline bool is_consumed_name(const char* name) { return name != nullptr && std::strcmp(name, consumed_name) == 0; }

// The destructor of a capsule carrying a T: frees the object under the capsule's current
// name. A spent capsule frees nothing, also if its destructor was left in place, and no
// Python error is left behind.
template <class T>
void delete_owned(PyObject* capsule) noexcept {
    const char* name = PyCapsule_GetName(capsule);
    if (name == nullptr) {
        PyErr_Clear();
        return;
    }
    if (is_consumed_name(name)) return;
    void* pointer = PyCapsule_GetPointer(capsule, name);
    if (pointer == nullptr) {
        PyErr_Clear();
        return;
    }
    delete static_cast<T*>(pointer);
}

// A new capsule named `name` owning a heap T moved from `value`; nullptr with the Python
// error set when the capsule cannot be made (the heap object is freed then). The heap
// allocation itself reports failure with std::bad_alloc. `name` must outlive the capsule.
template <class T>
    requires(!std::is_lvalue_reference_v<T>)
PyObject* make_owned_capsule(T&& value, const char* name) {
    auto owned = std::make_unique<T>(std::move(value));
    PyObject* capsule = PyCapsule_New(owned.get(), name, &delete_owned<T>);
    if (capsule != nullptr) owned.release();
    return capsule;
}

// The T a capsule named exactly `name` carries, left in the capsule; nullptr with CPython's
// capsule error (ValueError) set for an object that is no capsule or a capsule of another
// name.
template <class T>
const T* borrow_owned(PyObject* capsule, const char* name) {
    if (is_consumed_name(name)) {
        PyErr_SetString(PyExc_ValueError, invalid_capsule_message);
        return nullptr;
    }
    return static_cast<const T*>(PyCapsule_GetPointer(capsule, name));
}

// Takes the T out of a capsule named exactly `name` and spends the capsule. An object that is
// no capsule, a capsule of another name or a spent one gives std::invalid_argument
// (invalid_capsule_message) and stays as it was. The capsule is disarmed before anything is
// freed, so it stays spent whatever happens to the result.
template <class T>
T take_owned(PyObject* capsule, const char* name) {
    void* pointer = is_consumed_name(name) ? nullptr : PyCapsule_GetPointer(capsule, name);
    if (pointer == nullptr || PyCapsule_SetName(capsule, consumed_name) != 0) {
        PyErr_Clear();
        throw std::invalid_argument(invalid_capsule_message);
    }
    // Renamed first: should removing the destructor fail, the destructor still frees nothing.
    if (PyCapsule_SetDestructor(capsule, nullptr) != 0) PyErr_Clear();
    std::unique_ptr<T> owned(static_cast<T*>(pointer));
    return T(std::move(*owned));
}

// The whole road of an engine factory: reads the configuration capsule named
// `config_name`, builds Engine(context, copy of that configuration) and moves it into a new
// capsule named `engine_name`. nullptr with the Python error set when the configuration
// capsule is refused (CPython's ValueError, the capsule unchanged) or the engine capsule
// cannot be made; the engine constructor's exceptions propagate.
template <class Engine, class Config, class Context>
PyObject* make_engine_capsule(PyObject* config_capsule, const char* config_name, const Context& context,
                              const char* engine_name) {
    const Config* config = borrow_owned<Config>(config_capsule, config_name);
    if (config == nullptr) return nullptr;
    return make_owned_capsule(Engine(context, Config(*config)), engine_name);
}

}  // namespace vantrel::capsule_bridge
