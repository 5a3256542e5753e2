// SPDX-License-Identifier: MIT
// One host handler run from end to end: arguments in, settings and message
// out, the change report.
#include "support.hpp"

TEST_F(Vtnh, HostHandlerRunsEndToEnd) {
    int rc = run_handler(
        "Hello",
        [] {
            vtnh_set("Greeting", "hello");
            return vtnh_result_set_message("HelloKey", "Hello!");
        },
        [] { vtnh_arg_set("ID", "42"); });
    ASSERT_EQ(rc, 0);
    EXPECT_STREQ(vtnh_result_message(), "Hello!");
    EXPECT_STREQ(vtnh_out_value("Greeting"), "hello");
    EXPECT_EQ(vtnh_out_changed("Greeting"), 1);
    EXPECT_EQ(vtnh_out_changed("ID"), 0);
}
