#pragma once
// What the mutable stream encoders share: numbered entries, each holding the one-graph
// encoding of a step, that can be appended, updated and removed and are merged into one batch
// on flush. A step is encoded exactly once; a flush only concatenates.
//
// A step runs in two phases so that its bindings can release the interpreter lock for the
// second one: `prepare` (with the lock) reads the step's Mimir objects into the engine's
// Semantic record and raises every refusal of the step's parts; `append_prepared` and
// `update_prepared` (without the lock) encode that record and store the result. Nothing of
// the second phase touches Python, Mimir or the step; a failure in either phase leaves the
// entries as they were and uses no id.
//
// While a step runs, the stream encoder is busy: every other call on it is refused with
// std::runtime_error ("<class> is busy: ..."), since it could reallocate or free the entries
// under the writer. Separate stream encoders, also over one engine, run in parallel.
//
// The derived class supplies: kClassName and kGraphKind; `prepare(step)` returning what it
// encodes; `encode_prepared(prepared, builder)`; and, for the flat families, `finish(encoding)`
// applied to every flushed batch.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "vantrel/batch_builder.hpp"
#include "vantrel/statelink/busy_flag.hpp"

namespace vantrel {

template <class Derived, class StepInput>
class StreamEncoderBase {
public:
    using Encoding = BatchBuilder::BatchEncoding;

    struct Entry {
        Encoding encoding;
        bool active = false;
    };

    // Held by every call; the two phases of a step hold one across both.
    class Busy : public BusyFlag::Hold {
    public:
        explicit Busy(const StreamEncoderBase& stream) : BusyFlag::Hold(stream.busy_, Derived::kClassName) {}
    };

    StreamEncoderBase() = default;
    StreamEncoderBase(const StreamEncoderBase&) = delete;
    StreamEncoderBase& operator=(const StreamEncoderBase&) = delete;

    // --- One call, for C++ callers. ---

    std::int64_t append(const StepInput& step) {
        Busy busy(*this);
        return append_prepared(derived().prepare(step));
    }

    void update(std::int64_t id, const StepInput& step) {
        Busy busy(*this);
        check_update(id);
        update_prepared(id, derived().prepare(step));
    }

    // --- The two phases, for the bindings; the caller holds a Busy across both. ---

    // Raises the id errors of update before anything is read or encoded.
    void check_update(std::int64_t id) const {
        if (id < 0 || id >= static_cast<std::int64_t>(entries_.size()))
            throw std::out_of_range("StreamEncoderBase::update invalid id");
        if (!entries_[static_cast<std::size_t>(id)].active)
            throw std::invalid_argument("StreamEncoderBase::update on inactive entry");
    }

    // The id of the new entry: the lowest inactive one with reuse_removed, else the next.
    template <class Prepared>
    std::int64_t append_prepared(const Prepared& prepared) {
        Encoding encoding = encode_step(prepared);
        if (reuse_removed_) {
            for (std::size_t i = 0; i < entries_.size(); ++i) {
                if (!entries_[i].active) {
                    entries_[i].encoding = std::move(encoding);
                    entries_[i].active = true;
                    return static_cast<std::int64_t>(i);
                }
            }
        }
        entries_.push_back(Entry{std::move(encoding), true});
        return static_cast<std::int64_t>(entries_.size()) - 1;
    }

    // `id` was checked by check_update in the first phase.
    template <class Prepared>
    void update_prepared(std::int64_t id, const Prepared& prepared) {
        Encoding encoding = encode_step(prepared);
        entries_[static_cast<std::size_t>(id)].encoding = std::move(encoding);
    }

    // --- Calls that run in one piece. ---

    void remove(std::int64_t id) {
        Busy busy(*this);
        if (id < 0 || id >= static_cast<std::int64_t>(entries_.size()))
            throw std::out_of_range("StreamEncoderBase::remove invalid id");
        Entry& entry = entries_[static_cast<std::size_t>(id)];
        entry.active = false;
        // Releases the encoding's memory now; the slot stays, so no other id moves.
        entry.encoding = Encoding{};
    }

    void set_reuse_removed(bool value) {
        Busy busy(*this);
        reuse_removed_ = value;
    }

    // The active entries in ascending id order, merged into one batch; the entries stay.
    Encoding flush() const {
        Busy busy(*this);
        derived().check_flush();
        std::vector<const Encoding*> active;
        active.reserve(entries_.size());
        for (const Entry& entry : entries_)
            if (entry.active) active.push_back(&entry.encoding);
        BatchBuilder builder;
        builder.set_graph_kind(Derived::kGraphKind);
        builder.reserve_appends(active);
        for (const Encoding* encoding : active) builder.append_batch_encoding(*encoding);
        Encoding out = builder.build_and_reset();
        derived().finish(out);
        return out;
    }

    void reset() {
        Busy busy(*this);
        // From the last entry to the first.
        while (!entries_.empty()) entries_.pop_back();
    }

    [[nodiscard]] bool reuse_removed() const noexcept { return reuse_removed_; }
    [[nodiscard]] const std::vector<Entry>& entries() const noexcept { return entries_; }

protected:
    // Hooks with nothing to do for most families.
    void check_flush() const {}
    void finish(Encoding&) const {}

private:
    const Derived& derived() const { return static_cast<const Derived&>(*this); }
    Derived& derived() { return static_cast<Derived&>(*this); }

    // A builder of the step's own: a failed step leaves nothing behind.
    template <class Prepared>
    Encoding encode_step(const Prepared& prepared) const {
        BatchBuilder builder;
        builder.set_graph_kind(Derived::kGraphKind);
        derived().encode_prepared(prepared, builder);
        builder.next_graph();
        return builder.build_and_reset();
    }

    std::vector<Entry> entries_;
    bool reuse_removed_ = false;
    BusyFlag busy_;
};

}  // namespace vantrel
