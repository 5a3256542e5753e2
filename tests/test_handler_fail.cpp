// SPDX-License-Identifier: MIT
// vtnh_handler_fail: a handler fails its run with its own message.
#include "summary_reader.hpp"
#include "support.hpp"

#include <string>

namespace {

// The fixture adds nothing to Vtnh except a suite name. Most tests pass a body to run_handler
// under the name "Failing" and then check that the status, the last error, the run's own error and
// the summary agree.
class HandlerFail : public Vtnh {};

// What a run left: its status, the last error right after vtnh_invoke, the
// run's failure message and the summary's "error" member.
struct Outcome {
    int rc;
    std::string last_error;
    std::string run_error;
    std::string summary_error;
};

template <typename Body>
Outcome run(Body body) {
    Outcome o;
    // The last error is copied straight after the run, because the getters below are library calls
    // too and a later message would replace it. str_or turns a NULL run error into text, as a
    // std::string cannot be built from NULL.
    o.rc = run_handler("Failing", body);
    o.last_error = vtnh_last_error();
    o.run_error = str_or(vtnh_result_error());
    o.summary_error = summary_member("error");
    return o;
}

// Summary members are compared as raw JSON, so the expected message has to be encoded too. Only
// the quote and the backslash are escaped, which is enough for the messages here: handler
// "Failing" becomes handler \"Failing\". A row whose message holds a control character would need
// more.
std::string json_string(const std::string &text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

TEST_F(HandlerFail, TheRunFailsWithTheHandlersMessage) {
    struct Row {
        const char *what;
        // A plain function pointer, so a row's lambda can capture nothing.
        int (*body)();
        const char *message;  // what the run carries
    };
    static const Row rows[] = {
        {"returned", [] { return vtnh_handler_fail("no server answered"); }, "no server answered"},
        {"then returns 0",
         [] {
             vtnh_handler_fail("failed, but returns 0");
             return 0;
         },
         "failed, but returns 0"},
        {"then returns another code",
         [] {
             vtnh_handler_fail("failed, then bad args");
             return VTNH_ERR_BAD_ARGS;
         },
         "failed, then bad args"},
        {"then returns a value that is no code",
         [] {
             vtnh_handler_fail("failed, then 42");
             // The body's return value does not count once vtnh_handler_fail was called: 0,
             // VTNH_ERR_BAD_ARGS and 42 must all end as VTNH_ERR_HANDLER_FAILED.
             return 42;
         },
         "failed, then 42"},
        {"the last of two calls",
         [] {
             vtnh_handler_fail("first");
             return vtnh_handler_fail("second");
         },
         "second"},
        {"a service failing after it",
         [] {
             vtnh_handler_fail("the handler's reason");
             // This failing call replaces the last error while the handler still runs. The run
             // must nevertheless end with the handler's reason, in the last error as well as in
             // the run's own.
             EXPECT_EQ(vtnh_log_add(nullptr, nullptr), VTNH_ERR_INVALID_ARG);
             EXPECT_STREQ(vtnh_last_error(), "log_add: key and display both NULL");
             return 0;
         },
         "the handler's reason"},
        {"a printf directive is text", [] { return vtnh_handler_fail("100% %s %n done"); },
         "100% %s %n done"},
        {"NULL", [] { return vtnh_handler_fail(nullptr); },
         "handler \"Failing\": ERR_HANDLER_FAILED"},
        {"empty", [] { return vtnh_handler_fail(""); }, "handler \"Failing\": ERR_HANDLER_FAILED"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Outcome o = run(r.body);
        EXPECT_EQ(o.rc, VTNH_ERR_HANDLER_FAILED);
        EXPECT_EQ(o.last_error, r.message);
        EXPECT_EQ(o.run_error, r.message);
        EXPECT_EQ(o.summary_error, json_string(r.message));
        // Code and status stay the same for every row; only the message differs.
        EXPECT_EQ(summary_member("code"), "-3");
        EXPECT_EQ(summary_member("status"), "\"ERR_HANDLER_FAILED\"");
    }
}

TEST_F(HandlerFail, ReturnsTheFailureAndSetsTheLastErrorAtOnce) {
    // Static locals can be used in a lambda without a capture, so the handler reads its message
    // from here and leaves its results here.
    static int returned;
    static std::string seen;
    static const char *message;
    // An empty or NULL message gives the message a run without one gets.
    for (const char *m : {"at once", "", static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(str_or(m));
        message = m;
        ASSERT_EQ(run_handler("Failing",
                              [] {
                                  returned = vtnh_handler_fail(message);
                                  seen = vtnh_last_error();
                                  return 0;
                              }),
                  VTNH_ERR_HANDLER_FAILED);
        EXPECT_EQ(returned, VTNH_ERR_HANDLER_FAILED);
        // NULL is tested before the first character is read. The handler already sees the
        // replacement text for "" and NULL, before its run has ended.
        EXPECT_EQ(seen, m && *m ? m : "handler \"Failing\": ERR_HANDLER_FAILED");
    }
}

TEST_F(HandlerFail, TheMessageIsCutAsTheLastErrorIs) {
    static std::string message;
    // 1022 ASCII bytes, then a two-byte character that does not fit whole.
    message = std::string(VTNH_MAX_ERROR_BYTES - 1, 'a') + "\xC3\xA9" + "tail";
    Outcome o = run([] { return vtnh_handler_fail(message.c_str()); });
    EXPECT_EQ(o.rc, VTNH_ERR_HANDLER_FAILED);
    // One byte is left after the letters and the character needs two, so it is dropped whole. The
    // bytes of "tail" must not move up into the gap.
    EXPECT_EQ(o.last_error, std::string(VTNH_MAX_ERROR_BYTES - 1, 'a'));
    EXPECT_EQ(o.run_error, o.last_error);
}

TEST_F(HandlerFail, AMessageTheLibraryOwnsIsReadWhole) {
    // The last error text itself, a setting and a log line: texts the call
    // may write over.
    struct Row {
        const char *what;
        int (*body)();
        const char *message;
    };
    static const Row rows[] = {
        {"the last error",
         [] {
             vtnh_set(nullptr, "v");  // writes a message
             // The argument points at the library's own message, so the text has to survive being
             // both the source and the target of the call.
             return vtnh_handler_fail(vtnh_last_error());
         },
         "NULL key"},
        {"a setting",
         [] {
             vtnh_set("Reason", "kept in the settings");
             return vtnh_handler_fail(vtnh_in_get("Reason"));
         },
         "kept in the settings"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Outcome o = run(r.body);
        EXPECT_EQ(o.rc, VTNH_ERR_HANDLER_FAILED);
        EXPECT_EQ(o.last_error, r.message);
        EXPECT_EQ(o.run_error, r.message);
    }
}

TEST_F(HandlerFail, RefusedOutsideAHandler) {
    // No handler has run yet in this test; the second half repeats the call after a run has ended.
    EXPECT_EQ(vtnh_handler_fail("host"), VTNH_ERR_INVALID_ARG);
    EXPECT_STREQ(vtnh_last_error(), "vtnh_handler_fail outside a handler");
    // After a run, the refusal leaves the run as it was.
    ASSERT_EQ(run_handler("Fine", [] { return 0; }), 0);
    EXPECT_EQ(vtnh_handler_fail("late"), VTNH_ERR_INVALID_ARG);
    EXPECT_STREQ(vtnh_last_error(), "vtnh_handler_fail outside a handler");
    EXPECT_EQ(vtnh_result_error(), nullptr);
    EXPECT_EQ(summary_member("code"), "0");
    EXPECT_EQ(summary_member("error"), "null");
}

TEST_F(HandlerFail, ANewRunStartsWithoutTheFailure) {
    static int runs;
    // A static keeps its value when the test is repeated in one process, so the count is reset
    // before use.
    runs = 0;
    ASSERT_EQ(run_handler("Twice",
                          [] {
                              // The count is 1 in the first run and 2 in the second, so only the
                              // first one fails although the handler returns 0 both times.
                              if (++runs == 1) vtnh_handler_fail("only the first run");
                              return 0;
                          }),
              VTNH_ERR_HANDLER_FAILED);
    EXPECT_STREQ(vtnh_result_error(), "only the first run");
    // The same invocation run again succeeds.
    EXPECT_EQ(vtnh_invoke(), 0);
    EXPECT_EQ(vtnh_result_error(), nullptr);
    EXPECT_EQ(summary_member("error"), "null");
    // A new invocation closes the run.
    ASSERT_EQ(vtnh_invoke_begin("Twice"), 0);
    EXPECT_EQ(vtnh_result_error(), nullptr);
}

TEST_F(HandlerFail, TheResultRecordStaysReadable) {
    Outcome o = run([] {
        vtnh_result_set_message("K", "Shown");
        vtnh_log_add("L", "line");
        return vtnh_handler_fail("failed after deciding");
    });
    EXPECT_EQ(o.rc, VTNH_ERR_HANDLER_FAILED);
    // Failing a run does not discard what the handler had recorded before: the message, the log
    // line and the result flag are all still there.
    EXPECT_STREQ(vtnh_result_message(), "Shown");
    EXPECT_EQ(vtnh_log_count(), 1);
    EXPECT_EQ(vtnh_result_has_result(), 1);
}
