#pragma once
// A Python sequence of bound records taken by address instead of by copy, for the batch
// methods of the Semantic engines. It accepts and refuses exactly what the std::vector caster
// does (any sequence but str and bytes whose items are the record type), under the same
// signature, so a refused argument gets the same TypeError.
//
// The addresses stay valid for the whole call: the argument (or, for a sequence that is not a
// list or tuple, the tuple made from it, held here) keeps every item alive, and the Semantic
// engines never release the interpreter lock nor run Python code while they encode, so no
// item can change or go away underneath them.

#include <utility>
#include <vector>

#include <nanobind/nanobind.h>

namespace vantrel {

template <class Record>
struct RecordRefs {
    std::vector<const Record*> items;
    nanobind::object keep_alive;  // the tuple made from a sequence that is not a list or tuple
};

}  // namespace vantrel

NAMESPACE_BEGIN(NB_NAMESPACE)
NAMESPACE_BEGIN(detail)

template <class Record>
struct type_caster<vantrel::RecordRefs<Record>> {
    NB_TYPE_CASTER(vantrel::RecordRefs<Record>,
                   io_name(NB_TYPING_SEQUENCE, NB_TYPING_LIST) + const_name("[") + make_caster<Record>::Name +
                       const_name("]"))

    using Caster = make_caster<Record>;
    static_assert(is_base_caster_v<Caster>, "RecordRefs holds addresses of bound records only");

    bool from_python(handle src, uint8_t flags, cleanup_list* cleanup) noexcept {
        size_t size = 0;
        PyObject* temp = nullptr;
        PyObject** items = seq_get(src.ptr(), &size, &temp);
        value.items.clear();
        value.keep_alive = steal(temp);
        if (items == nullptr) return false;
        value.items.reserve(size);
        Caster caster;
        flags = flags_for_local_caster<const Record&>(flags);
        for (size_t i = 0; i < size; ++i) {
            if (!caster.from_python(items[i], flags, cleanup) || !caster.template can_cast<const Record&>())
                return false;
            value.items.push_back(caster.operator Record*());
        }
        return true;
    }
};

NAMESPACE_END(detail)
NAMESPACE_END(NB_NAMESPACE)
