// SPDX-License-Identifier: MIT
// Where lack of memory must not change an answer (an index that cannot grow,
// a list that cannot be built) and where it must be reported (a scan whose
// implicit initialisation failed). Each allocation of the call fails in turn.
#include <string>

#include "failing_alloc.hpp"
#include "support.hpp"

namespace {

int h_ok(const char *, void *) { return 0; }

std::string host_name(int i) { return "Host" + std::to_string(i); }

}  // namespace

// The registry's index grows when the 17th handler is registered; when that
// growth fails the handler is still found, and registering it again replaces
// it in place.
TEST_F(Vtnh, ARegistrationWhoseIndexCannotGrowIsStillFound) {
    const int before = 16 - kBuiltinCount;
    const std::string name = host_name(before);
    long failed = 0;
    for (long k = 1;; k++) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        ASSERT_EQ(vtnh_init(), 0);
        for (int i = 0; i < before; i++)
            ASSERT_EQ(vtnh_register(host_name(i).c_str(), h_ok, nullptr), 0);
        ASSERT_EQ(vtnh_count(), 16);
        fa::fail_at(k, false);
        int rc = fa::armed_call([&] { return vtnh_register(name.c_str(), h_ok, nullptr); });
        bool fired = fa::fired();
        fa::fail_at(0, false);
        if (rc == VTNH_ERR_OOM) {
            EXPECT_EQ(vtnh_is_registered(name.c_str()), 0);
            EXPECT_EQ(vtnh_count(), 16);
            failed++;
        } else {
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(vtnh_is_registered(name.c_str()), 1);
            EXPECT_EQ(vtnh_register(name.c_str(), h_ok, nullptr), 0);
            EXPECT_EQ(vtnh_count(), 17);
            EXPECT_STREQ(vtnh_name(16), name.c_str());
            for (int i = 0; i < before; i++) EXPECT_EQ(vtnh_is_registered(host_name(i).c_str()), 1);
        }
        if (!fired) break;
    }
    EXPECT_GE(failed, 1);  // the name's copy
    vtnh_shutdown();
    EXPECT_EQ(fa::live(), 0);
}

// Without memory for the removed list, vtnh_out_removed walks the starting
// copy and gives the same keys in the same order.
TEST_F(Vtnh, RemovedKeysWithoutMemoryForTheirList) {
    ASSERT_EQ(vtnh_invoke_begin("ResetAppSettings"), 0);
    for (const char *k : {"a", "b", "c", "d", "e"}) ASSERT_EQ(vtnh_arg_set(k, "1"), 0);
    ASSERT_EQ(vtnh_invoke(), 0);
    // Two keys come back after the run, so that the removed ones are not
    // simply the starting copy.
    ASSERT_EQ(vtnh_arg_set("b", "2"), 0);
    ASSERT_EQ(vtnh_arg_set("d", "2"), 0);
    const char *const want[] = {"a", "c", "e", nullptr};
    for (bool starved : {true, false}) {
        SCOPED_TRACE(starved ? "no memory" : "with memory");
        fa::fail_at(starved ? 1 : 0, true);
        for (int i = 0; i < 4; i++) {
            const char *got = fa::armed_call([&] { return vtnh_out_removed(i); });
            EXPECT_STREQ(got, want[i]) << "index " << i;
        }
        EXPECT_EQ(fa::armed_call([] { return vtnh_out_removed(-1); }), nullptr);
        EXPECT_EQ(fa::fired(), starved);
        fa::fail_at(0, false);
    }
    EXPECT_EQ(vtnh_out_removed_count(), 3);
    vtnh_shutdown();
    EXPECT_EQ(fa::live(), 0);
}

// A scan that initialises the library reports the initialisation's lack of
// memory; a scan that counts has a whole initialisation behind it.
TEST_F(Vtnh, AScanWhoseInitialisationFailsSaysSo) {
    long failed = 0;
    for (long k = 1;; k++) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        vtnh_shutdown();
        fa::fail_at(k, false);
        int rc = fa::armed_call(
            [] { return vtnh_scan_template(R"({"Type":"NativeHandler","DefaultValue":"A"})"); });
        bool fired = fa::fired();
        fa::fail_at(0, false);
        if (rc == VTNH_ERR_OOM) {
            EXPECT_STREQ(vtnh_last_error(), "out of memory");
            failed++;
        } else {
            ASSERT_EQ(rc, 1);
            EXPECT_EQ(vtnh_count(), kBuiltinCount);
            EXPECT_EQ(vtnh_required_refs("A"), 1);
        }
        if (!fired) break;
    }
    EXPECT_GE(failed, kBuiltinCount);  // at least one allocation per built-in
    vtnh_shutdown();
    EXPECT_EQ(fa::live(), 0);
}
