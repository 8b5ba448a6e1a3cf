// The drop rule of the kit network device's fault injection.
#include <gtest/gtest.h>

#include <vector>

#include "ipstack/ip/tNetIfFusion.h"

namespace nKELVRNIPSTACK_23_8 {
namespace {

std::vector<int> Dropped(uint32_t interval, uint32_t burst, int items) {
    tFaultInjection rule;
    rule.interval = interval;
    rule.burst = burst;
    std::vector<int> dropped;
    for (int i = 1; i <= items; ++i)
        if (rule.Drop()) dropped.push_back(i);
    return dropped;
}

TEST(FaultInjectionTest, EveryIntervalStartsABurst) {
    struct Case {
        uint32_t interval, burst;
        std::vector<int> dropped;
    };
    const Case cases[] = {
        {3, 2, {3, 4, 6, 7, 9, 10}},
        {3, 0, {}},
        {0, 2, {}},
        {1, 1, {1, 3, 5, 7, 9}},  // the item ending a burst passes
        {4, 1, {4, 8}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Dropped(c.interval, c.burst, 10), c.dropped) << c.interval << "/" << c.burst;
}

}  // namespace
}  // namespace nKELVRNIPSTACK_23_8
