#pragma once
// The busy flag of a stream encoder: held by the call that runs a step (across the stretch
// without the interpreter lock) and by every other call, so that a second call on the same
// stream encoder is refused instead of changing what the step is writing.

#include <atomic>
#include <stdexcept>
#include <string>

namespace vantrel {

class BusyFlag {
public:
    class Hold {
    public:
        // std::runtime_error "<owner> is busy: ..." while another call holds the flag.
        Hold(const BusyFlag& flag, const char* owner) : flag_(&flag.busy_) {
            bool expected = false;
            if (!flag_->compare_exchange_strong(expected, true, std::memory_order_acquire))
                throw std::runtime_error(std::string(owner) + " is busy: another thread is inside append or update");
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { flag_->store(false, std::memory_order_release); }

    private:
        std::atomic<bool>* flag_;
    };

private:
    mutable std::atomic<bool> busy_{false};
};

}  // namespace vantrel
