#include "vantrel/semantic/color_layout.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "vantrel/semantic/naming.hpp"
#include "vantrel/semantic/validation.hpp"

namespace vantrel {

namespace {

enum AtomStatus : std::uint8_t {
    kFact = 0,
    kGoalOpen = 1,
    kGoalReached = 2,
    kNegativeGoalOpen = 3,
    kNegativeGoalReached = 4,
};

// A goal literal's status given whether its atom holds.
std::uint8_t goal_status(bool positive, bool holds) {
    if (positive) return holds ? kGoalReached : kGoalOpen;
    return holds ? kNegativeGoalOpen : kNegativeGoalReached;
}

void set_flag(BatchBuilder& builder, const std::string& key) {
    auto it = builder.schema_flags.find(key);
    if (it == builder.schema_flags.end() || !it->second) builder.set_schema_flag(key, true);
}

}  // namespace

ColorLayout::ColorLayout(const SemanticVocabulary& vocab, const SemanticColorEncoderConfig& config)
    : num_predicates(static_cast<std::int64_t>(vocab.context->predicates.size())),
      predicate_nodes(config.enable_global_predicate_nodes),
      edge_features(config.edge_features),
      export_names(config.export_node_names),
      edge_attr_key(column_key(edge_type_key(kColorNodeType, kColorEdgeRelation, kColorNodeType), "edge_attr")) {
    const auto& predicates = vocab.context->predicates;
    num_colors = 1 + kColorsPerPredicate * num_predicates + (predicate_nodes ? num_predicates : 0);
    std::int64_t max_arity = 1;
    for (const auto& p : predicates) max_arity = std::max(max_arity, p.arity);
    // One column per argument position: the width must fit a feature row.
    if (max_arity >= std::numeric_limits<std::int32_t>::max())
        throw std::invalid_argument(
            fmt::format("{}: predicate arity {} exceeds the supported maximum", vocab.engine_name, max_arity));
    edge_width = static_cast<std::int32_t>(max_arity) + (predicate_nodes ? 1 : 0);
    if (predicate_nodes)
        for (const auto& p : predicates) predicate_node_names.push_back(std::string(naming::kPredicateNodePrefix) + p.name);
}

void stage_color_graph(const SemanticVocabulary& vocab, const ColorLayout& layout,
                       const SemanticFlatRelationInput& input, ColorScratch& s) {
    validate_semantic_input(vocab, input, {.task = SemanticTaskScope::predicates});
    ColorGraph& g = s.graph;
    const auto objects = static_cast<std::int64_t>(input.objects.size());

    // Atom nodes: the distinct facts, then the goal atoms that do not hold.
    s.facts.assign(input.state_facts);
    const auto& unique = s.facts.unique();
    s.fact_node.resize(input.state_facts.size());
    s.atoms.clear();
    s.status.clear();
    for (auto i : unique) {
        s.fact_node[i] = static_cast<std::int64_t>(s.atoms.size());
        s.atoms.push_back(&input.state_facts[i]);
        s.status.push_back(kFact);
    }
    s.open_goals.clear();
    s.open_goal_status.clear();
    for (const auto& goal : input.goals) {
        const auto fact = s.facts.find(goal.atom);
        if (fact < 0) {
            s.open_goals.push_back(goal.atom);
            s.open_goal_status.push_back(goal_status(goal.positive, false));
            continue;
        }
        auto& status = s.status[static_cast<std::size_t>(s.fact_node[static_cast<std::size_t>(fact)])];
        if (status == kFact) status = goal_status(goal.positive, true);
    }
    // Repeated open goals keep the first literal's status: unique() lists first occurrences.
    s.open_goal_set.assign(s.open_goals);
    for (auto i : s.open_goal_set.unique()) {
        s.atoms.push_back(&s.open_goals[i]);
        s.status.push_back(s.open_goal_status[i]);
    }

    const auto atoms = static_cast<std::int64_t>(s.atoms.size());
    const std::int64_t predicates_begin = objects + atoms;
    g.num_nodes = predicates_begin + (layout.predicate_nodes ? layout.num_predicates : 0);

    const auto C = static_cast<std::size_t>(layout.num_colors);
    g.x.assign(static_cast<std::size_t>(g.num_nodes) * C, 0.0f);
    for (std::int64_t o = 0; o < objects; ++o) g.x[static_cast<std::size_t>(o) * C] = 1.0f;
    for (std::int64_t a = 0; a < atoms; ++a) {
        const auto color = layout.atom_color(s.atoms[static_cast<std::size_t>(a)]->predicate, s.status[static_cast<std::size_t>(a)]);
        g.x[static_cast<std::size_t>(objects + a) * C + static_cast<std::size_t>(color)] = 1.0f;
    }

    const auto W = static_cast<std::size_t>(layout.edge_width);
    g.src.clear();
    g.dst.clear();
    g.edge_attr.clear();
    for (std::int64_t a = 0; a < atoms; ++a) {
        const auto& args = s.atoms[static_cast<std::size_t>(a)]->arguments;
        for (std::size_t j = 0; j < args.size(); ++j) {
            g.src.push_back(objects + a);
            g.dst.push_back(args[j]);
        }
    }
    if (layout.edge_features) {
        g.edge_attr.assign(g.src.size() * W + (layout.predicate_nodes ? static_cast<std::size_t>(atoms) * W : 0), 0.0f);
        std::size_t e = 0;
        for (const SemanticAtom* atom : s.atoms)
            for (std::size_t j = 0; j < atom->arguments.size(); ++j, ++e) g.edge_attr[e * W + j] = 1.0f;
        if (layout.predicate_nodes)
            for (std::int64_t a = 0; a < atoms; ++a, ++e) g.edge_attr[e * W + W - 1] = 1.0f;
    }
    if (layout.predicate_nodes) {
        for (std::int64_t p = 0; p < layout.num_predicates; ++p)
            g.x[static_cast<std::size_t>(predicates_begin + p) * C + static_cast<std::size_t>(layout.predicate_color(p))] =
                1.0f;
        for (std::int64_t a = 0; a < atoms; ++a) {
            g.src.push_back(predicates_begin + s.atoms[static_cast<std::size_t>(a)]->predicate);
            g.dst.push_back(objects + a);
        }
    }

    g.node_names.clear();
    g.object_names = nullptr;
    if (layout.export_names) {
        const auto& specs = vocab.context->predicates;
        g.node_names.reserve(static_cast<std::size_t>(g.num_nodes));
        g.node_names.insert(g.node_names.end(), input.objects.begin(), input.objects.end());
        for (const SemanticAtom* atom : s.atoms) {
            std::string& text = g.node_names.emplace_back();
            naming::append_atom_text(text, specs[static_cast<std::size_t>(atom->predicate)].name, {},
                                     atom->arguments.size(), [&](std::size_t i) -> const std::string& {
                                         return input.objects[static_cast<std::size_t>(atom->arguments[i])];
                                     });
        }
        g.node_names.insert(g.node_names.end(), layout.predicate_node_names.begin(), layout.predicate_node_names.end());
        g.object_names = &input.objects;
    }
}

void check_color_builder(const SemanticVocabulary& vocab, const ColorLayout& layout, const BatchBuilder& builder) {
    if (auto it = builder.node_feature_dims.find(kColorNodeType);
        it != builder.node_feature_dims.end() && it->second != layout.num_colors)
        throw std::invalid_argument(fmt::format("{}: the builder's node type '{}' has feature dim {}, not {}",
                                                vocab.engine_name, kColorNodeType, it->second, layout.num_colors));
    if (layout.edge_features)
        if (auto it = builder.columns.find(layout.edge_attr_key);
            it != builder.columns.end() && it->second.dim != layout.edge_width)
            throw std::invalid_argument(fmt::format("{}: the builder's column '{}' has width {}, not {}",
                                                    vocab.engine_name, layout.edge_attr_key, it->second.dim,
                                                    layout.edge_width));
    if (builder.open_graph_node_count(kColorNodeType) > 0)
        throw std::invalid_argument(
            fmt::format("{}: the builder's open graph already holds nodes of type '{}'; call next_graph() after "
                        "each encoded state",
                        vocab.engine_name, kColorNodeType));
}

void reserve_color_batch(const ColorLayout& layout, RecordPointers<SemanticFlatRelationInput> inputs,
                         BatchBuilder& builder) {
    // Every fact and goal may be a node of its own, with an edge per argument (and one from its
    // predicate node). Counted per input only: the atoms themselves are not visited.
    std::size_t nodes = 0, atoms = 0;
    for (const SemanticFlatRelationInput* input : inputs) {
        nodes += input->objects.size();
        atoms += input->state_facts.size() + input->goals.size();
    }
    nodes += atoms + (layout.predicate_nodes ? inputs.size() * static_cast<std::size_t>(layout.num_predicates) : 0);
    const std::size_t edges = atoms * static_cast<std::size_t>(layout.edge_width);
    const auto reserve = [&](std::string_view key, std::size_t values) {
        if (auto it = builder.columns.find(key); it != builder.columns.end())
            std::visit([&](auto& v) { v.reserve(v.size() + values); }, it.value().values);
    };
    static const std::string x_key = column_key(kColorNodeType, "x");
    static const std::string edge_key = edge_type_key(kColorNodeType, kColorEdgeRelation, kColorNodeType);
    static const std::string src_key = edge_key + std::string(kEdgeIndexMarker) + "0";
    static const std::string dst_key = edge_key + std::string(kEdgeIndexMarker) + "1";
    reserve(x_key, nodes * static_cast<std::size_t>(layout.num_colors));
    reserve(src_key, edges);
    reserve(dst_key, edges);
    if (layout.edge_features) reserve(layout.edge_attr_key, edges * static_cast<std::size_t>(layout.edge_width));
    if (layout.export_names)
        if (auto it = builder.node_names.find(kColorNodeType); it != builder.node_names.end())
            it.value().reserve(it.value().size() + nodes);
}

void write_color_graph(const ColorLayout& layout, ColorGraph& graph, const std::string& family_flag,
                       BatchBuilder& builder) {
    const auto node = builder.node_type_slot(kColorNodeType);
    const auto edge = builder.edge_type_slot(kColorNodeType, kColorEdgeRelation, kColorNodeType);
    builder.add_nodes(node, graph.num_nodes);
    builder.add_node_features(node, "x", graph.x, static_cast<std::int32_t>(layout.num_colors));
    builder.add_edges(edge, graph.src, graph.dst);
    if (layout.edge_features) builder.add_edge_features(edge, "edge_attr", graph.edge_attr, layout.edge_width);
    if (graph.object_names != nullptr) {
        builder.set_node_names(kColorNodeType, std::move(graph.node_names));
        builder.set_object_names(*graph.object_names);
    }
    set_flag(builder, family_flag);
    static const std::string undirected(kUndirectedFlag);
    set_flag(builder, undirected);
}

}  // namespace vantrel
