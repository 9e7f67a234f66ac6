#pragma once
// What the horizon and successor engines of Mimir states share: each is a HGraphEncoderEngine
// of the hypergraph options of its configuration (the hypergraph stream encoders take one), and
// holds its own configuration and the Semantic engine of its family, which it runs on the
// translator of that hypergraph part. The one relation dictionary of the hierarchy shows the
// family's table, and update_relations merges into it: the family's relations (with a state
// slot or a successor suffix) are no hypergraph engine's to hold.

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "vantrel/statelink/config_conversion.hpp"
#include "vantrel/statelink/hgraph_engine.hpp"

namespace vantrel {

template <class FamilyConfig, class SemanticEngine>
class HGraphFamilyEngine : public HGraphEncoderEngine {
public:
    using Config = FamilyConfig;

    [[nodiscard]] const Config& get_config() const noexcept { return config_; }
    [[nodiscard]] Config& mutable_config() noexcept { return config_; }

protected:
    // The hypergraph part refuses a bad max_goal_level first, once, with the family's name.
    HGraphFamilyEngine(const mimir::formalism::DomainImpl& domain, Config config, const char* engine_name)
        : HGraphEncoderEngine(domain, hgraph_part(config), engine_name),
          config_(std::move(config)),
          engine_(translator().context(), to_semantic(config_), engine_name) {
        set_relation_dict(engine_.get_relation_arities());
    }
    HGraphFamilyEngine(HGraphFamilyEngine&&) noexcept = default;
    HGraphFamilyEngine& operator=(HGraphFamilyEngine&&) noexcept = default;
    ~HGraphFamilyEngine() override = default;

    const std::map<std::string, std::int32_t>& merge_relations(std::map<std::string, std::int32_t> relations) override {
        engine_.update_relations(std::move(relations));
        return engine_.get_relation_arities();
    }

    [[nodiscard]] const SemanticEngine& family_engine() const noexcept { return engine_; }

private:
    Config config_;
    SemanticEngine engine_;
};

}  // namespace vantrel
