#include "vantrel/semantic/hetero_relation_table.hpp"

#include <utility>

#include "vantrel/semantic/relation_merge.hpp"

namespace vantrel {

HeteroRelationTable::HeteroRelationTable(std::shared_ptr<const HeteroLayout> layout) : layout_(std::move(layout)) {}

std::shared_ptr<const HeteroLayout> HeteroRelationTable::current() const {
    std::lock_guard lock(mutex_);
    return layout_;
}

const std::map<std::string, std::int32_t>& HeteroRelationTable::arities() const {
    std::lock_guard lock(mutex_);
    return layout_->arities;
}

void HeteroRelationTable::update(const std::map<std::string, std::int32_t>& relations) {
    // Merged outside the lock: only the swap needs it. Two updates racing would each merge
    // into the table they started from; the lock makes the later one re-merge.
    for (;;) {
        const auto base = current();
        auto merged = merge_relations(base->vocab, relations);
        if (merged == base->vocab) return;
        auto next = make_hetero_layout(std::move(merged), base->options);
        std::lock_guard lock(mutex_);
        if (layout_ == base) {
            layout_ = std::move(next);
            return;
        }
    }
}

}  // namespace vantrel
