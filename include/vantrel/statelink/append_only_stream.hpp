#pragma once
// What the append-only stream encoders share: one persistent builder that every appended step
// is written into, and the number of the next graph. Steps run in the two phases of the
// mutable stream encoders (stream_encoder_base.hpp), with the same busy flag.
//
// A step the engine refuses leaves the builder unchanged (the Semantic engines check
// everything before they write). Should a step fail after writing began (memory exhaustion),
// the stream encoder drops its open batch, resets itself and says so in the error: the next
// flush must not hand out a half-written graph as a good one.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "vantrel/batch_builder.hpp"
#include "vantrel/statelink/busy_flag.hpp"
#include "vantrel/statelink/stream_steps.hpp"

namespace vantrel {

template <class Derived>
class AppendOnlyStreamBase {
public:
    // Held by every call; the two phases of a step hold one across both.
    class Busy : public BusyFlag::Hold {
    public:
        explicit Busy(const AppendOnlyStreamBase& stream) : BusyFlag::Hold(stream.busy_, Derived::kClassName) {}
    };

    AppendOnlyStreamBase() { builder_.set_graph_kind(Derived::kGraphKind); }
    AppendOnlyStreamBase(const AppendOnlyStreamBase&) = delete;
    AppendOnlyStreamBase& operator=(const AppendOnlyStreamBase&) = delete;

    // The number of the step's graph in the batch.
    template <class Prepared>
    std::int64_t append_prepared(const Prepared& prepared) {
        try {
            static_cast<const Derived&>(*this).encode_prepared(prepared, builder_);
        } catch (const std::invalid_argument&) {
            throw;  // refused before anything was written
        } catch (const std::exception& e) {
            clear();
            throw std::runtime_error(std::string(Derived::kClassName) + ": a step failed after writing began (" +
                                     e.what() + "); the stream encoder dropped its batch and was reset");
        }
        builder_.next_graph();
        return graph_count_++;
    }

    // For C++ callers: both phases in one call.
    std::int64_t append(const StateStepInput& step) {
        Busy busy(*this);
        return append_prepared(static_cast<const Derived&>(*this).prepare(step));
    }

    void reset() {
        Busy busy(*this);
        clear();
    }

    [[nodiscard]] std::int64_t graph_count() const noexcept { return graph_count_; }

protected:
    // An empty builder of the family's kind, and numbers from 0 again.
    void clear() {
        builder_ = BatchBuilder();
        builder_.set_graph_kind(Derived::kGraphKind);
        graph_count_ = 0;
    }

    BatchBuilder builder_;
    std::int64_t graph_count_ = 0;

private:
    BusyFlag busy_;
};

}  // namespace vantrel
