/*
 * Lays out and writes the colour graph of a semantic state. Its nodes are the objects, one node
 * per distinct fact or unmet goal atom, and optionally one per predicate, all of one node type
 * joined by one edge relation. ColorLayout fixes the colour count and edge width from the
 * vocabulary and config. stage_color_structure fills a ColorScratch with atoms, statuses and
 * edges, and stage_color_graph adds one-hot feature rows and names. write_color_graph or
 * ColorBatchWriter::add then copies the staged graph into a BatchBuilder. Node ids run objects
 * first, then atoms, then predicates, and each feature row holds a single 1 at that node's colour.
 */
#include "vantrel/semantic/color_layout.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "vantrel/buffer_stock.hpp"
#include "vantrel/semantic/naming.hpp"
#include "vantrel/semantic/validation.hpp"

namespace vantrel {

namespace {

// Kept per atom node in ColorScratch::status and passed to layout.atom_color to pick the node's
// colour.
enum AtomStatus : std::uint8_t {
    kFact = 0,
    kGoalOpen = 1,
    kGoalReached = 2,
    kNegativeGoalOpen = 3,
    kNegativeGoalReached = 4,
};

// A goal literal's status given whether its atom holds.
std::uint8_t goal_status(bool positive, bool holds) {
    // A negative goal is open while its atom holds: with on(a,b) a fact, the goal not on(a,b)
    // gives kNegativeGoalOpen, and with no such fact it gives kNegativeGoalReached.
    if (positive) return holds ? kGoalReached : kGoalOpen;
    return holds ? kNegativeGoalOpen : kNegativeGoalReached;
}

void set_flag(BatchBuilder& builder, const std::string& key) {
    auto it = builder.schema_flags.find(key);
    // Writes only when the flag is missing or false, so a flag already set is left as it is.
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
    // One colour for objects, kColorsPerPredicate per predicate, and one more per predicate when
    // predicate nodes exist; 3 predicates with predicate nodes give 1 + 3 * kColorsPerPredicate +
    // 3.
    num_colors = 1 + kColorsPerPredicate * num_predicates + (predicate_nodes ? num_predicates : 0);
    // Starting at 1 gives a width of at least 1 even with no predicates or only nullary ones.
    std::int64_t max_arity = 1;
    for (const auto& p : predicates) max_arity = std::max(max_arity, p.arity);
    // One column per argument position: the width must fit a feature row.
    if (max_arity >= std::numeric_limits<std::int32_t>::max())
        throw std::invalid_argument(
            fmt::format("{}: predicate arity {} exceeds the supported maximum", vocab.engine_name, max_arity));
    // With predicate nodes the extra last column marks predicate-to-atom edges, after one column
    // per argument position.
    edge_width = static_cast<std::int32_t>(max_arity) + (predicate_nodes ? 1 : 0);
    if (predicate_nodes)
        for (const auto& p : predicates) predicate_node_names.push_back(std::string(naming::kPredicateNodePrefix) + p.name);
}

void stage_color_structure(const SemanticVocabulary& vocab, const ColorLayout& layout,
                           const SemanticFlatRelationInput& input, ColorScratch& s) {
    validate_semantic_input(vocab, input, {.task = SemanticTaskScope::predicates});
    ColorGraph& g = s.graph;
    const auto objects = static_cast<std::int64_t>(input.objects.size());

    // Atom nodes: the distinct facts, then the goal atoms that do not hold.
    s.facts.assign(input.state_facts);
    // unique() lists the index of each first occurrence, so fact_node is written only at those
    // indices; find() returns first-occurrence indices, so only those entries are read.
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
        // A goal whose atom is not a fact becomes an open goal node; one that is a fact recolours
        // that fact's node.
        const auto fact = s.facts.find(goal.atom);
        if (fact < 0) {
            s.open_goals.push_back(goal.atom);
            s.open_goal_status.push_back(goal_status(goal.positive, false));
            continue;
        }
        auto& status = s.status[static_cast<std::size_t>(s.fact_node[static_cast<std::size_t>(fact)])];
        // Only a plain fact is recoloured, so when several goals name the same held atom the first
        // one sets its status.
        if (status == kFact) status = goal_status(goal.positive, true);
    }
    // Repeated open goals keep the first literal's status: unique() lists first occurrences.
    s.open_goal_set.assign(s.open_goals);
    for (auto i : s.open_goal_set.unique()) {
        s.atoms.push_back(&s.open_goals[i]);
        s.status.push_back(s.open_goal_status[i]);
    }

