// SPDX-License-Identifier: MIT
// Status codes, the last error text and the bounded warning list.
#include "support.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Read before any test runs, so that the initial content is seen whatever
// order the tests run in.
const char *const g_initial_error_ptr = vtnh_last_error();
const std::string g_initial_error = g_initial_error_ptr ? g_initial_error_ptr : "<NULL>";

int ok_handler(const char *, void *) { return 0; }

const char kNopeMessage[] = "\"nope\" is not registered";

// Sets the last error without initialising the library.
void leave_an_error() {
    ASSERT_EQ(vtnh_unregister("nope"), VTNH_ERR_NOT_REGISTERED);
    ASSERT_STREQ(vtnh_last_error(), kNopeMessage);
}

// One warning for every key set twice through vtnh_arg_set.
void produce_duplicate_warnings(int n) {
    for (int i = 0; i < n; i++) {
        std::string key = "k" + std::to_string(i);
        ASSERT_EQ(vtnh_arg_set(key.c_str(), "1"), 0);
        ASSERT_EQ(vtnh_arg_set(key.c_str(), "2"), 0);
    }
}

}  // namespace

TEST_F(Vtnh, StatusNames) {
    const struct {
        int code;
        const char *name;
    } cases[] = {
        {0, "OK"},
        {-1, "ERR_NOT_REGISTERED"},
        {-2, "ERR_BAD_ARGS"},
        {-3, "ERR_HANDLER_FAILED"},
        {-4, "ERR_NO_CALLBACK"},
        {-5, "ERR_INVALID_ARG"},
        {-6, "ERR_OOM"},
        {-7, "ERR_BUSY"},
        {-8, "PENDING"},
        {-9, "ERR_CANCELLED"},
        {1, "ERR_UNKNOWN"},
        {-10, "ERR_UNKNOWN"},
        {-100, "ERR_UNKNOWN"},
        {100, "ERR_UNKNOWN"},
        {INT_MAX, "ERR_UNKNOWN"},
        {INT_MIN, "ERR_UNKNOWN"},
    };
    for (const auto &c : cases) EXPECT_STREQ(vtnh_strerror(c.code), c.name) << c.code;
    EXPECT_EQ(VTNH_OK, 0);
    EXPECT_EQ(VTNH_ERR_NOT_REGISTERED, -1);
    EXPECT_EQ(VTNH_ERR_BAD_ARGS, -2);
    EXPECT_EQ(VTNH_ERR_HANDLER_FAILED, -3);
    EXPECT_EQ(VTNH_ERR_NO_CALLBACK, -4);
    EXPECT_EQ(VTNH_ERR_INVALID_ARG, -5);
    EXPECT_EQ(VTNH_ERR_OOM, -6);
    EXPECT_EQ(VTNH_ERR_BUSY, -7);
    EXPECT_EQ(VTNH_PENDING, -8);
    EXPECT_EQ(VTNH_ERR_CANCELLED, -9);
}

TEST_F(Vtnh, LastErrorStartsEmptyAndIsNeverNull) {
    EXPECT_NE(g_initial_error_ptr, nullptr);
    EXPECT_EQ(g_initial_error, "");
    EXPECT_NE(vtnh_last_error(), nullptr);
    // The same buffer, whatever it holds.
    leave_an_error();
    EXPECT_EQ(vtnh_last_error(), g_initial_error_ptr);
}

// "\"" name "\" is not registered" is the name plus 20 bytes; the buffer
// keeps 1023 of them.
TEST_F(Vtnh, LastErrorIsCutAfter1023Bytes) {
    for (size_t len : {1002u, 1003u, 1004u, 1024u}) {
        SCOPED_TRACE(len);
        std::string name(len, 'n');
        name.back() = 'z';
        std::string full = "\"" + name + "\" is not registered";
        ASSERT_EQ(vtnh_unregister(name.c_str()), VTNH_ERR_NOT_REGISTERED);
        std::string kept = vtnh_last_error();
        EXPECT_EQ(kept, full.substr(0, 1023));
        EXPECT_EQ(kept.size(), std::min<size_t>(full.size(), 1023));
    }
    // The 1044-byte message of a 1024-byte name after initialisation, too.
    ASSERT_EQ(vtnh_init(), 0);
    std::string name(1024, 'x');
    ASSERT_EQ(std::string("\"" + name + "\" is not registered").size(), 1044u);
    ASSERT_EQ(vtnh_unregister(name.c_str()), VTNH_ERR_NOT_REGISTERED);
    EXPECT_EQ(std::string(vtnh_last_error()), "\"" + name.substr(0, 1022));
    // A 1050-byte NULL-function message is cut the same way.
    ASSERT_EQ(vtnh_register(name.c_str(), nullptr, nullptr), VTNH_ERR_INVALID_ARG);
    EXPECT_EQ(std::string(vtnh_last_error()), "register \"" + name.substr(0, 1013));
}

