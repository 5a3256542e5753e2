// SPDX-License-Identifier: MIT
// vtnh_item_set makes the new member before it removes the matching ones, so
// that a call that runs out of memory leaves the item exactly as it was.
// Each allocation the call makes fails in turn, in an invocation of its own.
#include <string>

#include "failing_alloc.hpp"
#include "support.hpp"

namespace {

// Big enough that neither fits in the item document's free pool space: both
// the name and the value need storage of their own.
const std::string kName(600, 'n');
const std::string kValue(1 << 20, 'v');
const std::string kItem = "{\"Title\":\"t\",\"" + std::string(600, 'N') +
                          "\":\"old\",\"Port\":8080,\"" + kName + "\":\"again\"}";

struct Attempt {
    long fail_at;  // 0: nothing fails
    bool persistent;
    int rc;
    long calls;
    bool fired;
};

// Runs one invocation whose handler calls vtnh_item_set(kName, kValue) with
// the fail_at-th allocation of that call failing.
Attempt attempt(long fail_at, bool persistent) {
    static Attempt a;
    a = Attempt{fail_at, persistent, 99, 0, false};
    int rc = run_handler(
        "Edit",
        [] {
            fa::fail_at(a.fail_at, a.persistent);
            a.rc = fa::armed_call([] { return vtnh_item_set(kName.c_str(), kValue.c_str()); });
            a.calls = fa::calls();
            a.fired = fa::fired();
            fa::fail_at(0, false);
            return 0;
        },
        [] { EXPECT_EQ(vtnh_arg_set_item(kItem.c_str()), 0); });
    EXPECT_EQ(rc, 0);
    return a;
}

class ItemSetOutOfMemory : public Vtnh, public ::testing::WithParamInterface<bool> {};

TEST_P(ItemSetOutOfMemory, LeavesTheItemExactlyAsItWas) {
    bool persistent = GetParam();
    Attempt clean = attempt(0, persistent);
    ASSERT_EQ(clean.rc, 0);
    // The name and the value each need an allocation of their own.
    ASSERT_GE(clean.calls, 2);
    const std::string edited = str_or(vtnh_out_item_json());
    EXPECT_EQ(edited, "{\"Title\":\"t\",\"Port\":8080,\"" + kName + "\":\"" + kValue + "\"}");

    for (long n = 1; n <= clean.calls; n++) {
        Attempt a = attempt(n, persistent);
        ASSERT_TRUE(a.fired) << "allocation " << n << " of " << clean.calls;
        EXPECT_EQ(a.rc, VTNH_ERR_OOM) << "allocation " << n;
        EXPECT_STREQ(vtnh_last_error(), "out of memory") << "allocation " << n;
        // Read from the host after the run: the item as it was passed.
        EXPECT_EQ(str_or(vtnh_out_item_json()), kItem) << "allocation " << n;
    }
    vtnh_shutdown();
    EXPECT_EQ(fa::live(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, ItemSetOutOfMemory, ::testing::Values(false, true),
                         [](const auto &info) {
                             return info.param ? "FromThatOneOn" : "ThatOneOnly";
                         });

}  // namespace
