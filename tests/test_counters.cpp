// SPDX-License-Identifier: MIT
// The scan's node, empty-node and reference counters only grow and stop at
// INT_MAX: 801 scans of the largest template would otherwise overflow them.
// Reaching INT_MAX through scans takes minutes, so the library's counting
// step is tested on its own here, and the scans count as before.
#include "support.hpp"

#include <climits>

#include "../src/base/counter.hpp"

TEST(Counter, StopsAtIntMax) {
    struct Case {
        int from, steps, want;
    };
    const Case cases[] = {
        {0, 1, 1},
        {INT_MAX - 2, 1, INT_MAX - 1},
        {INT_MAX - 2, 2, INT_MAX},
        {INT_MAX - 2, 5, INT_MAX},
        {INT_MAX, 1000, INT_MAX},
    };
    for (const Case &c : cases) {
        int n = c.from;
        for (int i = 0; i < c.steps; i++) vtnh_impl::count_up(n);
        EXPECT_EQ(n, c.want) << c.from << " + " << c.steps;
    }
}

TEST_F(Vtnh, ScanCountersCountEveryNode) {
    const char *t = R"([{"Type":"NativeHandler","DefaultValue":"A"},{"Type":"NativeHandler"},)"
                    R"({"Type":"NativeHandler","DefaultValue":"A"}])";
    for (int i = 1; i <= 3; i++) {
        ASSERT_EQ(vtnh_scan_template(t), 3);
        EXPECT_EQ(vtnh_scan_node_count(), 3 * i);
        EXPECT_EQ(vtnh_scan_empty_count(), i);
        EXPECT_EQ(vtnh_required_refs("A"), 2 * i);
    }
}
