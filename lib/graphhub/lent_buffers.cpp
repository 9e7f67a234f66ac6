/*
 * Counts how many exports lend each buffer, keyed by its data pointer, and keeps a lent vector
 * alive after its owner gives it up. acquire and release change the count under one mutex.
 * retire_if_lent moves a still-lent vector into its registry entry and leaves the caller an empty
 * vector; the release that brings the count to zero frees it. A vector that is not lent when
 * retired stays with its caller.
 */
#include "vantrel/lent_buffers.hpp"

#include <memory>
#include <mutex>
#include <utility>
#include <variant>

#include <absl/container/flat_hash_map.h>

namespace vantrel::lent_buffers {
namespace {

struct RetiredBuffer {
    virtual ~RetiredBuffer() = default;
};

// Type-erases the moved vector, so one entry type can hold either float or int64 storage.
template <class T>
struct RetiredVector final : RetiredBuffer {
    explicit RetiredVector(std::vector<T>&& v) : values(std::move(v)) {}
    std::vector<T> values;
};

struct Entry {
    std::size_t count = 0;
    std::unique_ptr<RetiredBuffer> retired;
};

// Exports are released by torch on any thread, with or without the interpreter lock.
struct Registry {
    std::mutex mutex;
    absl::flat_hash_map<const void*, Entry> entries;
};

Registry& registry() {
    // Never destroyed: deleters may still run while the process exits.
    static Registry* instance = new Registry;
    return *instance;
}

template <class T>
void retire_vector(std::vector<T>& values) {
    const void* data = values.data();
    if (data == nullptr) return;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Only lent buffers are kept; moving a std::vector keeps its data pointer, so the entry's key
    // still matches what the export holds.
    auto it = r.entries.find(data);
    if (it == r.entries.end()) return;
    it->second.retired = std::make_unique<RetiredVector<T>>(std::move(values));
    // Leaves the caller a defined, empty vector whose storage no longer aliases the lent one.
    values = std::vector<T>();
}

}  // namespace

void acquire(const void* data) {
    if (data == nullptr) return;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    ++r.entries[data].count;
}

void release(const void* data) {
    if (data == nullptr) return;
    // Declared outside the locked block, so the retired vector is destroyed only after the mutex
    // is released.
    std::unique_ptr<RetiredBuffer> freed;
    Registry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        auto it = r.entries.find(data);
        if (it == r.entries.end()) return;
        if (--it->second.count > 0) return;
        freed = std::move(it->second.retired);
        r.entries.erase(it);
    }
}

std::size_t lent_count(const void* data) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.entries.find(data);
    return it == r.entries.end() ? 0 : it->second.count;
}

void retire_if_lent(std::vector<float>& values) { retire_vector(values); }
void retire_if_lent(std::vector<std::int64_t>& values) { retire_vector(values); }

void retire_if_lent(GraphFieldValues& values) {
    std::visit([](auto& v) { retire_vector(v); }, values);
}

void retire_if_lent(BatchBuilder::BatchEncoding& record) {
    for (auto it = record.columns.begin(); it != record.columns.end(); ++it) retire_if_lent(it.value().values);
    for (auto it = record.ptrs.begin(); it != record.ptrs.end(); ++it) retire_if_lent(it.value());
    for (auto it = record.graph_fields.begin(); it != record.graph_fields.end(); ++it) {
        retire_if_lent(it.value().values);
        retire_if_lent(it.value().ptr);
    }
}

}  // namespace vantrel::lent_buffers