    const auto atoms = static_cast<std::int64_t>(s.atoms.size());
    // Ids: objects in [0, objects), atoms in [objects, predicates_begin), predicate nodes from
    // predicates_begin on.
    const std::int64_t predicates_begin = objects + atoms;
    g.num_nodes = predicates_begin + (layout.predicate_nodes ? layout.num_predicates : 0);
    s.num_objects = objects;

    const auto W = static_cast<std::size_t>(layout.edge_width);
    g.src.clear();
    g.dst.clear();
    g.edge_attr.clear();
    // One edge per argument, from the atom's node to the object whose id is the argument value.
    for (std::int64_t a = 0; a < atoms; ++a) {
        const auto& args = s.atoms[static_cast<std::size_t>(a)]->arguments;
        for (std::size_t j = 0; j < args.size(); ++j) {
            g.src.push_back(objects + a);
            g.dst.push_back(args[j]);
        }
    }
    if (layout.edge_features) {
        // Sized before the predicate edges are pushed, so g.src.size() still counts argument edges
        // only, and the atoms * W term makes room for the predicate edges. With W = 3, p(x,y)
        // gives the rows [1,0,0] and [0,1,0], and its predicate edge gives [0,0,1].
        g.edge_attr.assign(g.src.size() * W + (layout.predicate_nodes ? static_cast<std::size_t>(atoms) * W : 0), 0.0f);
        std::size_t e = 0;
        for (const SemanticAtom* atom : s.atoms)
            for (std::size_t j = 0; j < atom->arguments.size(); ++j, ++e) g.edge_attr[e * W + j] = 1.0f;
        if (layout.predicate_nodes)
            for (std::int64_t a = 0; a < atoms; ++a, ++e) g.edge_attr[e * W + W - 1] = 1.0f;
    }
    if (layout.predicate_nodes)
        for (std::int64_t a = 0; a < atoms; ++a) {
            // Edge from the predicate's node, offset by its predicate index past predicates_begin,
            // to the atom's node; these edges follow every argument edge, matching the edge_attr
            // rows.
            g.src.push_back(predicates_begin + s.atoms[static_cast<std::size_t>(a)]->predicate);
            g.dst.push_back(objects + a);
        }
}

// Writes only the 1s, so x must hold num_nodes rows of num_colors zeros beforehand; both callers
// provide zeroed rows.
void fill_color_rows(const ColorLayout& layout, const ColorScratch& s, std::span<float> x) {
    const auto C = static_cast<std::size_t>(layout.num_colors);
    const auto objects = static_cast<std::size_t>(s.num_objects);
    // All objects take colour 0.
    for (std::size_t o = 0; o < objects; ++o) x[o * C] = 1.0f;
    const std::size_t atoms = s.atoms.size();
    for (std::size_t a = 0; a < atoms; ++a)
        x[(objects + a) * C + static_cast<std::size_t>(layout.atom_color(s.atoms[a]->predicate, s.status[a]))] = 1.0f;
    if (layout.predicate_nodes)
        for (std::int64_t p = 0; p < layout.num_predicates; ++p)
            x[(objects + atoms + static_cast<std::size_t>(p)) * C + static_cast<std::size_t>(layout.predicate_color(p))] =
                1.0f;
}

void append_color_node_names(const SemanticVocabulary& vocab, const ColorLayout& layout,
                             const SemanticFlatRelationInput& input, const ColorScratch& s,
                             std::vector<std::string>& out) {
    const auto& specs = vocab.context->predicates;
    out.insert(out.end(), input.objects.begin(), input.objects.end());
    for (const SemanticAtom* atom : s.atoms) {
        // The atom's text is built in place in the new string, and the lambda maps each argument
        // id to its object's name.
        std::string& text = out.emplace_back();
        naming::append_atom_text(text, specs[static_cast<std::size_t>(atom->predicate)].name, {},
                                 atom->arguments.size(), [&](std::size_t i) -> const std::string& {
                                     return input.objects[static_cast<std::size_t>(atom->arguments[i])];
                                 });
    }
    // Built once by the layout, and filled only when predicate nodes are on.
    out.insert(out.end(), layout.predicate_node_names.begin(), layout.predicate_node_names.end());
}

void stage_color_graph(const SemanticVocabulary& vocab, const ColorLayout& layout,
                       const SemanticFlatRelationInput& input, ColorScratch& s) {
    stage_color_structure(vocab, layout, input, s);
    ColorGraph& g = s.graph;
    // num_nodes rows of num_colors floats, laid out node by node.
    g.x.assign(static_cast<std::size_t>(g.num_nodes) * static_cast<std::size_t>(layout.num_colors), 0.0f);
    fill_color_rows(layout, s, g.x);
    g.node_names.clear();
    // Reset on every call, so a state staged without export does not keep a pointer into an
    // earlier input; write_color_graph treats a non-null value as "names present".
    g.object_names = nullptr;
    if (layout.export_names) {
        g.node_names.reserve(static_cast<std::size_t>(g.num_nodes));
        append_color_node_names(vocab, layout, input, s, g.node_names);
        g.object_names = &input.objects;
    }
}

void check_color_builder(const SemanticVocabulary& vocab, const ColorLayout& layout, const BatchBuilder& builder) {
    // A node type or column the builder does not have yet passes; only an existing, different
    // width is refused.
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
    // Each state needs a graph of its own: nodes of this type already in the open graph would
    // shift this state's node ids.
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
    // An upper bound, because duplicate facts and goals that hold add no node yet are still
    // counted.
    nodes += atoms + (layout.predicate_nodes ? inputs.size() * static_cast<std::size_t>(layout.num_predicates) : 0);
    // edge_width is the largest arity plus one when predicate nodes exist, so atoms * edge_width
    // covers each atom's argument edges and its predicate edge.
    const std::size_t edges = atoms * static_cast<std::size_t>(layout.edge_width);
    // The columns of the batch before this one went back to the stock when their record died:
    // taking them again costs no page faults, which for fresh memory cost more than writing it.
    const auto reserve = [&](std::string_view key, std::size_t values) {
        // Only columns the builder already has are reserved; the batch writer calls this after its
        // first graph has created them.
        if (auto it = builder.columns.find(key); it != builder.columns.end())
            std::visit([&](auto& v) { reserve_stocked(v, v.size() + values); }, it.value().values);
    };
    static const std::string x_key = column_key(kColorNodeType, "x");
    static const std::string edge_key = edge_type_key(kColorNodeType, kColorEdgeRelation, kColorNodeType);
    static const std::string src_key = edge_key + std::string(kEdgeIndexMarker) + "0";
    static const std::string dst_key = edge_key + std::string(kEdgeIndexMarker) + "1";
    reserve(x_key, nodes * static_cast<std::size_t>(layout.num_colors));
    // Twice the room for the source part: the export places the destination part behind it.
    if (auto it = builder.columns.find(src_key); it != builder.columns.end())
        reserve(src_key, std::visit([](const auto& v) { return v.size(); }, it->second.values) + 2 * edges);
    reserve(dst_key, edges);
    if (layout.edge_features) reserve(layout.edge_attr_key, edges * static_cast<std::size_t>(layout.edge_width));
    // Names are reserved only when export is on, and object names get room for the objects of
    // every input passed in.
    if (layout.export_names) {
        if (auto it = builder.node_names.find(kColorNodeType); it != builder.node_names.end())
            it.value().reserve(it.value().size() + nodes);
        std::size_t objects = 0;
        for (const SemanticFlatRelationInput* input : inputs) objects += input->objects.size();
        builder.object_names.reserve(builder.object_names.size() + objects);
    }
}

void write_color_graph(const ColorLayout& layout, ColorGraph& graph, const std::string& family_flag,
                       BatchBuilder& builder) {
    // Slots are looked up by name on every call, while the batch writer looks them up once per
    // batch.
    const auto node = builder.node_type_slot(kColorNodeType);
    const auto edge = builder.edge_type_slot(kColorNodeType, kColorEdgeRelation, kColorNodeType);
    builder.add_nodes(node, graph.num_nodes);
    builder.add_node_features(node, "x", graph.x, static_cast<std::int32_t>(layout.num_colors));
    builder.add_edges(edge, graph.src, graph.dst);
    if (layout.edge_features) builder.add_edge_features(edge, "edge_attr", graph.edge_attr, layout.edge_width);
    if (graph.object_names != nullptr) {
        // The names are moved out of the scratch graph, whose next staging clears them.
        builder.set_node_names(kColorNodeType, std::move(graph.node_names));
        builder.set_object_names(*graph.object_names);
    }
    set_flag(builder, family_flag);
    static const std::string undirected(kUndirectedFlag);
    set_flag(builder, undirected);
}

ColorBatchWriter::ColorBatchWriter(const SemanticVocabulary& vocab, const ColorLayout& layout,
                                   const std::string& family_flag, RecordPointers<SemanticFlatRelationInput> inputs)
    : vocab_(vocab), layout_(layout), family_flag_(family_flag), inputs_(inputs) {
    // The writer's builder holds the homogeneous graph kind.
    builder_.set_graph_kind(std::string(kHomoGraphKind));
}

void ColorBatchWriter::add(const SemanticFlatRelationInput& input, ColorScratch& s) {
    // Slots are resolved for the first state and reused for the rest, since builder_ belongs to
    // this writer.
    if (written_ == 0) {
        node_slot_ = builder_.node_type_slot(kColorNodeType);
        edge_slot_ = builder_.edge_type_slot(kColorNodeType, kColorEdgeRelation, kColorNodeType);
    }
    const ColorGraph& g = s.graph;
    builder_.add_nodes(node_slot_, g.num_nodes);
    // The rows are filled in place in the builder's zeroed feature rows, because batch staging
    // leaves g.x unfilled.
    fill_color_rows(layout_, s,
                    builder_.add_zeroed_node_features(node_slot_, "x", g.num_nodes,
                                                      static_cast<std::int32_t>(layout_.num_colors)));
    builder_.add_edges(edge_slot_, g.src, g.dst);
    if (layout_.edge_features) builder_.add_edge_features(edge_slot_, "edge_attr", g.edge_attr, layout_.edge_width);
    if (layout_.export_names) {
        // Built straight onto the end of the batch's lists: nobody else writes this builder, and
        // each graph is closed right after its names.
        auto it = builder_.node_names.find(kColorNodeType);
        if (it == builder_.node_names.end())
            it = builder_.node_names.emplace(std::string(kColorNodeType), std::vector<std::string>{}).first;
        append_color_node_names(vocab_, layout_, input, s, it.value());
        builder_.object_names.insert(builder_.object_names.end(), input.objects.begin(), input.objects.end());
    }
    // Flags are set once per batch, because they stay set for the later states.
    if (written_ == 0) {
        set_flag(builder_, family_flag_);
        static const std::string undirected(kUndirectedFlag);
        set_flag(builder_, undirected);
    }
    // Each state closes its own graph, so the states of a batch never share one.
    builder_.next_graph();
    ++written_;
    // The remaining inputs are reserved only after the first graph exists, because
    // reserve_color_batch grows only existing columns; a one-input batch skips this.
    if (written_ == 1 && inputs_.size() > 1) reserve_color_batch(layout_, inputs_.subspan(1), builder_);
}

BatchBuilder::BatchEncoding ColorBatchWriter::finish() { return builder_.build_and_reset(); }

}  // namespace vantrel
