// SPDX-License-Identifier: MIT
// Runs that finish later: a handler defers, the run is pending, and
// vtnh_resume, vtnh_validation_answer or vtnh_cancel ends it, from any
// thread. What works and what refuses while a run is pending, tokens that
// are not the pending run's, and the validation built-ins answered later.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "recording_host.hpp"
#include "support.hpp"

namespace {

// The Async fixture registers its deferring handler under this name. defer_handler and finish both
// expect to be called with it, so a handler registered under another name must not reach them
// without passing kName itself, as sync_handler does.
constexpr const char kName[] = "Later";
constexpr const char kDebrid[] = "ValidateDebridServiceSettings";
constexpr const char kMedia[] = "ValidateMediaServerSettings";

// Copies the text, so a test can keep one message and compare it after later library calls have
// replaced the library's own. The library must return a non-NULL pointer here, since a std::string
// cannot be built from NULL; where NULL is possible the tests use str_or instead.
std::string last_error() { return vtnh_last_error(); }

// The token the latest deferring handler got, and what the handlers do.
vtnh_token g_token;
// The library takes plain function pointers, so a test's lambda reaches body_handler through this
// global. It must be set before vtnh_invoke: calling an empty std::function throws.
std::function<int()> g_body;

int body_handler(const char *, void *) { return g_body(); }

// A handler that writes "A", shows the indicator and defers.
int defer_handler(const char *name, void *) {
    EXPECT_STREQ(name, kName);
    vtnh_set("A", "1");
    vtnh_indicator(1);
    // The return value matters as much as the token: a run only becomes pending when the handler
    // defers and also returns VTNH_PENDING, which is what a successful vtnh_defer gives back.
    return vtnh_defer(&g_token);
}

// A continuation that finishes the work: "B", a message, the indicator off.
int finish(const char *name, void *user) {
    EXPECT_STREQ(name, kName);
    // The counter is optional. A test that wants proof of exactly one call passes the address of
    // an int, the others pass NULL.
    if (user) ++*static_cast<int *>(user);
    vtnh_set("B", "2");
    vtnh_result_set_message("done", "Done");
    // Turns off what the first half turned on. Tests that expect the indicator record {1, 0} after
    // a resume count on this call for the 0.
    vtnh_indicator(0);
    return 0;
}

// The same work in one synchronous handler.
int sync_handler(const char *, void *) {
    vtnh_set("A", "1");
    vtnh_indicator(1);
    // Passes kName rather than its own registered name, because finish checks the name. The writes
    // come in the same order as in the deferred pair, which keeps the two summaries comparable as
    // text.
    return finish(kName, nullptr);
}

// Fixture for runs deferred by a handler. The inherited TearDown shuts the library down while host
// still exists, so a test may end with its run pending: the callbacks that the cancellation
// triggers still have a live record to write to.
class Async : public Vtnh {
protected:
    RecordingHost host;
    void SetUp() override {
        Vtnh::SetUp();
        // The token is a global and outlives each test. Zeroing it lets start() tell a token
        // written by this test's handler from one left by an earlier test.
        g_token = 0;
        host.install_ui();
        ASSERT_EQ(vtnh_register(kName, defer_handler, nullptr), 0);
    }
    // Opens an invocation of kName with argument "Old" and runs it to pending.
    void start() {
        // The argument "Old" is one that no handler here writes, so it shows that arguments pass
        // through a deferred run unchanged. A failed ASSERT leaves only this helper, not the
        // calling test, which then goes on without a pending run.
        ASSERT_EQ(vtnh_invoke_begin(kName), 0);
        ASSERT_EQ(vtnh_arg_set("Old", "x"), 0);
        ASSERT_EQ(vtnh_invoke(), VTNH_PENDING);
        ASSERT_NE(g_token, 0u);
        ASSERT_EQ(vtnh_pending(), g_token);
    }
    // Builds the refusal text for the current g_token. With token 5, op "vtnh_set" gives:
    // vtnh_set: run of "Later" is pending (token 5).
    std::string pending_message(const char *op) const {
        return std::string(op) + ": run of \"" + kName + "\" is pending (token " +
               std::to_string(g_token) + ")";
    }
};

// Takes the summary of a synchronous run as the reference, then does the same work in two halves
// and compares the whole JSON text, so a difference in any member shows up without being listed
// here.
TEST_F(Async, DeferredRunEndsAsTheSynchronousOne) {
    ASSERT_EQ(vtnh_register("Sync", sync_handler, nullptr), 0);
    ASSERT_EQ(vtnh_invoke_begin("Sync"), 0);
    ASSERT_EQ(vtnh_arg_set("Old", "x"), 0);
    ASSERT_EQ(vtnh_invoke(), 0);
    std::string sync = vtnh_result_json();
    // Drops the synchronous run's indicator calls, so that the records checked below come from the
    // deferred run alone.
    host.clear_records();

    start();
    EXPECT_STREQ(vtnh_strerror(VTNH_PENDING), "PENDING");
    EXPECT_EQ(host.indicator, (std::vector<int>{1}));
    int calls = 0;
    EXPECT_EQ(vtnh_resume(g_token, finish, &calls), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(vtnh_pending(), 0u);
    EXPECT_EQ(host.indicator, (std::vector<int>{1, 0}));
    // Same outcome but for the handler's name; the change report compares
    // against the arguments the run started with.
    std::string deferred = vtnh_result_json();
    std::string expected = sync;
    // The 6 is the length of "Sync" with its two quotes. Searching with the quotes keeps the match
    // to a complete JSON string. If the name were not found, replace would throw, as npos lies
    // beyond the end of the text.
    expected.replace(expected.find("\"Sync\""), 6, std::string("\"") + kName + "\"");
    EXPECT_EQ(deferred, expected);
    EXPECT_EQ(vtnh_out_changed("A"), 1);
    EXPECT_EQ(vtnh_out_changed("Old"), 0);
    EXPECT_STREQ(vtnh_result_message(), "Done");
    // The token is used up, and the next invocation works.
    EXPECT_EQ(vtnh_resume(g_token, finish, nullptr), VTNH_ERR_INVALID_ARG);
    EXPECT_EQ(vtnh_invoke_begin(kName), 0);
}

// Runs one handler body per case. Deferring and returning VTNH_PENDING are tried separately and
// then together with a reported failure; in no case may the run stay pending, and the result error
// must tell which rule decided.
TEST_F(Async, DeferralIsTakenOnlyWithThePendingReturn) {
    const struct {
        const char *label;
        std::function<int()> body;
        int rc;
        const char *error;  // NULL: none
    } cases[] = {
        {"pending without a deferral", [] { return VTNH_PENDING; }, VTNH_ERR_HANDLER_FAILED,
         "handler \"Body\" returned -8 (not a VTNH code)"},
        {"cancelled code", [] { return VTNH_ERR_CANCELLED; }, VTNH_ERR_HANDLER_FAILED,
         "handler \"Body\" returned -9 (not a VTNH code)"},
        {"deferred, then OK",
         [] {
             vtnh_defer(&g_token);
             return 0;
         },
         0, nullptr},
        {"deferred, then failed",
         [] {
             vtnh_defer(&g_token);
             return VTNH_ERR_BAD_ARGS;
         },
         VTNH_ERR_BAD_ARGS, "handler \"Body\": ERR_BAD_ARGS"},
        {"deferred, then vtnh_handler_fail",
         [] {
             // Here rc is VTNH_PENDING, so the handler both defers and returns the pending code.
             // The failure reported in between still wins: the run ends with
             // VTNH_ERR_HANDLER_FAILED and the message "gave up".
             int rc = vtnh_defer(&g_token);
             vtnh_handler_fail("gave up");
             return rc;
         },
         VTNH_ERR_HANDLER_FAILED, "gave up"},
    };
    ASSERT_EQ(vtnh_register("Body", body_handler, nullptr), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        g_body = c.body;
        // Reset per case so that the check at the end of the loop applies only to bodies that did
        // defer. The first two cases leave it at 0 and skip the check.
        g_token = 0;
        ASSERT_EQ(vtnh_invoke_begin("Body"), 0);
        EXPECT_EQ(vtnh_invoke(), c.rc);
        EXPECT_EQ(vtnh_pending(), 0u);
        // str_or maps NULL to "<NULL>" on both sides, so a case that expects no error compares
        // equal only when the library also returns NULL.
        EXPECT_EQ(str_or(vtnh_result_error()), str_or(c.error));
        // A dropped deferral leaves its token void.
        if (g_token) {
            EXPECT_EQ(vtnh_cancel(g_token), VTNH_ERR_INVALID_ARG);
        }
    }
}

TEST_F(Async, DeferOutsideAHandlerOrWithoutATokenIsRefused) {
    // A non-zero start value shows that the refused call does not write to the token; with 0, an
    // overwrite by 0 would go unnoticed.
    vtnh_token t = 7;
    EXPECT_EQ(vtnh_defer(&t), VTNH_ERR_INVALID_ARG);
    EXPECT_EQ(last_error(), "vtnh_defer outside a handler");
    EXPECT_EQ(t, 7u);
    g_body = [] {
        EXPECT_EQ(vtnh_defer(nullptr), VTNH_ERR_INVALID_ARG);
        EXPECT_EQ(last_error(), "vtnh_defer: token is NULL");
        vtnh_token a = 0, b = 0;
        EXPECT_EQ(vtnh_defer(&a), VTNH_PENDING);
        // A second deferral in the same call is not an error. It returns VTNH_PENDING again and
        // hands out the same token, so nested helpers that both defer agree on the run to resume.
        EXPECT_EQ(vtnh_defer(&b), VTNH_PENDING);
        EXPECT_EQ(a, b);  // one deferral per handler call
        g_token = a;
        return VTNH_PENDING;
    };
    ASSERT_EQ(vtnh_register("Body", body_handler, nullptr), 0);
    ASSERT_EQ(vtnh_invoke_begin("Body"), 0);
    EXPECT_EQ(vtnh_invoke(), VTNH_PENDING);
    EXPECT_EQ(vtnh_pending(), g_token);
}

// ---- the pending state ---------------------------------------------------------

int noop(const char *, void *) { return 0; }

using IntCall = std::pair<const char *, std::function<int()>>;
using TextCall = std::pair<const char *, std::function<const char *()>>;

// Each entry pairs a call with the exact function name that its refusal message starts with, so a
// label that differs from the name fails the comparison. Calls returning a status or count and
// calls returning text are listed apart because they refuse differently.
TEST_F(Async, PendingRunRefusesTheCallsOnTheInvocationNamingIt) {
    start();
    // The counting getters refuse too: vtnh_out_count gives VTNH_ERR_INVALID_ARG while the run is
    // pending, not 0, so a host can tell "not available yet" from "nothing there".
    const std::vector<IntCall> ints = {
        {"vtnh_invoke_begin", [] { return vtnh_invoke_begin(kName); }},
        {"vtnh_arg_set", [] { return vtnh_arg_set("k", "v"); }},
        {"vtnh_arg_set_json", [] { return vtnh_arg_set_json("{\"k\":1}"); }},
        {"vtnh_arg_set_item", [] { return vtnh_arg_set_item("{}"); }},
        {"vtnh_invoke", [] { return vtnh_invoke(); }},
        {"vtnh_result_ok", [] { return vtnh_result_ok(); }},
        {"vtnh_result_dismiss", [] { return vtnh_result_dismiss(); }},
        {"vtnh_result_go_back", [] { return vtnh_result_go_back(); }},
        {"vtnh_result_reload", [] { return vtnh_result_reload(); }},
        {"vtnh_result_close", [] { return vtnh_result_close(); }},
        {"vtnh_result_has_result", [] { return vtnh_result_has_result(); }},
        {"vtnh_result_intent", [] { return vtnh_result_intent("ok"); }},
        {"vtnh_result_setting_count", [] { return vtnh_result_setting_count(); }},
        {"vtnh_log_count", [] { return vtnh_log_count(); }},
        {"vtnh_alert_count", [] { return vtnh_alert_count(); }},
        {"vtnh_out_count", [] { return vtnh_out_count(); }},
        {"vtnh_out_changed", [] { return vtnh_out_changed("A"); }},
        {"vtnh_out_removed_count", [] { return vtnh_out_removed_count(); }},
        {"vtnh_set", [] { return vtnh_set("k", "v"); }},
        {"vtnh_item_set", [] { return vtnh_item_set("k", "v"); }},
        {"vtnh_log_add", [] { return vtnh_log_add("k", "v"); }},
        {"vtnh_indicator", [] { return vtnh_indicator(1); }},
        {"vtnh_commit_connection", [] { return vtnh_commit_connection("T", nullptr); }},
        {"vtnh_handler_fail", [] { return vtnh_handler_fail("no"); }},
        {"vtnh_defer", [] { return vtnh_defer(&g_token); }},
        {"vtnh_result_set_ok", [] { return vtnh_result_set_ok(1); }},
        {"vtnh_result_set_message", [] { return vtnh_result_set_message("k", "v"); }},
        {"vtnh_result_set_intent", [] { return vtnh_result_set_intent("ok", 1); }},
        {"vtnh_result_set_new_page", [] { return vtnh_result_set_new_page("{}"); }},
        {"vtnh_result_set_item", [] { return vtnh_result_set_item("{}"); }},
        {"vtnh_result_add_setting", [] { return vtnh_result_add_setting("{}"); }},
    };
    // Text getters refuse with NULL. Since NULL can also mean that a finished run has no such
    // text, the last error is compared as well; it alone identifies a refusal.
    const std::vector<TextCall> texts = {
        {"vtnh_result_message", [] { return vtnh_result_message(); }},
        {"vtnh_result_message_key", [] { return vtnh_result_message_key(); }},
        {"vtnh_result_error", [] { return vtnh_result_error(); }},
        {"vtnh_result_new_page", [] { return vtnh_result_new_page(); }},
        {"vtnh_result_item", [] { return vtnh_result_item(); }},
        {"vtnh_result_setting", [] { return vtnh_result_setting(0); }},
        {"vtnh_log_key", [] { return vtnh_log_key(0); }},
        {"vtnh_log_text", [] { return vtnh_log_text(0); }},
        {"vtnh_alert", [] { return vtnh_alert(0); }},
        {"vtnh_out_key", [] { return vtnh_out_key(0); }},
        {"vtnh_out_value", [] { return vtnh_out_value("A"); }},
        {"vtnh_out_removed", [] { return vtnh_out_removed(0); }},
        {"vtnh_out_json", [] { return vtnh_out_json(); }},
        {"vtnh_result_json", [] { return vtnh_result_json(); }},
        {"vtnh_item_get", [] { return vtnh_item_get("a"); }},
        {"vtnh_out_item_json", [] { return vtnh_out_item_json(); }},
        {"vtnh_in_get", [] { return vtnh_in_get("A"); }},
        {"vtnh_mint_id", [] { return vtnh_mint_id(); }},
    };
    // Kept apart because one of the calls below passes &g_token to vtnh_defer. If that refused
    // call wrote to it, the copy would still name the real run, and the following messages would
    // no longer match.
    vtnh_token token = g_token;
    for (const auto &[op, call] : ints) {
        EXPECT_EQ(call(), VTNH_ERR_INVALID_ARG) << op;
        EXPECT_EQ(last_error(), pending_message(op));
    }
    for (const auto &[op, call] : texts) {
        EXPECT_EQ(call(), nullptr) << op;
        EXPECT_EQ(last_error(), pending_message(op));
    }
    // Nothing was touched: the run goes on as it stood.
    EXPECT_EQ(vtnh_pending(), token);
    EXPECT_EQ(host.indicator, (std::vector<int>{1}));
    EXPECT_EQ(vtnh_resume(token, finish, nullptr), 0);
    // Several refused calls tried to write the key "k". Its absence here, next to the argument and
    // the two settings the run wrote itself, shows that none of them had a late effect. The empty
    // log checks the same for the refused vtnh_log_add.
    EXPECT_STREQ(vtnh_out_json(), "{\"Old\":\"x\",\"A\":\"1\",\"B\":\"2\"}");
    EXPECT_EQ(vtnh_result_has_result(), 1);
    EXPECT_EQ(vtnh_log_count(), 0);
}

// Only calls on the invocation are blocked. Scanning, registration, context, callbacks and
// warnings are independent of it, and using them must not disturb the pending run, which is
// resumed at the end to prove it.
TEST_F(Async, PendingRunLeavesEverythingElseWorking) {
    start();
    const char *tpl = "{\"n\":{\"Type\":\"NativeHandler\",\"DefaultValue\":\"Nobody\"}}";
    EXPECT_EQ(vtnh_scan_template(tpl), 1);
    EXPECT_EQ(vtnh_required_count(), 1);
    EXPECT_EQ(vtnh_missing_count(), 1);
    EXPECT_STREQ(vtnh_missing(0), "Nobody");
    // The list of missing names follows the registrations without a new scan: registering "Nobody"
    // takes the count from 1 to 0.
    EXPECT_EQ(vtnh_register("Nobody", noop, nullptr), 0);
    EXPECT_EQ(vtnh_missing_count(), 0);
    EXPECT_EQ(vtnh_is_registered("Nobody"), 1);
    EXPECT_EQ(vtnh_unregister("Nobody"), 0);
    // The pending handler itself may go: the continuation is the host's.
    EXPECT_EQ(vtnh_unregister(kName), 0);
    // With "Nobody" and the pending handler both unregistered, just the built-ins remain.
    EXPECT_EQ(vtnh_count(), kBuiltinCount);
    EXPECT_EQ(vtnh_set_context("UserID", "u"), 0);
    EXPECT_STREQ(vtnh_context_get("UserID"), "u");
    EXPECT_EQ(vtnh_set_alert_cb(nullptr, nullptr), 0);
    host.install_alert();
    EXPECT_EQ(vtnh_warnings_clear(), 0);
    EXPECT_EQ(vtnh_warning_count(), 0);
    EXPECT_EQ(vtnh_known_count(), 130);
    EXPECT_STREQ(vtnh_known_kind("ResetAppSettings"), "builtin");
    EXPECT_STREQ(vtnh_version(), VTNH_VERSION_STRING);
    vtnh_scan_reset();
    EXPECT_EQ(vtnh_scan_node_count(), 0);
    EXPECT_EQ(vtnh_pending(), g_token);
    EXPECT_EQ(vtnh_resume(g_token, finish, nullptr), 0);
}

TEST_F(Async, ContinuationIsTheHandlerAgain) {
    start();
    int rc = vtnh_resume(
        g_token,
        [](const char *, void *) {
            // The services, the getters of a running handler, and the
            // refusals of a running handler.
            EXPECT_STREQ(vtnh_in_get("A"), "1");
            // The service calls work and are kept although the continuation ends with an error
            // status: after the resume vtnh_result_ok is 1 and the log holds this one line.
            EXPECT_EQ(vtnh_log_add("k", "line"), 0);
            EXPECT_EQ(vtnh_result_set_ok(1), 0);
            EXPECT_EQ(vtnh_result_ok(), 0);  // not run yet: the getters wait
            EXPECT_EQ(vtnh_invoke(), VTNH_ERR_INVALID_ARG);
            EXPECT_EQ(vtnh_init(), VTNH_ERR_INVALID_ARG);
            // The token is spent when the continuation starts, not when it returns. That is why no
            // run is pending here, and why the same token is refused by the resume and the cancel
            // that follow.
            EXPECT_EQ(vtnh_pending(), 0u);
            EXPECT_EQ(vtnh_resume(g_token, noop, nullptr), VTNH_ERR_INVALID_ARG);
            // This must stay the last failing library call in the continuation. It sets the last
            // error, and since the returned status brings no message of its own, that text becomes
            // the result error compared at the end.
            EXPECT_EQ(vtnh_cancel(g_token), VTNH_ERR_INVALID_ARG);
            vtnh_indicator(0);
            return VTNH_ERR_BAD_ARGS;
        },
        nullptr);
    EXPECT_EQ(rc, VTNH_ERR_BAD_ARGS);
    EXPECT_EQ(vtnh_result_ok(), 1);
    EXPECT_EQ(vtnh_log_count(), 1);
    // As for a handler: the failing status keeps the last error it left.
    EXPECT_EQ(str_or(vtnh_result_error()),
              "vtnh_cancel: token " + std::to_string(g_token) + " is not a pending run");
}

TEST_F(Async, ContinuationFailsWithItsOwnMessage) {
    start();
    EXPECT_EQ(vtnh_resume(
                  g_token,
                  [](const char *, void *) {
                      EXPECT_EQ(last_error(), "");  // cleared for the continuation
                      // The message given here ends up in two places, the last error and the
                      // result error of the run, and the failing status becomes the result of
                      // vtnh_resume.
                      return vtnh_handler_fail("server unreachable");
                  },
                  nullptr),
              VTNH_ERR_HANDLER_FAILED);
    EXPECT_EQ(last_error(), "server unreachable");
    EXPECT_STREQ(vtnh_result_error(), "server unreachable");
}

TEST_F(Async, ContinuationMayDeferAgain) {
    start();
    // The continuation stores the new token in g_token, so the first one has to be saved to check
    // that it no longer works.
    vtnh_token first = g_token;
    EXPECT_EQ(vtnh_resume(
                  first,
                  [](const char *, void *) {
                      vtnh_set("Step", "2");
                      return vtnh_defer(&g_token);
                  },
                  nullptr),
              VTNH_PENDING);
    vtnh_token second = g_token;
    EXPECT_GT(second, first);
    EXPECT_EQ(vtnh_pending(), second);
    EXPECT_EQ(vtnh_resume(first, finish, nullptr), VTNH_ERR_INVALID_ARG);
    EXPECT_EQ(vtnh_resume(second, finish, nullptr), 0);
    // The handler and both continuations write to one set of settings, listed here in the order of
    // writing after the argument. A second deferral neither starts a new frame nor drops earlier
    // writes.
    EXPECT_STREQ(vtnh_out_json(), "{\"Old\":\"x\",\"A\":\"1\",\"Step\":\"2\",\"B\":\"2\"}");
    EXPECT_EQ(host.indicator, (std::vector<int>{1, 0}));
}

TEST_F(Async, RepeatedRunOfAFrameDefersToo) {
    ASSERT_EQ(vtnh_invoke_begin(kName), 0);
    ASSERT_EQ(vtnh_invoke(), VTNH_PENDING);
    ASSERT_EQ(vtnh_resume(g_token, finish, nullptr), 0);
    // The second run of the frame takes the first run's settings as its
    // arguments, and its continuation sees the getters as after a run.
    ASSERT_EQ(vtnh_invoke(), VTNH_PENDING);
    EXPECT_EQ(vtnh_resume(
                  g_token,
                  [](const char *, void *) {
                      EXPECT_STREQ(vtnh_result_message(), nullptr);  // reset for this run
                      // The first run already left "A" at "1", and that is now an argument of the
                      // second. Writing "1" again is therefore no change. "B" is likewise
                      // unchanged, although this continuation never sets it.
                      EXPECT_EQ(vtnh_out_changed("A"), 0);
                      return 0;
                  },
                  nullptr),
              0);
    EXPECT_EQ(vtnh_out_changed("B"), 0);
}

TEST_F(Async, CancelEndsTheRunAndRunsNothingMore) {
    start();
    vtnh_set_context("", "");  // a failure: the last error holds its message
    std::string before = last_error();
    EXPECT_EQ(vtnh_cancel(g_token), 0);
    EXPECT_EQ(last_error(), before);  // cancel writes no last error
    EXPECT_EQ(vtnh_pending(), 0u);
    EXPECT_EQ(host.indicator, (std::vector<int>{1, 0}));  // hidden for the run, once
    EXPECT_STREQ(vtnh_result_error(), "handler \"Later\": run cancelled");
    EXPECT_NE(std::string(vtnh_result_json()).find("\"code\":-9,\"status\":\"ERR_CANCELLED\""),
              std::string::npos);
    // A cancelled run counts as ended: the getters answer again instead of refusing, and what the
    // handler wrote before deferring can still be read.
    EXPECT_STREQ(vtnh_out_value("A"), "1");
    EXPECT_EQ(vtnh_cancel(g_token), VTNH_ERR_INVALID_ARG);
    EXPECT_EQ(vtnh_resume(g_token, finish, nullptr), VTNH_ERR_INVALID_ARG);
    EXPECT_EQ(host.indicator, (std::vector<int>{1, 0}));
}

// Cancelling hides the indicator only if the run left it showing. This handler turns it off itself
// before deferring, so the record must stay {1, 0} without a second 0.
TEST_F(Async, CancelLeavesAHiddenIndicatorAlone) {
    g_body = [] {
        vtnh_indicator(1);
        vtnh_indicator(0);
        return vtnh_defer(&g_token);
    };
    ASSERT_EQ(vtnh_register("Body", body_handler, nullptr), 0);
    ASSERT_EQ(vtnh_invoke_begin("Body"), 0);
    ASSERT_EQ(vtnh_invoke(), VTNH_PENDING);
    EXPECT_EQ(vtnh_cancel(g_token), 0);
    EXPECT_EQ(host.indicator, (std::vector<int>{1, 0}));
}

TEST_F(Async, InitAndShutdownCancelThePendingRun) {
    for (bool shutdown : {false, true}) {
        SCOPED_TRACE(shutdown ? "vtnh_shutdown" : "vtnh_init");
        // Set up again on each pass, because the second pass starts after the vtnh_shutdown that
        // ends the first. Clearing the records then keeps the earlier pass out of the indicator
        // check.
        ASSERT_EQ(vtnh_register(kName, defer_handler, nullptr), 0);
        host.install_ui();
        host.clear_records();
        start();
        vtnh_token old = g_token;
        if (shutdown)
            vtnh_shutdown();
        else
            ASSERT_EQ(vtnh_init(), 0);
        // The host's callback still receives the hiding call, so the indicator is switched off
        // through it before vtnh_init or vtnh_shutdown returns.
        EXPECT_EQ(host.indicator, (std::vector<int>{1, 0}));
        EXPECT_EQ(vtnh_pending(), 0u);
        EXPECT_EQ(vtnh_resume(old, finish, nullptr), VTNH_ERR_INVALID_ARG);
        EXPECT_EQ(vtnh_cancel(old), VTNH_ERR_INVALID_ARG);
        // A new run gets a new token: tokens are never given twice.
        ASSERT_EQ(vtnh_register(kName, defer_handler, nullptr), 0);
        ASSERT_EQ(vtnh_invoke_begin(kName), 0);
        ASSERT_EQ(vtnh_invoke(), VTNH_PENDING);
        // Tokens keep growing across both an init and a shutdown. A late answer holding a token
        // from before the restart therefore cannot hit the new run.
        EXPECT_GT(g_token, old);
        ASSERT_EQ(vtnh_cancel(g_token), 0);
        vtnh_shutdown();
    }
}

TEST_F(Async, TokensThatAreNotThePendingRunsTouchNothing) {
    ASSERT_EQ(vtnh_invoke_begin(kName), 0);
    ASSERT_EQ(vtnh_invoke(), VTNH_PENDING);
    vtnh_token used = g_token;
    // Resumes once with a continuation that defers again, so that "used" is a token that really
    // was valid for this same invocation, not just an invented number.
    ASSERT_EQ(vtnh_resume(
                  used, [](const char *, void *) { return vtnh_defer(&g_token); }, nullptr),
              VTNH_PENDING);
    vtnh_token live = g_token;
    // With used 4 and live 5, "next" is 6, a token not given out yet. "far" has all 64 bits set.
    // "high bits" equals the live token except for its top bit, so a comparison that looked only
    // at the low bits would wrongly accept it.
    const std::pair<const char *, vtnh_token> forged[] = {
        {"zero", 0},
        {"used", used},
        {"next", live + 1},
        {"far", ~0ull},
        {"high bits", live | (1ull << 63)},
    };
    for (const auto &[label, t] : forged) {
        SCOPED_TRACE(label);
        std::string token = std::to_string(t);
        EXPECT_EQ(vtnh_resume(t, finish, nullptr), VTNH_ERR_INVALID_ARG);
        EXPECT_EQ(last_error(), "vtnh_resume: token " + token + " is not a pending run");
        EXPECT_EQ(vtnh_cancel(t), VTNH_ERR_INVALID_ARG);
        EXPECT_EQ(last_error(), "vtnh_cancel: token " + token + " is not a pending run");
        EXPECT_EQ(vtnh_validation_answer(t, "{}"), VTNH_ERR_INVALID_ARG);
        EXPECT_EQ(last_error(), "vtnh_validation_answer: token " + token + " is not a pending run");
        EXPECT_EQ(vtnh_pending(), live);
    }
    // A handler's run takes no validation answer, and a NULL continuation is refused.
    EXPECT_EQ(vtnh_validation_answer(live, "{}"), VTNH_ERR_INVALID_ARG);
    EXPECT_EQ(last_error(), "vtnh_validation_answer: token " + std::to_string(live) +
                                " is a handler's deferred run (vtnh_resume)");
    // The token is right here and only the continuation is missing. The refusal must not use the
    // token up, which the successful resume two checks later confirms.
    EXPECT_EQ(vtnh_resume(live, nullptr, nullptr), VTNH_ERR_INVALID_ARG);
    EXPECT_EQ(last_error(), "vtnh_resume: continuation is NULL");
    EXPECT_EQ(host.indicator, (std::vector<int>{1}));
    EXPECT_EQ(vtnh_resume(live, finish, nullptr), 0);
    EXPECT_EQ(vtnh_resume(live, finish, nullptr), VTNH_ERR_INVALID_ARG);
}

// ---- threads -------------------------------------------------------------------

// A refusal because the other thread is inside.
bool busy(int rc) { return rc == VTNH_ERR_BUSY; }

// Two threads call the library without any lock of their own: this one scans in a loop while the
// worker tries to resume. A call that finds the other thread inside returns VTNH_ERR_BUSY instead
// of waiting, so both sides must accept that result.
TEST_F(Async, ResumeFromAnotherThreadWhileTheFirstScans) {
    start();
    std::atomic<bool> done{false};
    std::atomic<int> scans{0}, refused{0};
    // A default-constructed id belongs to no thread, so it also serves as the mark that the
    // continuation has not run yet.
    std::thread::id continuation_thread;
    // A plain int is enough, as it is read only after the join. It starts at 1 so that it cannot
    // pass for success.
    int final_rc = 1;
    std::thread worker([&] {
        while (scans.load() == 0) std::this_thread::yield();
        // Refused while the scanning thread is inside; a run that stays
        // refused for ten seconds fails the test rather than hanging it.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            int rc = vtnh_resume(
                g_token,
                [](const char *, void *user) {
                    *static_cast<std::thread::id *>(user) = std::this_thread::get_id();
                    EXPECT_EQ(vtnh_set("B", "2"), 0);
                    vtnh_indicator(0);
                    return 0;
                },
                &continuation_thread);
            // Retrying is right only while the resume was turned away at the door. Once the
            // continuation has run, the token is spent and a second try would report a wrong
            // token, so the loop stops then even if the result is busy, and that result is judged
            // below.
            if (!busy(rc) || continuation_thread != std::thread::id() ||
                std::chrono::steady_clock::now() > until) {
                final_rc = rc;
                break;
            }
            refused++;
            std::this_thread::yield();
        }
        done = true;
    });
    const char *tpl = "{\"n\":{\"Type\":\"NativeHandler\",\"DefaultValue\":\"X\"}}";
    while (!done.load()) {
        int rc = vtnh_scan_template(tpl);
        // The template has one handler node, so a scan that got in returns 1. Refused scans are
        // counted too, since the worker only waits for this loop to have started.
        EXPECT_TRUE(rc == 1 || busy(rc)) << rc;
        scans++;
        // Once the worker was turned away, the scans leave it gaps to get in
        // (a scheduler that runs one thread at a time, as valgrind's, would
        // otherwise keep this thread inside).
        if (refused.load() > 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    worker.join();
    EXPECT_EQ(final_rc, 0);
    EXPECT_NE(continuation_thread, std::this_thread::get_id());
    EXPECT_STREQ(vtnh_out_value("B"), "2");
    EXPECT_EQ(host.indicator, (std::vector<int>{1, 0}));
}

// ---- the validation built-ins answered later ------------------------------------

// The validation host: answers at once, or defers and keeps the token.
struct ValidationHost : RecordingHost {
    // Selects how validate answers: when set, it defers and stores the token; otherwise it returns
    // rc_now or copies answer into the library's buffer.
    bool later = false;
    std::string answer;
    int rc_now = 0;  // the return of an answer given at once (negative: none)
    vtnh_token token = 0;
    int calls = 0;
    static int validate(const char *, const char *, char *buf, int cap, void *u) {
        auto *h = static_cast<ValidationHost *>(u);
        h->calls++;
        // The built-in shows the indicator before it asks the host. The comparison is exact, so
        // the records have to be clear before each run.
        EXPECT_EQ(h->indicator, (std::vector<int>{1}));
        if (h->later) {
            EXPECT_EQ(vtnh_defer(&h->token), VTNH_PENDING);
            return VTNH_PENDING;
        }
        if (h->rc_now != 0) return h->rc_now;
        // Copies no more than the buffer holds, so an answer longer than cap would be cut.
        memcpy(buf, h->answer.data(), std::min(h->answer.size(), static_cast<size_t>(cap)));
        return 0;
    }
    void install() {
        install_ui();
        ASSERT_EQ(vtnh_set_validation_cb(&ValidationHost::validate, this), 0);
        // A fixed ID makes runs repeatable. With a different one each time, the case that leaves
        // "ID" out could give different summaries for the immediate and the late answer.
        ASSERT_EQ(vtnh_set_uuid_cb(
                      [](char *buf, size_t, void *) {
                          memcpy(buf, "minted", 6);
                          return 0;
                      },
                      nullptr),
                  0);
    }
};

// All that a host can observe of a finished validation run, gathered so that two runs can be
// compared in one step.
struct Outcome {
    int rc;
    std::string summary, error;
    std::vector<std::string> alerts;
    std::vector<int> indicator;
    // The defaulted comparison covers every member, including ones added later. PrintTo has to be
    // extended by hand.
    bool operator==(const Outcome &) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Outcome.
// It prints just the sizes of the two lists: outcomes that differ only in an alert's text look the
// same in a failure message.
void PrintTo(const Outcome &o, std::ostream *os) {
    *os << o.rc << " " << o.summary << " error=" << o.error << " alerts=" << o.alerts.size()
        << " indicator=" << o.indicator.size();
}

class LateValidation : public Vtnh {
protected:
    ValidationHost host;
    void SetUp() override {
        Vtnh::SetUp();
        host.install();
    }
    // Runs handler with an "ID" argument (when id) against answer, given at
    // once or later (answer NULL: no answer).
    Outcome run(const char *handler, const char *answer, bool later, bool id = true) {
        // Starts from a fresh initialisation so that nothing carries over from the run before. The
        // callbacks are installed again after it, and the records are cleared last, just before
        // the run.
        vtnh_init();
        host.install();
        host.clear_records();
        host.later = later;
        host.answer = answer ? answer : "";
        // Keeps "empty answer" and "no answer" apart for the immediate mode: both leave answer
        // empty, but the first returns 0 and the second -1. In the later mode the original
        // pointer, NULL included, goes to vtnh_validation_answer.
        host.rc_now = answer ? 0 : -1;
        EXPECT_EQ(vtnh_invoke_begin(handler), 0);
        if (id) {
            EXPECT_EQ(vtnh_arg_set("ID", "host-id"), 0);
        }
        int rc = vtnh_invoke();
        if (later) {
            EXPECT_EQ(rc, VTNH_PENDING);
            EXPECT_EQ(host.indicator, (std::vector<int>{1}));
            EXPECT_EQ(vtnh_pending(), host.token);
            // Replaces VTNH_PENDING by the final status, so that the outcome of a late answer has
            // the same form as that of an immediate one.
            rc = vtnh_validation_answer(host.token, answer);
        }
        EXPECT_EQ(host.calls > 0, true);
        return {rc, str_or(vtnh_result_json()), last_error(), host.alerts, host.indicator};
    }
};

// States no expected result per case: the immediate run is the reference for the late one. The
// answers cover acceptance, refusal, settings that cannot be merged and unreadable input. The byte
// 0xFF never occurs in valid UTF-8, and the case with id false leaves the ID to the uuid callback.
TEST_F(LateValidation, AnswerGivenLaterEndsAsGivenAtOnce) {
    const struct {
        const char *label;
        const char *handler;
        const char *answer;
        bool id;
    } cases[] = {
        {"accepted", kDebrid, "{\"IsOK\":true,\"RuntimeSettings\":{\"Token\":\"t\"}}", true},
        {"accepted, ID minted", kMedia, "{\"isok\":\"True\"}", false},
        {"refused with a message", kDebrid,
         "{\"IsOK\":false,\"Message\":{\"Key\":\"bad\",\"DisplayName\":\"Bad login\"}}", true},
        {"refused without one", kMedia, "{\"IsOK\":0}", true},
        {"settings that do not merge", kDebrid, "{\"IsOK\":true,\"RuntimeSettings\":{\"X\":[1]}}",
         true},
        {"not an object", kDebrid, "[1]", true},
        {"not JSON", kDebrid, "{", true},
        {"invalid UTF-8", kDebrid, "{\"IsOK\":false,\"Message\":{\"Key\":\"\xff\"}}", true},
        {"empty", kDebrid, "", true},
        {"no answer", kMedia, nullptr, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        Outcome now = run(c.handler, c.answer, false, c.id);
        Outcome later = run(c.handler, c.answer, true, c.id);
        EXPECT_EQ(later, now);
        EXPECT_EQ(later.indicator, (std::vector<int>{1, 0}));
    }
}

TEST_F(LateValidation, AnswerFromAWorkerThread) {
    host.later = true;
    ASSERT_EQ(vtnh_invoke_begin(kDebrid), 0);
    ASSERT_EQ(vtnh_arg_set("ID", "host-id"), 0);
    ASSERT_EQ(vtnh_invoke(), VTNH_PENDING);
    // The worker writes rc, and the callbacks it triggers write the host's records, without a
    // lock. That works because this thread does nothing until the join and reads them afterwards.
    int rc = 1;
    std::thread worker([&] {
        rc =
            vtnh_validation_answer(host.token, "{\"IsOK\":true,\"RuntimeSettings\":{\"S\":\"1\"}}");
    });
    worker.join();
    EXPECT_EQ(rc, 0);
    EXPECT_STREQ(vtnh_out_value("S"), "1");
    EXPECT_EQ(host.alerts, (std::vector<std::string>{"Success"}));
    EXPECT_EQ(host.indicator, (std::vector<int>{1, 0}));
}

TEST_F(LateValidation, CancelledThenAnsweredIsRefused) {
    host.later = true;
    ASSERT_EQ(vtnh_invoke_begin(kDebrid), 0);
    ASSERT_EQ(vtnh_invoke(), VTNH_PENDING);
    vtnh_token t = host.token;
    // The run waits for its answer: a continuation cannot take it over.
    EXPECT_EQ(vtnh_resume(t, noop, nullptr), VTNH_ERR_INVALID_ARG);
    EXPECT_EQ(last_error(), "vtnh_resume: token " + std::to_string(t) +
                                " waits for a validation answer (vtnh_validation_answer)");
    // Succeeds because the refused resume before it left the run pending and its token valid.
    EXPECT_EQ(vtnh_cancel(t), 0);
    EXPECT_EQ(host.indicator, (std::vector<int>{1, 0}));
    EXPECT_STREQ(vtnh_result_error(), "handler \"ValidateDebridServiceSettings\": run cancelled");
    EXPECT_EQ(vtnh_validation_answer(t, "{\"IsOK\":true}"), VTNH_ERR_INVALID_ARG);
    // The late answer would have been an acceptance. No alert may appear for it, since the run it
    // belongs to is already over.
    EXPECT_TRUE(host.alerts.empty());
    EXPECT_EQ(host.indicator, (std::vector<int>{1, 0}));
}

TEST_F(LateValidation, ShutdownWhileWaitingHidesTheIndicatorOnce) {
    host.later = true;
    ASSERT_EQ(vtnh_invoke_begin(kMedia), 0);
    ASSERT_EQ(vtnh_invoke(), VTNH_PENDING);
    vtnh_shutdown();
    EXPECT_EQ(host.indicator, (std::vector<int>{1, 0}));
    // The token held by the host outlives the shutdown, as it would in a worker still waiting for
    // a server, and is refused like any other used one.
    EXPECT_EQ(vtnh_validation_answer(host.token, "{\"IsOK\":true}"), VTNH_ERR_INVALID_ARG);
}

TEST_F(LateValidation, AnswerOverTheLimitIsRefusedAndTheRunWaits) {
    host.later = true;
    ASSERT_EQ(vtnh_invoke_begin(kDebrid), 0);
    ASSERT_EQ(vtnh_invoke(), VTNH_PENDING);
    // One byte more than the limit of 16777216 named in the message.
    std::string big(16777217, ' ');
    EXPECT_EQ(vtnh_validation_answer(host.token, big.c_str()), VTNH_ERR_INVALID_ARG);
    EXPECT_EQ(last_error(), "vtnh_validation_answer: answer over 16777216 bytes");
    EXPECT_EQ(vtnh_pending(), host.token);
    // Exactly at the limit is read: here a JSON text of blanks and a refusal.
    big.resize(16777216);
    // The text is 10 characters of JSON and 2 blanks, exactly the 12 it replaces, so the size
    // stays at the limit. The failure expected next is the validation's own refusal, which shows
    // that the answer was read and not rejected for its size.
    big.replace(0, 12, "{\"IsOK\":0}  ");
    EXPECT_EQ(vtnh_validation_answer(host.token, big.c_str()), VTNH_ERR_HANDLER_FAILED);
    EXPECT_EQ(last_error(), "DEBRIDSETTINGS: validation refused");
}

// Replaces the fixture's callback by one that returns VTNH_PENDING without calling vtnh_defer. No
// token exists that could ever end such a run, so it must fail at once, as if the service had
// given no answer, and not stay pending.
TEST_F(LateValidation, PendingWithoutADeferralIsNoAnswer) {
    ASSERT_EQ(
        vtnh_set_validation_cb(
            [](const char *, const char *, char *, int, void *) { return VTNH_PENDING; }, nullptr),
        0);
    ASSERT_EQ(vtnh_invoke_begin(kDebrid), 0);
    EXPECT_EQ(vtnh_invoke(), VTNH_ERR_HANDLER_FAILED);
    EXPECT_EQ(last_error(), "DEBRIDSETTINGS: validation service returned nothing");
    EXPECT_EQ(host.alerts, (std::vector<std::string>{"Failed."}));
    EXPECT_EQ(vtnh_pending(), 0u);
}

TEST_F(LateValidation, AnswerMayPointIntoTheLibrary) {
    // The answer is copied before the run changes anything: here it is the
    // last error text, which the continuation clears.
    host.later = true;
    ASSERT_EQ(vtnh_invoke_begin(kDebrid), 0);
    ASSERT_EQ(vtnh_invoke(), VTNH_PENDING);
    // Fails on purpose to leave a non-empty last error. That message is not JSON, so the failure
    // expected below is the one for a response that is not an object.
    vtnh_set_context("", "");
    EXPECT_EQ(vtnh_validation_answer(host.token, vtnh_last_error()), VTNH_ERR_HANDLER_FAILED);
    EXPECT_EQ(last_error(), "DEBRIDSETTINGS: validation response is not a JSON object");
    EXPECT_EQ(host.alerts, (std::vector<std::string>{"Failed."}));
}

}  // namespace
