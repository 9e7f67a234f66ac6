#pragma once
// Lazily looked-up Python objects kept for the life of the process.
//
// A getter keeps its reference in an atomic cell that is constant-initialised, so no
// static-initialisation guard is ever held while an import runs: an import may release the
// interpreter lock, and a guard held across that can deadlock against another thread that
// waits for the same getter. Two threads racing on a miss both look up; one reference wins
// the compare-exchange and the other is released. The kept reference is never released, so
// nothing is decref'd after the interpreter has finalised.

#include <atomic>

#include <nanobind/nanobind.h>

namespace vantrel::py {

namespace nb = nanobind;

// Returns the cached object, looking it up with `lookup` on a miss. A failed lookup throws
// the Python error and leaves the cell empty, so a later call tries again.
template <class Lookup>
nb::handle cached(std::atomic<PyObject*>& cell, Lookup&& lookup) {
    if (PyObject* hit = cell.load(std::memory_order_acquire)) return hit;
    PyObject* fresh = nb::object(lookup()).release().ptr();
    PyObject* expected = nullptr;
    if (cell.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel, std::memory_order_acquire)) {
        return fresh;
    }
    Py_DECREF(fresh);
    return expected;
}

}  // namespace vantrel::py