// Every cut ends on a whole UTF-8 character: one that would be split goes
// whole. Each cut is tried with a character of 2, 3 and 4 bytes that starts
// 1 to 4 bytes before it (starting its own width before, it just fits).
TEST_F(Vtnh, CutsKeepWholeUtf8Characters) {
    const char *const chars[] = {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};
    struct Cut {
        const char *what;
        size_t prefix, cap;  // bytes of the text before the caller's, the bound
        std::function<std::string(const std::string &)> cut_text;  // runs it, gives what was kept
    };
    const Cut cuts[] = {
        {"last error", 10, 1023,
         [](const std::string &name) {
             EXPECT_EQ(vtnh_register(name.c_str(), nullptr, nullptr), VTNH_ERR_INVALID_ARG);
             return std::string(vtnh_last_error());
         }},
        {"warning", 25, 511,
         [](const std::string &key) {
             EXPECT_EQ(vtnh_invoke_begin("W"), 0);
             EXPECT_EQ(vtnh_arg_set(key.c_str(), "1"), 0);
             EXPECT_EQ(vtnh_arg_set_json(("{\"" + key + "\":\"2\"}").c_str()), 0);
             return std::string(str_or(vtnh_warning(0)));
         }},
        {"duplicate argument key", 24, 224,
         [](const std::string &key) {
             EXPECT_EQ(vtnh_invoke_begin("W"), 0);
             EXPECT_EQ(vtnh_arg_set(key.c_str(), "1"), 0);
             EXPECT_EQ(vtnh_arg_set(key.c_str(), "2"), 0);
             std::string w = str_or(vtnh_warning(0));
             // What the message shows of the key, up to its closing quote.
             return w.substr(0, w.rfind("\" (last wins)"));
         }},
    };
    for (const Cut &cut : cuts) {
        for (const char *c : chars) {
            size_t width = strlen(c);
            for (size_t before = 1; before <= width; before++) {
                SCOPED_TRACE(std::string(cut.what) + ", width " + std::to_string(width) +
                             ", starting " + std::to_string(before) + " before the cut");
                size_t start = cut.cap - before;  // where the character starts in the text
                std::string text = std::string(start - cut.prefix, 'a') + c + "zz";
                std::string kept = cut.cut_text(text);
                size_t want = before == width ? cut.cap : start;
                ASSERT_EQ(kept.size(), want);
                EXPECT_EQ(kept.substr(cut.prefix), text.substr(0, want - cut.prefix));
            }
        }
    }
}

// Names and keys from the caller land in messages as plain text.
// A text that fits is kept whole: only a cut steps back over a character,
// so a message of exactly 1023 bytes that ends in an unfinished one keeps
// every byte.
TEST_F(Vtnh, AMessageThatFitsIsNeverCut) {
    static std::string message;
    for (const char *tail : {"\xe2\x82", "\xf0\x9f\x98", "\xc3", "\xe2\x82\xac"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(tail)));
        message = std::string(1023 - strlen(tail), 'm') + tail;
        int rc = run_handler("Fits", [] { return vtnh_handler_fail(message.c_str()); });
        ASSERT_EQ(rc, VTNH_ERR_HANDLER_FAILED);
        EXPECT_EQ(std::string(vtnh_last_error()), message);
        EXPECT_EQ(str_or(vtnh_result_error()), message);
    }
}

TEST_F(Vtnh, CallerTextInMessagesIsNotAFormat) {
    ASSERT_EQ(vtnh_unregister("%s%n%d"), VTNH_ERR_NOT_REGISTERED);
    EXPECT_STREQ(vtnh_last_error(), "\"%s%n%d\" is not registered");
    ASSERT_EQ(vtnh_register("%s%n", nullptr, nullptr), VTNH_ERR_INVALID_ARG);
    EXPECT_STREQ(vtnh_last_error(), "register \"%s%n\": NULL function");
    ASSERT_EQ(vtnh_invoke_begin("W"), 0);
    ASSERT_EQ(vtnh_arg_set("%s%n", "1"), 0);
    ASSERT_EQ(vtnh_arg_set("%s%n", "2"), 0);
    ASSERT_EQ(vtnh_warning_count(), 1);
    EXPECT_STREQ(vtnh_warning(0), "arg_set: duplicate key \"%s%n\" (last wins)");
}

