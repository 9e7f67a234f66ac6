// The Semantic engine core without Python: naming, the fact set, the vocabulary, task
// contexts, collation of single encodings, and encodes from several threads.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "test_support.hpp"
#include "vantrel/semantic/fact_set.hpp"
#include "vantrel/semantic/flat_relation_engine.hpp"
#include "vantrel/semantic/naming.hpp"

using namespace vantrel;
using vantrel::test_support::error_of;
using vantrel::test_support::same_record;
using Encoding = BatchBuilder::BatchEncoding;

namespace {

// One row of the naming table. The same level, derivation, polarity and suffix go to both
// functions. relation is null for rows with no level, since goal_relation_name needs one.
struct NamingCase {
    std::optional<std::int64_t> level;
    std::optional<GoalDerivation> derivation;
    std::optional<bool> polarity;
    const char* suffix;
    const char* predicate;  // format_predicate("on", ...)
    const char* relation;   // goal_relation_name("on", level, derivation or plain, ...)
};

TEST(SemanticNaming, OneTableForPredicatesAndGoalRelations) {
    using D = GoalDerivation;
    // From the rows: levels 0 to 3 give [g], [sg], [ssg] and [sssg]; polarity adds a [+] or [-]
    // prefix; the suffix follows the name; the derivation tag comes last. plain adds a second [g]
    // in format_predicate but nothing in goal_relation_name.
    const std::vector<NamingCase> cases = {
        {0, std::nullopt, std::nullopt, "", "on[g]", "on[g]"},
        {0, D::plain, std::nullopt, "", "on[g][g]", "on[g]"},
        {0, D::satisfied, std::nullopt, "", "on[g][sat]", "on[g][sat]"},
        {1, D::unsatisfied, false, "", "[-]on[sg][unsat]", "[-]on[sg][unsat]"},
        {2, D::added_unsatisfied, true, "!", "[+]on![ssg][sat-]", "[+]on![ssg][sat-]"},
        {3, D::added_satisfied, true, "[suc]", "[+]on[suc][sssg][sat+]", "[+]on[suc][sssg][sat+]"},
        {std::nullopt, std::nullopt, false, "", "[-]on", nullptr},
        {std::nullopt, std::nullopt, std::nullopt, "_x", "on_x", nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(naming::format_predicate("on", c.level, c.derivation, c.polarity, c.suffix), c.predicate);
        if (c.relation) {
            // Only rows that have a level reach this line, so *c.level is safe. A missing
            // derivation is passed as plain.
            EXPECT_EQ(naming::goal_relation_name("on", *c.level, c.derivation.value_or(D::plain), c.polarity, c.suffix),
                      c.relation);
        }
    }
    EXPECT_EQ(naming::history_relation_name("on", true), "[+]on[hist]");
    // Levels 4 and -1 fail in a std::array at() lookup, so the message is the library's text
    // "array::at".
    EXPECT_EQ(error_of([] { naming::format_predicate("on", 4); }), "array::at");
    EXPECT_EQ(error_of([] { naming::goal_level_tag(-1); }), "array::at");
    // An unknown satisfaction value gives an empty tag instead of throwing.
    EXPECT_EQ(naming::satisfaction_tag(5), "");

    const std::vector<std::string> objects = {"a", "b"};
    auto name = [&](std::size_t i) -> const std::string& { return objects[i]; };
    EXPECT_EQ(naming::format_action_text("move", 2, name), "(move a b)");
    // The space after the action name is kept even when there are no arguments.
    EXPECT_EQ(naming::format_action_text("noop", 0, name), "(noop )");
    // The trailing 0 is a goal level and adds [g]; with no level, no tag is added.
    EXPECT_EQ(naming::format_literal_text(false, "on", 2, name, 0), "[-](on a b)[g]");
    EXPECT_EQ(naming::format_literal_text(true, "handempty", 0, name), "[+](handempty)");
    std::string atom;
    naming::append_atom_text(atom, "on", "'", 2, name);
    EXPECT_EQ(atom, "(on' a b)");
}

TEST(SemanticFactSet, KeepsFirstOccurrencesAndAnswersMembership) {
    std::vector<SemanticAtom> facts;
    // The pair (i % 3, i % 50) repeats every 150 steps, the least common multiple of 3 and 50. So
    // i = 0..149 are distinct, and 150..199 repeat them.
    for (std::int64_t i = 0; i < 200; ++i) {  // 150 distinct
        SemanticAtom& atom = facts.emplace_back();
        atom.predicate = i % 3;
        atom.arguments = {i % 50, 7};
    }
    SemanticFactSet set;
    set.assign(facts);
    ASSERT_EQ(set.unique().size(), 150u);
    // unique() holds the input indices of first occurrences, so the last one kept is 149.
    EXPECT_EQ(set.unique()[149], 149u);
    EXPECT_TRUE(set.contains({2, {5, 7}}));
    // Membership compares the whole argument list, so {5} does not match {5, 7}.
    EXPECT_FALSE(set.contains({2, {5}}));
    // i % 3 never reaches 3, so predicate 3 never occurs.
    EXPECT_FALSE(set.contains({3, {0, 7}}));
    // assign replaces the earlier content, so an empty assign leaves no facts.
    set.assign({});
    EXPECT_FALSE(set.contains({0, {0, 7}}));
}

// Compact atoms refer to predicates by position: 0 on, 1 clear, 2 handempty, 3 block.
std::vector<SemanticPredicateSpec> predicates() {
    using C = SemanticPredicateCategory;
    return {{C::fluent, "on", 2}, {C::fluent, "clear", 1}, {C::fluent, "handempty", 0}, {C::static_, "block", 1}};
}

// Action 0 is stack, with two arguments; action 1 is noop, with none.
std::vector<SemanticActionSpec> actions() { return {{"stack", 2}, {"noop", 0}}; }

std::vector<SemanticFlatRelationInput> inputs() {
    std::vector<SemanticFlatRelationInput> xs;
    // n = 0 gives an input with no objects, holding only handempty and noop.
    for (int n = 0; n < 6; ++n) {
        std::vector<CompactAtom> facts = {{2, {}}};
        std::vector<CompactLiteral> goals;
        std::vector<CompactAtom> acts = {{1, {}}};
        std::vector<std::string> objects;
        for (int o = 0; o < n; ++o) {
            objects.push_back("o" + std::to_string(o));
            // Every object is a block, and each object after the first is on the previous one. The
            // goal is clear for every object, positive for even o. Each object also gets stack(o,
            // o0).
            facts.push_back({3, {o}});
            if (o > 0) facts.push_back({0, {o, o - 1}});
            goals.push_back({1, {o}, o % 2 == 0});
            acts.push_back({0, {o, 0}});
        }
        xs.push_back(semantic_flat_relation_input_from_compact(objects, facts, goals, acts, {goals}, {{1, goals}}, 2));
    }
    return xs;
}

// Switches on the optional parts, so the collation test covers more kinds of output.
FlatRelationEncoderConfig rich_config() {
    FlatRelationEncoderConfig c;
    c.max_goal_level = 1;
    c.support_literals = true;
    c.ignore_zero_arity_relations = false;
    c.use_predicate_virtual_nodes = true;
    c.include_zarn_edges = true;
    c.target_sources = {TargetSource::actions, TargetSource::goals, TargetSource::subgoals, TargetSource::states,
                        TargetSource::history};
    c.goal_derivations = {GoalDerivation::plain, GoalDerivation::satisfied, GoalDerivation::unsatisfied};
    return c;
}

Encoding materialized(Encoding e) {
    materialize_target_names(e);
    return e;
}

TEST(SemanticFlatRelationEngine, CollatedSingleEncodingsEqualTheBatch) {
    const SemanticFlatRelationEncoderEngine engine(predicates(), actions(), rich_config());
    const auto xs = inputs();
    BatchBuilder joined;
    joined.set_graph_kind("flat");
    // Single encodings are appended to a builder of the same "flat" kind. The built result must
    // equal encode_batch member by member.
    for (const auto& x : xs) joined.append_batch_encoding(engine.encode(x));
    EXPECT_TRUE(same_record(materialized(joined.build()), materialized(engine.encode_batch(xs))));
}

TEST(SemanticFlatRelationEngine, EncodesFromSeveralThreadsAtOnce) {
    const SemanticFlatRelationEncoderEngine engine(predicates(), actions(), rich_config());
    const auto xs = inputs();
    const Encoding expected = engine.encode_batch(xs);
    // Four threads share one const engine. Each thread encodes 20 times into its own result slot.
    std::vector<Encoding> results(4);
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) r = engine.encode_batch(xs);
        });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_TRUE(same_record(r, expected));
}

