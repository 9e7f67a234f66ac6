/*
 * Keeps one capsule per (record address, member) pair, so that every view of a record member
 * shares a single token that holds the record's owner alive. member_storage_token finds or makes
 * that token; destroying the capsule unregisters it and drops the owner reference.
 * hand_over_member_storage gives a token retired storage and detaches it from the table, so a
 * later request makes a fresh token while the old views keep the old storage; retired_count counts
 * such detached tokens still alive.
 */
#include "record_views.hpp"

#include <absl/container/flat_hash_map.h>

namespace vantrel {

namespace {

// PyCapsule_GetPointer checks this name when the capsule is destroyed.
constexpr const char* kTokenName = "vantrel.record_storage";

// Owned by its capsule; the capsule is what views keep alive.
struct StorageToken {
    const void* record;
    RecordMember member;
    PyObject* owner;    // strong
    PyObject* capsule;  // borrowed: the capsule owns the token
    std::unique_ptr<RetiredStorage> retired;
};

using Key = std::pair<const void*, RecordMember>;

// Only touched under the interpreter lock. Never destroyed: tokens may be collected during
// interpreter shutdown, after static destructors would have run.
absl::flat_hash_map<Key, StorageToken*>& live_tokens() {
    static auto* tokens = new absl::flat_hash_map<Key, StorageToken*>();
    return *tokens;
}

std::size_t retired_count = 0;

void destroy_token(PyObject* capsule) {
    auto* token = static_cast<StorageToken*>(PyCapsule_GetPointer(capsule, kTokenName));
    // A name mismatch sets a Python error, which is cleared because a capsule destructor cannot
    // raise.
    if (token == nullptr) {
        PyErr_Clear();
        return;
    }
    auto& tokens = live_tokens();
    // Erases only if the table still points to this token: after a hand-over, the key may hold a
    // newer token for the same record.
    if (auto it = tokens.find(Key{token->record, token->member}); it != tokens.end() && it->second == token)
        tokens.erase(it);
    if (token->retired) --retired_count;
    PyObject* owner = token->owner;
    delete token;
    // The owner is released last, after the token is gone, because dropping it may free the
    // record.
    Py_DECREF(owner);
}

}  // namespace

nb::object member_storage_token(nb::handle owner, const void* record, RecordMember member) {
    auto& tokens = live_tokens();
    // A repeated request returns the same capsule with a new reference, so all views share one
    // token.
    if (auto it = tokens.find(Key{record, member}); it != tokens.end()) return nb::borrow(it->second->capsule);
    // Until the capsule exists the token is held by unique_ptr, so a failed PyCapsule_New frees
    // it.
    auto token = std::make_unique<StorageToken>(StorageToken{record, member, owner.ptr(), nullptr, nullptr});
    PyObject* capsule = PyCapsule_New(token.get(), kTokenName, destroy_token);
    if (capsule == nullptr) throw nb::python_error();
    token->capsule = capsule;
    Py_INCREF(owner.ptr());
    tokens.emplace(Key{record, member}, token.get());
    // From here the capsule owns the token, and destroy_token deletes it.
    token.release();
    return nb::steal(capsule);
}

bool member_has_views(const void* record, RecordMember member) {
    return live_tokens().contains(Key{record, member});
}

void hand_over_member_storage(const void* record, RecordMember member, std::unique_ptr<RetiredStorage> storage) {
    auto& tokens = live_tokens();
    auto it = tokens.find(Key{record, member});
    // With no live views there is no token, and the storage is freed when the unique_ptr goes out
    // of scope.
    if (it == tokens.end()) return;
    it->second->retired = std::move(storage);
    ++retired_count;
    tokens.erase(it);
}

std::size_t retired_member_storage_count() { return retired_count; }

}  // namespace vantrel
