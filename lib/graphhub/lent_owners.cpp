/*
 * Keeps a count of holds per owner pointer in a process-wide map behind one mutex: hold adds one,
 * drop subtracts one and erases the entry at zero, and held returns zero for an absent owner. A
 * drop without a matching hold does nothing.
 */
#include "vantrel/lent_owners.hpp"

#include <mutex>

#include <absl/container/flat_hash_map.h>

namespace vantrel::lent_owners {
namespace {

struct Registry {
    std::mutex mutex;
    absl::flat_hash_map<const void*, std::size_t> counts;
};

Registry& registry() {
    // Never destroyed: exports may still be released while the process exits.
    static Registry* instance = new Registry;
    return *instance;
}

}  // namespace

void hold(const void* owner) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    ++r.counts[owner];
}

void drop(const void* owner) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.counts.find(owner);
    if (it == r.counts.end()) return;
    if (--it->second == 0) r.counts.erase(it);
}

std::size_t held(const void* owner) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.counts.find(owner);
    return it == r.counts.end() ? 0 : it->second;
}

}  // namespace vantrel::lent_owners
