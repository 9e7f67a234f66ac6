#pragma once
// Python views into the vector members of Semantic records, safe across replacement.
//
// Reading a vector member gives new Python objects that refer to the stored elements. When a
// setter replaces the member while such views exist, the old vector (whose buffer a move
// keeps in place) is handed to the member's storage token, which every view keeps alive; the
// buffer is freed with the last view. Without views the old vector is freed at once, so
// reusing one input object per state does not accumulate memory.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <nanobind/nanobind.h>

namespace vantrel {

namespace nb = nanobind;

// A vector member of a record, together with the record's address, names one storage.
enum class RecordMember : std::uint8_t { state_facts, goals, actions, subgoal_layers, history, literals, state };

struct RetiredStorage {
    virtual ~RetiredStorage() = default;
};

template <class V>
struct RetiredValue final : RetiredStorage {
    explicit RetiredValue(V&& v) : value(std::move(v)) {}
    V value;
};

// The live storage token of (record, member), made on first use; it keeps `owner`, the Python
// object whose native record holds the member, alive.
nb::object member_storage_token(nb::handle owner, const void* record, RecordMember member);
bool member_has_views(const void* record, RecordMember member);
// Gives the storage to the live token of (record, member); the next views get a new token.
void hand_over_member_storage(const void* record, RecordMember member, std::unique_ptr<RetiredStorage> storage);
// Retired storages that views still hold.
std::size_t retired_member_storage_count();

// Called by a setter right before it assigns the new value to `member_value`.
template <class V>
void retire_member(const void* record, RecordMember member, V& member_value) {
    if (member_has_views(record, member))
        hand_over_member_storage(record, member, std::make_unique<RetiredValue<V>>(std::move(member_value)));
}

// A new list of views of `items`, each keeping the member's token alive.
template <class T>
nb::list element_views(const std::vector<T>& items, nb::handle token) {
    nb::list out;
    for (const T& item : items) {
        nb::object view = nb::cast(const_cast<T*>(&item), nb::rv_policy::reference);
        nb::detail::keep_alive(view.ptr(), token.ptr());
        out.append(view);
    }
    return out;
}

template <class T>
nb::list member_views(nb::handle owner, const void* record, RecordMember member, const std::vector<T>& items) {
    if (items.empty()) return nb::list();
    return element_views(items, member_storage_token(owner, record, member));
}

}  // namespace vantrel