TEST(SemanticFlatRelationEngine, ContextsOfOneVocabularyInteroperate) {
    FlatRelationEncoderConfig literals;
    literals.support_literals = true;
    const auto context = make_semantic_task_context(predicates(), actions(), {"a"}, {});
    const SemanticFlatRelationEncoderEngine from_context(context, literals);
    const SemanticFlatRelationEncoderEngine from_specs(predicates(), actions(), literals);
    // A context built with the object "a" has the same vocabulary fingerprint as one built from
    // specs alone, so these objects do not enter the fingerprint.
    EXPECT_EQ(from_context.task_context()->vocabulary_fingerprint, from_specs.task_context()->vocabulary_fingerprint);
    EXPECT_EQ(from_context.get_relation_names(), from_specs.get_relation_names());

    auto x = inputs()[2];
    x.task_context = context;
    EXPECT_TRUE(same_record(from_specs.encode(x), from_context.encode(x)));
    auto renamed = predicates();
    renamed[1].name = "free";
    // Renaming clear to free gives a context that does not match the engine's task, so encode
    // throws the message below.
    x.task_context = make_semantic_task_context(renamed, actions());
    EXPECT_EQ(error_of([&] { from_specs.encode(x); }),
              "SemanticFlatRelationEncoderEngine: input task context does not match the engine's task");

    SemanticFlatRelationEncoderEngine moved(predicates(), actions());
    SemanticFlatRelationEncoderEngine taker(std::move(moved));
    // A moved-from engine throws logic_error on encode. A null context at construction throws
    // invalid_argument.
    EXPECT_THROW(moved.encode(x), std::logic_error);
    EXPECT_THROW(SemanticFlatRelationEncoderEngine(nullptr, FlatRelationEncoderConfig{}), std::invalid_argument);
}

TEST(SemanticVocabulary, NullaryActionsGetTheirOwnAnchor) {
    const auto vocab = compile_flat_relation_vocabulary(make_semantic_task_context(predicates(), actions()),
                                                        rich_config());
    // Only the nullary predicate and the nullary action get anchors, under the prefixes pred: and
    // action:.
    EXPECT_EQ(vocab->anchor_names, (std::vector<std::string>{"pred:handempty", "action:noop"}));
    const auto id = vocab->find("action:noop");
    ASSERT_GE(id, 0);
    // slot_role_offsets[id] locates the first slot role of noop's relation within slot_roles.
    EXPECT_EQ(vocab->slot_roles[static_cast<std::size_t>(vocab->slot_role_offsets[static_cast<std::size_t>(id)])],
              static_cast<std::int64_t>(SlotRole::predicate));
    // Relation ids follow predicate order, so block is 3. An unknown name gives -1.
    EXPECT_EQ(vocab->find("block"), 3);  // static predicates are included by default
    EXPECT_EQ(vocab->find("missing"), -1);
}

}  // namespace
