#include "tools/sim/FleetSimulation.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace vrexa::sim::fleet_simulation_test {
namespace {

TEST(FleetSimulationTest, IdealTimeSharesOnePoolAmongTheClientsPresent) {
    const struct {
        const char* name;
        std::vector<double> arrivals;
        double capacity;
        double expected;
    } cases[] = {
        // 100 bytes each, a link of 10 bytes/s.
        {"no clients", {}, 10, 0},
        {"alone, held by its link", {0}, 1000, 10},
        {"alone, held by the pool", {0}, 5, 20},
        {"two at once share the pool", {0, 0}, 10, 20},
        {"the second comes after the first left", {0, 100}, 10, 10},
        // The first has 50 bytes when the second comes; both then move at 5
        // bytes/s until the first leaves at 15 s, the second alone after.
        {"overlapping", {0, 5}, 10, 15},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(IdealMeanDownloadSeconds(c.arrivals, 100, c.capacity, 10), c.expected) << c.name;
    }
}

TEST(FleetSimulationTest, NearAndFarNodesCarryTheirShareOfCapacity) {
    // Nodes from 20 to 300 ms away, their distance unrelated to their
    // capacity: a fleet that judged nodes by their distance would crowd the
    // near ones and leave the far ones idle.
    for (std::uint32_t seed : {1u, 2u}) {
        FleetConfig config;
        config.clients = 1000;
        config.nodes = 6;
        config.smallestLatency = 0.02;
        config.largestLatency = 0.3;
        config.seed = seed;
        const FleetFigures figures = RunFleet(config);
        ASSERT_EQ(figures.nodes.size(), 6u);
        for (std::size_t i = 0; i < figures.nodes.size(); ++i) {
            const NodeFigures& node = figures.nodes[i];
            EXPECT_LE(std::abs(node.loadShare / node.capacityShare - 1.0), 0.10)
                << "seed " << seed << ", node " << i << ": load share " << node.loadShare << ", capacity share "
                << node.capacityShare;
        }
        // The largest node fails and returns: the fleet leaves it and finds
        // it again.
        EXPECT_GE(figures.moveOffSeconds, 0) << "seed " << seed;
        EXPECT_GE(figures.moveBackSeconds, 0) << "seed " << seed;
        EXPECT_GT(figures.failedRequests, 0u) << "seed " << seed;
    }
}

}  // namespace
}  // namespace vrexa::sim::fleet_simulation_test
