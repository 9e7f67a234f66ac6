#pragma once
// The current layout of a hypergraph engine, whose relation table grows through
// update_relations. An encode takes the layout once, at its start, and works from that
// immutable snapshot; an update builds a new layout and swaps it in under a small mutex, so an
// encode running on another thread never sees the table change under it.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "vantrel/semantic/hetero_layout.hpp"

namespace vantrel {

class HeteroRelationTable {
public:
    explicit HeteroRelationTable(std::shared_ptr<const HeteroLayout> layout);

    std::shared_ptr<const HeteroLayout> current() const;
    // The relation arities of the current layout; the reference is valid until the next update.
    const std::map<std::string, std::int32_t>& arities() const;
    // Merges `relations` into the vocabulary (see merge_relations); a refused map changes
    // nothing.
    void update(const std::map<std::string, std::int32_t>& relations);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const HeteroLayout> layout_;
};

}  // namespace vantrel
