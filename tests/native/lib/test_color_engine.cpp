// The colour engine without Python: collation of single encodings, copies encoding from
// several threads, and the moved-from engine.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_support.hpp"
#include "vantrel/semantic/color_engine.hpp"

using namespace vantrel;
using vantrel::test_support::same_record;
using Encoding = BatchBuilder::BatchEncoding;

namespace {

// The position in this list is each predicate's index, which inputs() uses in its atoms and goals:
// 0 on/2, 1 clear/1, 2 handempty/0, 3 block/1.
std::vector<SemanticPredicateSpec> predicates() {
    return {{SemanticPredicateCategory::fluent, "on", 2},
            {SemanticPredicateCategory::fluent, "clear", 1},
            {SemanticPredicateCategory::fluent, "handempty", 0},
            {SemanticPredicateCategory::static_, "block", 1}};
}

// Towers of growing height with goals that partly hold, of both polarities.
std::vector<SemanticFlatRelationInput> inputs() {
    // One input for each n from 0 to 4 objects; n = 0 gives a state whose only fact is handempty.
    std::vector<SemanticFlatRelationInput> xs;
    for (int n = 0; n < 5; ++n) {
        std::vector<std::string> objects;
        std::vector<CompactAtom> facts = {{2, {}}};
        std::vector<CompactLiteral> goals;
        for (int o = 0; o < n; ++o) {
            objects.push_back("o" + std::to_string(o));
            // Each object is a block, each object o > 0 sits on o - 1, and the top object n - 1 is
            // clear.
            facts.push_back({3, {o}});
            if (o > 0) facts.push_back({0, {o, o - 1}});
            // Goal on(o, (o + 1) mod n), whose third field alternates with the parity of o; for n
            // = 3 the goals are on(0,1), on(1,2) and on(2,0), with the middle one of the other
            // polarity.
            goals.push_back({0, {o, (o + 1) % n}, o % 2 == 0});
        }
        if (n > 0) facts.push_back({1, {n - 1}});
        xs.push_back(semantic_flat_relation_input_from_compact(objects, facts, goals, {}, {}, {}, std::nullopt));
    }
    return xs;
}

// All three flags of the encoder config are set.
SemanticColorEncoderConfig rich_config() { return {true, true, true}; }

TEST(SemanticColorEngine, CollatedSingleEncodingsEqualTheBatch) {
    const SemanticColorEncoderEngine engine(predicates(), rich_config());
    const auto xs = inputs();
    BatchBuilder joined;
    joined.set_graph_kind("homo");
    for (const auto& x : xs) joined.append_batch_encoding(engine.encode(x));
    // Appending the five single encodings one by one to a "homo" builder must give the same record
    // as encoding the five as one batch.
    EXPECT_TRUE(same_record(joined.build(), engine.encode_batch(xs)));
    EXPECT_EQ(engine.num_colors(), 1 + 5 * 4 + 4);
}

TEST(SemanticColorEngine, CopiesEncodeFromSeveralThreadsAndAMovedFromEngineRefuses) {
    SemanticColorEncoderEngine engine(predicates(), rich_config());
    const auto xs = inputs();
    const Encoding expected = engine.encode_batch(xs);
    std::vector<Encoding> results(4);
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&r, copy = engine, &xs] {
            for (int i = 0; i < 20; ++i) r = copy.encode_batch(xs);
        });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_TRUE(same_record(r, expected));

    // Moving the engine leaves the source unusable: each of its accessors below throws
    // logic_error, while the new owner encodes exactly as the original did.
    const SemanticColorEncoderEngine taker(std::move(engine));
    EXPECT_TRUE(same_record(taker.encode_batch(xs), expected));
    EXPECT_EQ(taker.task_context()->predicates.size(), 4u);
    EXPECT_THROW(engine.encode(xs[0]), std::logic_error);
    EXPECT_THROW(engine.get_config(), std::logic_error);
    EXPECT_THROW(engine.get_predicates(), std::logic_error);
    // A null first constructor argument is refused with invalid_argument.
    EXPECT_THROW(SemanticColorEncoderEngine(nullptr, SemanticColorEncoderConfig{}), std::invalid_argument);
}

}  // namespace
