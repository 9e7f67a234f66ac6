#pragma once
// Helpers of the sources that read Tyr objects (they include Tyr's full headers): turning
// Tyr's indices into the snapshot's positions.

#include <cstdint>
#include <stdexcept>
#include <vector>

#include <yggdrasil/core/types.hpp>

#include "vantrel/tasklink/task_snapshot.hpp"

namespace vantrel::pytyr {

// Position recorded for Tyr's index `index` in `table`, or -1 if there is none.
template <typename Tag>
std::int64_t position_of(const std::vector<std::int64_t>& table, ygg::Index<Tag> index) {
    const auto value = static_cast<std::size_t>(index.get_value());
    return value < table.size() ? table[value] : -1;
}

// Records that Tyr's index `index` sits at `position`.
template <typename Tag>
void record_position(std::vector<std::int64_t>& table, ygg::Index<Tag> index, std::int64_t position) {
    const auto value = static_cast<std::size_t>(index.get_value());
    if (value >= table.size()) table.resize(value + 1, -1);
    table[value] = position;
}

// Appends a ground atom of the task. Its predicate and objects have positions unless Tyr
// and the snapshot disagree, which no caller input can cause.
template <typename AtomView>
void add_ground_atom(const std::vector<std::int64_t>& predicates, const std::vector<std::int64_t>& objects,
                     const AtomView& atom, GroundTuples& out) {
    const std::int64_t predicate = position_of(predicates, atom.get_predicate().get_index());
    if (predicate < 0) throw std::logic_error("Tyr atom with a predicate its task does not list");
    out.add_tuple(predicate);
    for (const auto object : atom.get_objects()) {
        const std::int64_t position = position_of(objects, object.get_index());
        if (position < 0) throw std::logic_error("Tyr atom with an object its task does not list");
        out.add_object(position);
    }
}

}  // namespace vantrel::pytyr
