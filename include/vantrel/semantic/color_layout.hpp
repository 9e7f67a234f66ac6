#pragma once
// The colour layout of a state (in the style of instance learning graphs): one homogeneous
// graph whose nodes are the objects and the atoms, coloured by predicate and goal status.
//
// Nodes, in this order:
//   - the objects, colour 0;
//   - one node per distinct atom of the state facts and the goals: the state facts first (in
//     input order, duplicates dropped), then the goal atoms that do not hold (in goal order),
//     colour 1 + 5 p + status, where status is
//       0 a fact that is no goal, 1 a positive goal that does not hold, 2 a positive goal that
//       holds, 3 a negative goal whose atom holds, 4 a negative goal whose atom does not hold;
//     when several goal literals name one atom, the first of them decides;
//   - with predicate nodes, one node per predicate, colour 1 + 5 P + p.
// Edges of the one edge type ("node", "edge", "node"): atom -> object for each argument, in
// argument order, atom after atom; then predicate -> atom for each atom node. Each edge is
// stored once: the graph is undirected (schema flag "undirected"), and a consumer that
// needs both directions adds the reverse edges. With edge features, an edge's "edge_attr" row
// is the one-hot position of its argument among max(1, largest arity) columns, plus a last
// column for predicate -> atom edges when predicate nodes are on.
//
// Every atom of the state counts, static and derived ones included; actions, subgoal layers
// and the history are not encoded.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/batch_builder.hpp"
#include "vantrel/semantic/color_config.hpp"
#include "vantrel/semantic/fact_set.hpp"
#include "vantrel/semantic/record_pointers.hpp"
#include "vantrel/semantic/records.hpp"
#include "vantrel/semantic/vocabulary.hpp"

namespace vantrel {

inline constexpr std::string_view kColorNodeType = "node";
inline constexpr std::string_view kColorEdgeRelation = "edge";
inline constexpr std::string_view kHomoGraphKind = "homo";
inline constexpr std::string_view kUndirectedFlag = "undirected";
inline constexpr std::int64_t kColorsPerPredicate = 5;

// The colour numbering and output switches of one engine, fixed at construction.
struct ColorLayout {
    std::int64_t num_predicates = 0;
    std::int64_t num_colors = 1;  // 1 + 5 P, plus P with predicate nodes
    bool predicate_nodes = false;
    bool edge_features = false;
    bool export_names = true;
    std::int32_t edge_width = 1;
    std::vector<std::string> predicate_node_names;  // "pred:<name>"
    std::string edge_attr_key;                      // column key of the edge features

    // Refuses a predicate arity too large for an edge-feature row.
    ColorLayout(const SemanticVocabulary& vocab, const SemanticColorEncoderConfig& config);

    std::int64_t atom_color(std::int64_t predicate, std::int64_t status) const {
        return 1 + kColorsPerPredicate * predicate + status;
    }
    std::int64_t predicate_color(std::int64_t predicate) const {
        return 1 + kColorsPerPredicate * num_predicates + predicate;
    }
};

// One graph, staged completely before anything reaches the builder.
struct ColorGraph {
    std::int64_t num_nodes = 0;
    std::vector<float> x;  // num_nodes rows of num_colors
    std::vector<std::int64_t> src;
    std::vector<std::int64_t> dst;
    std::vector<float> edge_attr;  // one row of edge_width per edge, with edge features only
    std::vector<std::string> node_names;
    const std::vector<std::string>* object_names = nullptr;  // written with the node names
};

// Per-call scratch, reused by the thread that owns it.
struct ColorScratch {
    SemanticFactSet facts;
    std::vector<std::int64_t> fact_node;        // atom node of each distinct fact, by fact index
    std::vector<const SemanticAtom*> atoms;     // the atom of each atom node
    std::vector<std::uint8_t> status;           // the status of each atom node
    std::vector<SemanticAtom> open_goals;       // goal atoms that do not hold, in goal order
    std::vector<std::uint8_t> open_goal_status;
    SemanticFactSet open_goal_set;
    std::int64_t num_objects = 0;  // of the staged state
    ColorGraph graph;
};

// Validates the input against the vocabulary (predicates only) and stages its atom nodes and
// edges (with their features) in `scratch`: everything of the graph but the colours and names.
void stage_color_structure(const SemanticVocabulary& vocab, const ColorLayout& layout,
                           const SemanticFlatRelationInput& input, ColorScratch& scratch);

// Sets the one-hot colours of the staged graph's nodes in `x`, num_nodes zeroed rows of
// num_colors.
void fill_color_rows(const ColorLayout& layout, const ColorScratch& scratch, std::span<float> x);

// Appends the staged graph's node names, node by node, to `out`.
void append_color_node_names(const SemanticVocabulary& vocab, const ColorLayout& layout,
                             const SemanticFlatRelationInput& input, const ColorScratch& scratch,
                             std::vector<std::string>& out);

// Validates the input against the vocabulary (predicates only) and stages its whole graph in
// `scratch.graph`, colours and names included.
void stage_color_graph(const SemanticVocabulary& vocab, const ColorLayout& layout,
                       const SemanticFlatRelationInput& input, ColorScratch& scratch);

// Throws std::invalid_argument, before anything is written, when the builder cannot take the
// graph: "node" features or edge features of another width, or an open graph that already
// holds "node" nodes (a state written without next_graph() after it).
void check_color_builder(const SemanticVocabulary& vocab, const ColorLayout& layout, const BatchBuilder& builder);

// Gives the builder's colour columns and node names room for the graphs of `inputs` at once,
// from an upper bound of their sizes, so that a batch does not grow them step by step: the
// one-hot colours make these columns large, and growing them dominated batch encoding. Call it
// once the builder holds the columns, after the first graph. Changes no content.
void reserve_color_batch(const ColorLayout& layout, RecordPointers<SemanticFlatRelationInput> inputs,
                         BatchBuilder& builder);

// Writes the staged graph (its node names are moved out) into the builder's open graph, with
// the schema flags `family_flag` and "undirected"; never sets the graph kind and never closes
// the graph.
void write_color_graph(const ColorLayout& layout, ColorGraph& graph, const std::string& family_flag,
                       BatchBuilder& builder);

// The builder of one encode or encode_batch call, which nobody else sees. Colours are written
// straight into the batch's column and names onto the end of its lists, and after the first
// graph the columns get room for the whole batch.
class ColorBatchWriter {
public:
    ColorBatchWriter(const SemanticVocabulary& vocab, const ColorLayout& layout, const std::string& family_flag,
                     RecordPointers<SemanticFlatRelationInput> inputs);
    // Writes the graph staged by stage_color_structure from `input` as the next graph and
    // closes it.
    void add(const SemanticFlatRelationInput& input, ColorScratch& scratch);
    BatchBuilder::BatchEncoding finish();

private:
    const SemanticVocabulary& vocab_;
    const ColorLayout& layout_;
    const std::string& family_flag_;
    RecordPointers<SemanticFlatRelationInput> inputs_;
    std::size_t written_ = 0;
    std::size_t node_slot_ = 0;
    std::size_t edge_slot_ = 0;
    BatchBuilder builder_;
};

}  // namespace vantrel
