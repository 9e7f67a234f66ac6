// Two threads append to two stream encoders over one engine while a third merges new relations
// into it: the second phases run in parallel (as they do without the interpreter lock), the
// first phases one at a time (as they do under it). Meant for ThreadSanitizer too.

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "mimir_task.hpp"
#include "vantrel/statelink/hgraph_streams.hpp"

namespace vantrel {
namespace {

TEST(StreamConcurrency, StepsOfTwoStreamsRunBesideUpdateRelations) {
    const test::MimirTask task("blocksworld", 2);
    HGraphEncoderConfig config;
    config.support_literals = true;
    HGraphEncoderEngine engine(task.domain(), config);
    const std::size_t relations_before = engine.get_relation_dict().arity.size();

    // Stands in for the interpreter lock, which the first phase of a step holds.
    std::mutex interpreter;
    constexpr int kRounds = 40;
    auto run = [&](HGraphMutableStreamEncoder& stream) {
        for (int round = 0; round < kRounds; ++round) {
            for (const auto* state : task.states()) {
                HGraphMutableStreamEncoder::Busy busy(stream);
                std::unique_lock lock(interpreter);
                const auto record = stream.prepare(StateStepInput{state, &task.goals()});
                lock.unlock();
                stream.append_prepared(record);
            }
        }
    };
    HGraphMutableStreamEncoder first(&engine), second(&engine);
    std::thread a([&] { run(first); });
    std::thread b([&] { run(second); });
    std::thread c([&] {
        for (int i = 0; i < 20; ++i) {
            RelationDict added;
            added.arity["added_" + std::to_string(i)] = 1;
            std::lock_guard lock(interpreter);
            engine.update_relations(added);
        }
    });
    a.join();
    b.join();
    c.join();

    EXPECT_EQ(engine.get_relation_dict().arity.size(), relations_before + 20);
    const auto expected = static_cast<std::int64_t>(kRounds * task.states().size());
    for (const auto* stream : {&first, &second}) {
        const auto batch = stream->flush();
        EXPECT_EQ(batch.num_graphs, expected);
        // Each graph was encoded from one table, before or after some merges: its empty edge
        // types are those of the table it took, all of them found in the final table.
        for (const auto& edge_type : batch.schema.edge_types)
            EXPECT_TRUE(engine.get_relation_dict().arity.count(edge_type.rel) == 1 || edge_type.rel.rfind("_", 0) == 0)
                << edge_type.rel;
    }
}

}  // namespace
}  // namespace vantrel
