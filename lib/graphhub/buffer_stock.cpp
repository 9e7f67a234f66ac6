#include "vantrel/buffer_stock.hpp"

#include <atomic>
#include <mutex>
#include <type_traits>

#if defined(__linux__)
#include <pthread.h>
#include <sys/mman.h>
#endif

namespace vantrel {
namespace {

constexpr std::size_t kMinBytes = std::size_t{1} << 20;
constexpr std::size_t kMaxBytes = std::size_t{64} << 20;
constexpr std::size_t kStockBytes = std::size_t{128} << 20;
constexpr std::size_t kMaxBuffers = kStockBytes / kMinBytes;

struct Stock {
    Stock() {
        floats.reserve(kMaxBuffers);
        ints.reserve(kMaxBuffers);
    }
    std::mutex mutex;
    std::vector<std::vector<float>> floats;
    std::vector<std::vector<std::int64_t>> ints;
    std::size_t bytes = 0;

    template <class T>
    std::vector<std::vector<T>>& of() {
        if constexpr (std::is_same_v<T, float>) {
            return floats;
        } else {
            return ints;
        }
    }
};

std::atomic<Stock*> g_stock{nullptr};

// Never destroyed: tensors may die during interpreter shutdown, after static destructors ran.
// A forked child starts with a stock of its own, since the parent's lock may be held by a
// thread that does not exist in the child.
Stock& stock() {
    Stock* s = g_stock.load(std::memory_order_acquire);
    if (s != nullptr) return *s;
    static std::once_flag once;
    std::call_once(once, [] {
        g_stock.store(new Stock, std::memory_order_release);
#if defined(__linux__)
        pthread_atfork(nullptr, nullptr, [] { g_stock.store(new Stock, std::memory_order_release); });
#endif
    });
    return *g_stock.load(std::memory_order_acquire);
}

bool stockable(std::size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
    (void)bytes;
    return false;
#else
    return bytes >= kMinBytes && bytes <= kMaxBytes;
#endif
}

// Memory of several megabytes, reserved and not yet written, is asked for in huge pages: a few
// hundred faults per gigabyte instead of a quarter million. Only a hint; kernels without
// transparent huge pages refuse it, and that is fine.
void advise_fresh_memory(void* data, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    if (bytes < 2 * kHugePage) return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHugePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace

template <class T>
std::vector<T> stocked_vector(std::size_t capacity) {
    // A capacity from a declared size may be beyond any buffer: compared before it is scaled.
    if (capacity <= kMaxBytes / sizeof(T) && stockable(capacity * sizeof(T))) {
        Stock& s = stock();
        std::lock_guard<std::mutex> lock(s.mutex);
        auto& buffers = s.of<T>();
        // The smallest buffer that fits, and none more than twice as large as asked for.
        std::size_t best = buffers.size();
        for (std::size_t i = 0; i < buffers.size(); ++i) {
            const std::size_t have = buffers[i].capacity();
            if (have >= capacity && have <= 2 * capacity && (best == buffers.size() || have < buffers[best].capacity()))
                best = i;
        }
        if (best != buffers.size()) {
            std::vector<T> taken = std::move(buffers[best]);
            buffers[best].swap(buffers.back());
            buffers.pop_back();
            s.bytes -= taken.capacity() * sizeof(T);
            return taken;
        }
    }
    std::vector<T> fresh;
    fresh.reserve(capacity);
    advise_fresh_memory(fresh.data(), fresh.capacity() * sizeof(T));
    return fresh;
}

template <class T>
void restock(std::vector<T>&& values) noexcept {
    const std::size_t bytes = values.capacity() * sizeof(T);
    if (!stockable(bytes)) return;
    Stock& s = stock();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto& buffers = s.of<T>();
    if (s.bytes + bytes > kStockBytes || buffers.size() == buffers.capacity()) return;
    values.clear();
    buffers.push_back(std::move(values));  // within the reserved capacity: no allocation
    s.bytes += bytes;
}

template std::vector<float> stocked_vector<float>(std::size_t);
template std::vector<std::int64_t> stocked_vector<std::int64_t>(std::size_t);
template void restock<float>(std::vector<float>&&) noexcept;
template void restock<std::int64_t>(std::vector<std::int64_t>&&) noexcept;

}  // namespace vantrel
