// SPDX-License-Identifier: MIT
// Memory the library replaces is released when it is replaced, not only at
// shutdown: repeating an operation keeps the blocks in use flat. The blocks
// are counted by the test allocator (every block handed out while armed and
// not yet freed).
#include "failing_alloc.hpp"
#include "support.hpp"

namespace {

constexpr int kRounds = 8;

// Runs step twice to settle what it keeps, then kRounds times more; the
// live blocks after each later round equal those after the second.
template <typename Step>
void expect_flat(const char *what, Step step) {
    SCOPED_TRACE(what);
    fa::fail_at(0, false);
    for (int i = 0; i < 2; i++)
        fa::armed_call([&] {
            step();
            return 0;
        });
    long settled = fa::live();
    for (int i = 0; i < kRounds; i++) {
        fa::armed_call([&] {
            step();
            return 0;
        });
        ASSERT_EQ(fa::live(), settled) << "round " << i + 1;
    }
}

int g_seq;

}  // namespace

TEST_F(Vtnh, ReinitialisingReleasesTheWholeState) {
    ASSERT_EQ(vtnh_set_context("AppVersion", "1.0"), 0);
    expect_flat("vtnh_init", [] {
        EXPECT_EQ(vtnh_init(), 0);
        EXPECT_EQ(vtnh_register(
                      "Host", [](const char *, void *) { return 0; }, nullptr),
                  0);
        EXPECT_EQ(vtnh_set_context("AppVersion", "1.0"), 0);
        EXPECT_EQ(vtnh_scan_template(R"({"Type":"NativeHandler","DefaultValue":"A"})"), 1);
    });
    vtnh_shutdown();
    EXPECT_EQ(fa::live(), 0);
}

TEST_F(Vtnh, EachNewItemReleasesTheTextsReadFromTheOneBefore) {
    ASSERT_EQ(vtnh_invoke_begin("Any"), 0);
    expect_flat("vtnh_arg_set_item and vtnh_item_get", [] {
        char item[64];
        snprintf(item, sizeof item, R"({"a":"v%d","b":{"c":[%d]}})", g_seq, g_seq);
        g_seq++;
        EXPECT_EQ(vtnh_arg_set_item(item), 0);
        EXPECT_NE(vtnh_item_get("a"), nullptr);
        EXPECT_NE(vtnh_item_get("b.c"), nullptr);
    });
    vtnh_shutdown();
    EXPECT_EQ(fa::live(), 0);
}

TEST_F(Vtnh, RebuildingTheRemovedListReleasesTheOldOne) {
    // Every run of the reset empties the settings, so that each one has a
    // removed list of its own to build.
    ASSERT_EQ(vtnh_invoke_begin("ResetAppSettings"), 0);
    for (const char *k : {"a", "b", "c"}) ASSERT_EQ(vtnh_arg_set(k, "1"), 0);
    expect_flat("vtnh_invoke and vtnh_out_removed", [] {
        EXPECT_EQ(vtnh_invoke(), 0);
        EXPECT_NE(vtnh_out_removed(0), nullptr);
        EXPECT_EQ(vtnh_arg_set("a", "1"), 0);
    });
    vtnh_shutdown();
    EXPECT_EQ(fa::live(), 0);
}
