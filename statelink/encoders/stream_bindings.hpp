#pragma once
// What the stream-encoder bindings share: the two-phase append and update, which read the
// step's Mimir objects with the interpreter lock and encode and store without it, and the
// calls that run in one piece.

#include <cstdint>

#include <nanobind/nanobind.h>

#include "vantrel/batch_encoding_pyg.hpp"

namespace vantrel {

namespace nb = nanobind;

// The step is read into its record with the lock; the stream encoder stays busy while the
// record is encoded and stored without it, so no other call can change it meanwhile.
template <class Stream, class Step>
std::int64_t append_step(Stream& stream, const Step& step) {
    typename Stream::Busy busy(stream);
    const auto prepared = stream.prepare(step);
    nb::gil_scoped_release release;
    return stream.append_prepared(prepared);
}

// The id is checked before the step is read: an invalid id never reaches the engine.
template <class Stream, class Step>
void update_step(Stream& stream, std::int64_t id, const Step& step) {
    typename Stream::Busy busy(stream);
    stream.check_update(id);
    const auto prepared = stream.prepare(step);
    nb::gil_scoped_release release;
    stream.update_prepared(id, prepared);
}

// The batch of a flush as PyTorch Geometric objects: always batched, also for one graph.
template <class Stream>
nb::object flush_pyg(Stream& stream) {
    // The flushed batch is nobody else's: its tensors take it over rather than a copy.
    return batch_encoding_as_pyg(stream.flush(), true);
}

// remove, set_reuse_removed, flush, flush_pyg and reset of a mutable stream encoder.
template <class Stream>
void def_mutable_stream_calls(nb::class_<Stream>& cls) {
    cls.def("remove", &Stream::remove, nb::arg("id"));
    cls.def("set_reuse_removed", &Stream::set_reuse_removed, nb::arg("value"));
    cls.def("flush", [](const Stream& s) { return s.flush(); });
    cls.def("flush_pyg", [](const Stream& s) { return flush_pyg(s); });
    cls.def("reset", &Stream::reset);
}

// flush, flush_pyg and reset of an append-only stream encoder.
template <class Stream>
void def_append_only_stream_calls(nb::class_<Stream>& cls) {
    cls.def("flush", [](Stream& s) { return s.flush(); });
    cls.def("flush_pyg", [](Stream& s) { return flush_pyg(s); });
    cls.def("reset", &Stream::reset);
}

// The constructor from the engine alone, by position; the stream encoder keeps the engine's
// Python object alive for as long as it lives.
template <class Stream, class Engine>
void def_stream_init(nb::class_<Stream>& cls) {
    cls.def(
        "__init__", [](Stream* self, const Engine& engine) { new (self) Stream(&engine); }, nb::keep_alive<1, 2>());
}

}  // namespace vantrel
