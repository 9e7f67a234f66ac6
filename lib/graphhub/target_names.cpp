/*
 * Collects target names into the "target_names" graph attribute, either for a builder or for a
 * finished encoding from its own name list and its name sources. The attribute is created on the
 * first non-empty append and extended afterwards. It must hold a string vector, otherwise the
 * caller's type error is thrown.
 */
#include <iterator>
#include <stdexcept>
#include <variant>

#include "vantrel/batch_builder.hpp"

namespace vantrel {

TargetNameSource::~TargetNameSource() = default;

std::vector<std::string> target_names_of(const std::vector<std::shared_ptr<TargetNameSource>>& sources) {
    std::vector<std::string> out;
    for (const auto& source : sources) {
        // Null sources are skipped rather than dereferenced.
        if (!source) continue;
        std::vector<std::string> names = source->target_names();
        out.insert(out.end(), std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
    }
    return out;
}

void append_target_names(GraphAttrMap& attrs, const std::vector<std::string>& names, const char* type_error) {
    // An empty list leaves the map untouched, so no empty attribute is created.
    if (names.empty()) return;
    auto it = attrs.find("target_names");
    if (it == attrs.end()) {
        attrs.emplace("target_names", GraphAttrValue{names});
        return;
    }
    auto* existing = std::get_if<std::vector<std::string>>(&it.value());
    if (existing == nullptr) throw std::invalid_argument(type_error);
    existing->insert(existing->end(), names.begin(), names.end());
}

void merge_builder_target_names(BatchBuilder& builder, const std::vector<std::string>& names) {
    append_target_names(builder.graph_attrs, names, "Graph attr 'target_names' must be a string vector");
}

void materialize_target_names(BatchBuilder::BatchEncoding& encoding) {
    static constexpr const char* kTypeError = "BatchEncoding target_names graph attr must be a string vector";
    append_target_names(encoding.graph_attrs, encoding.target_names, kTypeError);
    // Cleared only after the append has succeeded: if it throws, the names stay in the encoding.
    encoding.target_names.clear();
    if (encoding.target_name_sources.empty()) return;
    append_target_names(encoding.graph_attrs, target_names_of(encoding.target_name_sources), kTypeError);
    // With both lists emptied, a second call adds nothing more.
    encoding.target_name_sources.clear();
}

}  // namespace vantrel