// Only initialisation, a successful vtnh_invoke_begin and the start of a
// handler call clear the last error; every other success leaves it.
TEST_F(Vtnh, WhichOperationsClearTheLastError) {
    struct Case {
        const char *label;
        std::function<void()> prepare;
        std::function<void()> op;
        std::string expected;
    };
    const std::string kept = kNopeMessage;
    auto init = [] { ASSERT_EQ(vtnh_init(), 0); };
    const std::vector<Case> cases = {
        {"vtnh_init", [] {}, [] { EXPECT_EQ(vtnh_init(), 0); }, ""},
        {"vtnh_init again", init, [] { EXPECT_EQ(vtnh_init(), 0); }, ""},
        {"implicit init by vtnh_register", [] {},
         [] { EXPECT_EQ(vtnh_register("X", ok_handler, nullptr), 0); }, ""},
        {"implicit init by vtnh_set_context", [] {},
         [] { EXPECT_EQ(vtnh_set_context("k", "v"), 0); }, ""},
        {"implicit init by vtnh_set_alert_cb", [] {},
         [] { EXPECT_EQ(vtnh_set_alert_cb(nullptr, nullptr), 0); }, ""},
        {"successful vtnh_invoke_begin", init, [] { EXPECT_EQ(vtnh_invoke_begin("X"), 0); }, ""},
        {"vtnh_invoke reaching the handler",
         [] {
             ASSERT_EQ(vtnh_register("X", ok_handler, nullptr), 0);
             ASSERT_EQ(vtnh_invoke_begin("X"), 0);
         },
         [] { EXPECT_EQ(vtnh_invoke(), 0); }, ""},
        {"vtnh_register after init", init,
         [] { EXPECT_EQ(vtnh_register("X", ok_handler, nullptr), 0); }, kept},
        {"vtnh_unregister", [] { ASSERT_EQ(vtnh_register("X", ok_handler, nullptr), 0); },
         [] { EXPECT_EQ(vtnh_unregister("X"), 0); }, kept},
        {"vtnh_set_context after init", init, [] { EXPECT_EQ(vtnh_set_context("k", "v"), 0); },
         kept},
        {"callback setter after init", init,
         [] { EXPECT_EQ(vtnh_set_translate_cb(nullptr, nullptr), 0); }, kept},
        {"vtnh_arg_set", [] { ASSERT_EQ(vtnh_invoke_begin("X"), 0); },
         [] { EXPECT_EQ(vtnh_arg_set("k", "v"), 0); }, kept},
        {"vtnh_arg_set_json", [] { ASSERT_EQ(vtnh_invoke_begin("X"), 0); },
         [] { EXPECT_EQ(vtnh_arg_set_json(R"({"k":"v"})"), 0); }, kept},
        {"vtnh_scan_template", init,
         [] { EXPECT_EQ(vtnh_scan_template(R"({"Type":"NativeHandler","DefaultValue":"A"})"), 1); },
         kept},
        {"vtnh_scan_reset", init, [] { vtnh_scan_reset(); }, kept},
        {"vtnh_warnings_clear", init, [] { EXPECT_EQ(vtnh_warnings_clear(), 0); }, kept},
        {"vtnh_shutdown", init, [] { vtnh_shutdown(); }, kept},
        {"queries and getters", init,
         [] {
             EXPECT_EQ(vtnh_count(), 9);
             EXPECT_EQ(vtnh_known_count(), 130);
             EXPECT_EQ(vtnh_required_count(), 0);
             EXPECT_EQ(vtnh_warning_count(), 0);
         },
         kept},
        {"failed vtnh_invoke_begin", init,
         [] { EXPECT_EQ(vtnh_invoke_begin(""), VTNH_ERR_INVALID_ARG); },
         "invoke_begin: empty, NULL or over-long name"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        vtnh_shutdown();
        c.prepare();
        leave_an_error();
        c.op();
        EXPECT_EQ(std::string(vtnh_last_error()), c.expected);
    }
}

TEST_F(Vtnh, HandlerStartsWithAnEmptyLastError) {
    std::string at_start = "<not run>";
    ASSERT_EQ(run_handler(
                  "H",
                  [&] {
                      at_start = vtnh_last_error();
                      return 0;
                  },
                  [] { ASSERT_EQ(vtnh_arg_set(nullptr, "v"), VTNH_ERR_INVALID_ARG); }),
              0);
    EXPECT_EQ(at_start, "");
}

TEST_F(Vtnh, SuccessAfterAFailureKeepsTheFailureMessage) {
    ASSERT_EQ(vtnh_register("X", nullptr, nullptr), VTNH_ERR_INVALID_ARG);
    ASSERT_STREQ(vtnh_last_error(), "register \"X\": NULL function");
    ASSERT_EQ(vtnh_register("X", ok_handler, nullptr), 0);
    EXPECT_STREQ(vtnh_last_error(), "register \"X\": NULL function");
    // The message written last is the one held.
    ASSERT_EQ(vtnh_register(nullptr, ok_handler, nullptr), VTNH_ERR_INVALID_ARG);
    EXPECT_STREQ(vtnh_last_error(), "register: empty, NULL or over-long name");
}

TEST_F(Vtnh, WarningListIsBoundedAt256) {
    ASSERT_EQ(vtnh_invoke_begin("W"), 0);
    produce_duplicate_warnings(300);
    ASSERT_EQ(vtnh_warning_count(), 256);
    EXPECT_STREQ(vtnh_warning(0), "arg_set: duplicate key \"k0\" (last wins)");
    EXPECT_STREQ(vtnh_warning(255), "arg_set: duplicate key \"k255\" (last wins)");
    EXPECT_EQ(vtnh_warning(256), nullptr);
    EXPECT_EQ(vtnh_warning(-1), nullptr);
    EXPECT_EQ(vtnh_warning(INT_MAX), nullptr);
    // Dropped warnings leave no trace in the last error.
    EXPECT_STREQ(vtnh_last_error(), "");

    // A clearing point makes room again.
    ASSERT_EQ(vtnh_invoke_begin("W"), 0);
    EXPECT_EQ(vtnh_warning_count(), 0);
    EXPECT_EQ(vtnh_warning(0), nullptr);
    produce_duplicate_warnings(1);
    EXPECT_EQ(vtnh_warning_count(), 1);
}

TEST_F(Vtnh, WarningsClearLeavesEverythingElse) {
    // Before initialisation there is nothing to clear.
    EXPECT_EQ(vtnh_warnings_clear(), 0);
    EXPECT_EQ(vtnh_count(), 0);
    // Scan warnings and argument warnings of an open invocation.
    ASSERT_EQ(vtnh_invoke_begin("ResetAppSettings"), 0);
    ASSERT_EQ(vtnh_scan_template(R"([{"Type":"NativeHandler","DefaultValue":"A"}])"), 1);
    produce_duplicate_warnings(3);
    ASSERT_GE(vtnh_warning_count(), 4);
    ASSERT_EQ(vtnh_arg_set(nullptr, "v"), VTNH_ERR_INVALID_ARG);
    std::string error = vtnh_last_error();
    EXPECT_EQ(vtnh_warnings_clear(), 0);
    EXPECT_EQ(vtnh_warning_count(), 0);
    EXPECT_EQ(vtnh_warning(0), nullptr);
    // The templates, the invocation and the last error stay.
    EXPECT_EQ(vtnh_scan_node_count(), 1);
    EXPECT_EQ(vtnh_required_refs("A"), 1);
    EXPECT_STREQ(vtnh_out_value("k0"), "2");
    EXPECT_EQ(vtnh_last_error(), error);
    EXPECT_EQ(vtnh_invoke(), 0);
    // New warnings are held again, up to the bound.
    produce_duplicate_warnings(VTNH_MAX_WARNINGS + 10);
    EXPECT_EQ(vtnh_warning_count(), VTNH_MAX_WARNINGS);
    EXPECT_EQ(vtnh_warnings_clear(), 0);
    EXPECT_EQ(vtnh_warning_count(), 0);
}

TEST_F(Vtnh, WarningsClearInsideAHandler) {
    static int count_after = -1, rc = -1;
    ASSERT_EQ(run_handler(
                  "Clears",
                  [] {
                      rc = vtnh_warnings_clear();
                      count_after = vtnh_warning_count();
                      return 0;
                  },
                  [] { produce_duplicate_warnings(2); }),
              0);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(count_after, 0);
    EXPECT_EQ(vtnh_warning_count(), 0);
}

TEST_F(Vtnh, WarningTextIsCutAfter511Bytes) {
    // "settings: duplicate key \"" key "\" (last wins)" is the key plus 38 bytes.
    for (size_t len : {472u, 473u, 474u, 600u}) {
        SCOPED_TRACE(len);
        std::string key(len, 'a');
        key.back() = 'b';
        std::string full = "settings: duplicate key \"" + key + "\" (last wins)";
        ASSERT_EQ(vtnh_invoke_begin("W"), 0);
        ASSERT_EQ(vtnh_arg_set(key.c_str(), "1"), 0);
        ASSERT_EQ(vtnh_arg_set_json(("{\"" + key + "\":\"2\"}").c_str()), 0);
        EXPECT_STREQ(vtnh_out_value(key.c_str()), "2");
        ASSERT_EQ(vtnh_warning_count(), 1);
        std::string got = vtnh_warning(0);
        EXPECT_EQ(got, full.substr(0, 511));
        EXPECT_EQ(got.size(), std::min<size_t>(full.size(), 511));
    }
}

TEST_F(Vtnh, DuplicateArgumentWarningShowsAtMost200KeyBytes) {
    std::string key(600, 'q');
    ASSERT_EQ(vtnh_invoke_begin("W"), 0);
    ASSERT_EQ(vtnh_arg_set(key.c_str(), "1"), 0);
    ASSERT_EQ(vtnh_arg_set(key.c_str(), "2"), 0);
    ASSERT_EQ(vtnh_warning_count(), 1);
    EXPECT_EQ(std::string(vtnh_warning(0)),
              "arg_set: duplicate key \"" + key.substr(0, 200) + "\" (last wins)");
}

// Warnings accumulate until the release of the state, a scan reset or an
// invocation opened under a valid name.
TEST_F(Vtnh, WhichOperationsClearTheWarnings) {
    struct Case {
        const char *label;
        std::function<void()> op;
        int expected;
    };
    const std::vector<Case> cases = {
        {"vtnh_init", [] { ASSERT_EQ(vtnh_init(), 0); }, 0},
        {"vtnh_shutdown", [] { vtnh_shutdown(); }, 0},
        {"vtnh_scan_reset", [] { vtnh_scan_reset(); }, 0},
        {"vtnh_invoke_begin", [] { ASSERT_EQ(vtnh_invoke_begin("Other"), 0); }, 0},
        {"vtnh_invoke_begin refusing its name",
         [] { ASSERT_EQ(vtnh_invoke_begin(nullptr), VTNH_ERR_INVALID_ARG); }, 2},
        {"vtnh_invoke", [] { ASSERT_EQ(vtnh_invoke(), 0); }, 2},
        {"vtnh_scan_template adds its own", [] { ASSERT_EQ(vtnh_scan_template("[]"), 0); }, 3},
        {"vtnh_register", [] { ASSERT_EQ(vtnh_register("Y", ok_handler, nullptr), 0); }, 2},
        {"vtnh_set_context", [] { ASSERT_EQ(vtnh_set_context("k", "v"), 0); }, 2},
        {"vtnh_unregister failing", [] { vtnh_unregister("nope"); }, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(vtnh_init(), 0);
        ASSERT_EQ(vtnh_register("W", ok_handler, nullptr), 0);
        ASSERT_EQ(vtnh_invoke_begin("W"), 0);
        ASSERT_EQ(vtnh_scan_template("[1]"), 0);  // one scan warning
        produce_duplicate_warnings(1);            // one argument warning
        ASSERT_EQ(vtnh_warning_count(), 2);
        c.op();
        EXPECT_EQ(vtnh_warning_count(), c.expected);
    }
}

// Warnings of several sources sit in one list, oldest first.
TEST_F(Vtnh, WarningsKeepTheirOrderAcrossSources) {
    ASSERT_EQ(vtnh_invoke_begin("W"), 0);
    ASSERT_EQ(vtnh_arg_set("a", "1"), 0);
    ASSERT_EQ(vtnh_arg_set_json(R"({"a":"2"})"), 0);
    ASSERT_EQ(vtnh_scan_template("[]"), 0);
    ASSERT_EQ(vtnh_arg_set("a", "3"), 0);
    ASSERT_EQ(vtnh_warning_count(), 3);
    EXPECT_STREQ(vtnh_warning(0), "settings: duplicate key \"a\" (last wins)");
    EXPECT_STREQ(vtnh_warning(1), "scan: template root is not an object (legacy cannot load it)");
    EXPECT_STREQ(vtnh_warning(2), "arg_set: duplicate key \"a\" (last wins)");
}
