/*
 * Converts Python sequences into the action-list and history arguments of the encoder bindings.
 * Each caster reads the sequence through SequenceItems and checks every item. It stops at the
 * first item that is not a ground action, or not an (int, literals) pair. It returns false with no
 * Python error left set, so nanobind moves on to the next overload.
 */
#include "mimir_arguments.hpp"

#include <utility>

NAMESPACE_BEGIN(NB_NAMESPACE)
NAMESPACE_BEGIN(detail)

namespace {

// The items of a sequence (str and bytes refused) with what keeps them alive, or nothing:
// conversions during overload resolution fail quietly.
struct SequenceItems {
    PyObject** items = nullptr;
    size_t size = 0;
    object keep_alive;

    // seq_get may build a temporary sequence and report it in temp. Stealing it into keep_alive
    // keeps items valid for as long as this object lives.
    explicit SequenceItems(handle src) noexcept {
        PyObject* temp = nullptr;
        items = seq_get(src.ptr(), &size, &temp);
        keep_alive = steal(temp);
    }
    explicit operator bool() const noexcept { return items != nullptr; }
};

// Appends without clearing out. HistoryArgument's resize gives each pair an empty literal list to
// fill.
bool read_literals(handle src, vantrel::batch_input::GoalLiteralList& out) noexcept {
    SequenceItems literals(src);
    if (!literals) return false;
    out.reserve(literals.size);
    for (size_t i = 0; i < literals.size; ++i) {
        auto literal = vantrel::mimir_objects::ground_literal(literals.items[i]);
        if (!literal) return false;
        out.push_back(*literal);
    }
    return true;
}

bool read_history_item(handle src, vantrel::batch_input::HistoryItem& out) noexcept {
    // Only a tuple or list is taken as a pair; other sequences are refused.
    if (!PyTuple_Check(src.ptr()) && !PyList_Check(src.ptr())) return false;
    SequenceItems pair(src);
    if (!pair || pair.size != 2) return false;
    // With conversion off, only an int is accepted: a float such as 1.0 fails. Any error the
    // failed cast left behind is cleared.
    if (!try_cast<int>(handle(pair.items[0]), out.first, /*convert=*/false)) {
        PyErr_Clear();
        return false;
    }
    return read_literals(pair.items[1], out.second);
}

}  // namespace

bool type_caster<vantrel::ActionsArgument>::from_python(handle src, uint8_t, cleanup_list*) noexcept {
    value.actions.clear();
    SequenceItems actions(src);
    if (!actions) return false;
    value.actions.reserve(actions.size);
    for (size_t i = 0; i < actions.size; ++i) {
        const vantrel::GroundActionPtr action = vantrel::mimir_objects::ground_action(actions.items[i]);
        if (action == nullptr) return false;
        value.actions.push_back(action);
    }
    return true;
}

bool type_caster<vantrel::HistoryArgument>::from_python(handle src, uint8_t, cleanup_list*) noexcept {
    value.items.clear();
    SequenceItems items(src);
    if (!items) return false;
    // Items are filled by index after resizing. On failure the partly filled value is returned
    // with false and never used.
    value.items.resize(items.size);
    for (size_t i = 0; i < items.size; ++i)
        if (!read_history_item(items.items[i], value.items[i])) return false;
    return true;
}

NAMESPACE_END(detail)
NAMESPACE_END(NB_NAMESPACE)
