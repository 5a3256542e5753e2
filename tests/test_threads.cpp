// SPDX-License-Identifier: MIT
// One thread at a time: while a call is in progress on one thread (its
// handler or callback running included), every call from another thread is
// refused at once and touches nothing; the thread inside calls back freely,
// and threads that take turns are served. Runs under ThreadSanitizer too.
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support.hpp"

namespace {

using namespace std::chrono_literals;

constexpr const char kInUse[] = "library in use by another thread";
constexpr const char kTemplate[] =
    "{\"a\":{\"Type\":\"NativeHandler\",\"DefaultValue\":\"MissingOne\"}}";

// Waits until flag is set, for at most ten seconds.
bool wait_for(const std::atomic<bool> &flag) {
    auto until = std::chrono::steady_clock::now() + 10s;
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(100us);
    }
    return true;
}

int noop_handler(const char *, void *) { return 0; }
void alert(const char *, void *) {}
const char *translate(const char *, const char *, void *) { return nullptr; }
void indicator(int, void *) {}
int uuid(char *buf, size_t, void *) {
    memcpy(buf, "id-1", 5);
    return 0;
}
int validation(const char *, const char *, char *, int, void *) { return -1; }

using IntCall = std::pair<const char *, std::function<int()>>;
using TextCall = std::pair<const char *, std::function<const char *()>>;

// Every call that returns an int, with arguments under which it would
// change the state or answer something other than -5 if it were let in.
std::vector<IntCall> int_calls() {
    return {
        {"vtnh_init", [] { return vtnh_init(); }},
        {"vtnh_warning_count", [] { return vtnh_warning_count(); }},
        {"vtnh_register", [] { return vtnh_register("Other", noop_handler, nullptr); }},
        {"vtnh_unregister", [] { return vtnh_unregister("Block"); }},
        {"vtnh_is_registered", [] { return vtnh_is_registered("Block"); }},
        {"vtnh_is_builtin", [] { return vtnh_is_builtin("SaveNewServer"); }},
        {"vtnh_count", [] { return vtnh_count(); }},
        {"vtnh_set_alert_cb", [] { return vtnh_set_alert_cb(alert, nullptr); }},
        {"vtnh_set_translate_cb", [] { return vtnh_set_translate_cb(translate, nullptr); }},
        {"vtnh_set_indicator_cb", [] { return vtnh_set_indicator_cb(indicator, nullptr); }},
        {"vtnh_set_uuid_cb", [] { return vtnh_set_uuid_cb(uuid, nullptr); }},
        {"vtnh_set_validation_cb", [] { return vtnh_set_validation_cb(validation, nullptr); }},
        {"vtnh_set_context", [] { return vtnh_set_context("k", "v"); }},
        {"vtnh_invoke_begin", [] { return vtnh_invoke_begin("SaveNewServer"); }},
        {"vtnh_arg_set", [] { return vtnh_arg_set("B", "2"); }},
        {"vtnh_arg_set_json", [] { return vtnh_arg_set_json("{\"B\":\"2\"}"); }},
        {"vtnh_arg_set_item", [] { return vtnh_arg_set_item("{\"Key\":\"other\"}"); }},
        {"vtnh_invoke", [] { return vtnh_invoke(); }},
        {"vtnh_item_set", [] { return vtnh_item_set("Key", "other"); }},
        {"vtnh_set", [] { return vtnh_set("A", "changed"); }},
        {"vtnh_log_add", [] { return vtnh_log_add("k", "other"); }},
        {"vtnh_indicator", [] { return vtnh_indicator(1); }},
        {"vtnh_commit_connection", [] { return vtnh_commit_connection("SMB", "u"); }},
        {"vtnh_result_set_ok", [] { return vtnh_result_set_ok(0); }},
        {"vtnh_result_set_message", [] { return vtnh_result_set_message("k", "other"); }},
        {"vtnh_result_set_intent", [] { return vtnh_result_set_intent("close", 1); }},
        {"vtnh_result_set_new_page", [] { return vtnh_result_set_new_page("{}"); }},
        {"vtnh_result_set_item", [] { return vtnh_result_set_item("{}"); }},
        {"vtnh_result_add_setting", [] { return vtnh_result_add_setting("{}"); }},
        {"vtnh_result_ok", [] { return vtnh_result_ok(); }},
        {"vtnh_result_intent", [] { return vtnh_result_intent("ok"); }},
        {"vtnh_result_dismiss", [] { return vtnh_result_dismiss(); }},
        {"vtnh_result_go_back", [] { return vtnh_result_go_back(); }},
        {"vtnh_result_reload", [] { return vtnh_result_reload(); }},
        {"vtnh_result_setting_count", [] { return vtnh_result_setting_count(); }},
        {"vtnh_log_count", [] { return vtnh_log_count(); }},
        {"vtnh_out_count", [] { return vtnh_out_count(); }},
        {"vtnh_out_changed", [] { return vtnh_out_changed("A"); }},
        {"vtnh_out_removed_count", [] { return vtnh_out_removed_count(); }},
        {"vtnh_scan_template", [] { return vtnh_scan_template(kTemplate); }},
        {"vtnh_scan_located",
         [] { return vtnh_scan_located(kTemplate, strlen(kTemplate), nullptr, nullptr); }},
        {"vtnh_scan_node_count", [] { return vtnh_scan_node_count(); }},
        {"vtnh_scan_empty_count", [] { return vtnh_scan_empty_count(); }},
        {"vtnh_required_refs", [] { return vtnh_required_refs("MissingOne"); }},
        {"vtnh_required_count", [] { return vtnh_required_count(); }},
        {"vtnh_missing_count", [] { return vtnh_missing_count(); }},
        {"vtnh_warnings_clear", [] { return vtnh_warnings_clear(); }},
        {"vtnh_handler_fail", [] { return vtnh_handler_fail("other"); }},
        {"vtnh_result_close", [] { return vtnh_result_close(); }},
        {"vtnh_result_has_result", [] { return vtnh_result_has_result(); }},
        {"vtnh_alert_count", [] { return vtnh_alert_count(); }},
    };
}

// Every call that returns a text; each gives a text to the thread inside
// while the blocking handler runs.
std::vector<TextCall> text_calls() {
    return {
        {"vtnh_warning", [] { return vtnh_warning(0); }},
        {"vtnh_name", [] { return vtnh_name(0); }},
        {"vtnh_context_get", [] { return vtnh_context_get("UserID"); }},
        {"vtnh_item_get", [] { return vtnh_item_get("Key"); }},
        {"vtnh_out_item_json", [] { return vtnh_out_item_json(); }},
        {"vtnh_in_get", [] { return vtnh_in_get("A"); }},
        {"vtnh_mint_id", [] { return vtnh_mint_id(); }},
        {"vtnh_result_message", [] { return vtnh_result_message(); }},
        {"vtnh_result_message_key", [] { return vtnh_result_message_key(); }},
        {"vtnh_result_new_page", [] { return vtnh_result_new_page(); }},
        {"vtnh_result_item", [] { return vtnh_result_item(); }},
        {"vtnh_result_setting", [] { return vtnh_result_setting(0); }},
        {"vtnh_log_key", [] { return vtnh_log_key(0); }},
        {"vtnh_log_text", [] { return vtnh_log_text(0); }},
        {"vtnh_out_key", [] { return vtnh_out_key(0); }},
        {"vtnh_out_value", [] { return vtnh_out_value("A"); }},
        {"vtnh_out_json", [] { return vtnh_out_json(); }},
        {"vtnh_result_json", [] { return vtnh_result_json(); }},
        {"vtnh_required", [] { return vtnh_required(0); }},
        {"vtnh_missing", [] { return vtnh_missing(0); }},
    };
}

// The handler "Block": on its second run it fills the result record, fails
// a service call (so that the run's last error is its own message), checks
// that every text getter answers the thread inside, and then waits until the
// test lets it go.
struct Blocker {
    std::atomic<bool> inside{false}, release{false};
    std::vector<std::string> silent_inside;  // text getters that gave NULL inside
    int runs = 0;

    static int handler(const char *, void *user) {
        auto *b = static_cast<Blocker *>(user);
        if (b->runs++ == 0) return 0;
        vtnh_result_set_ok(1);
        vtnh_result_set_message("Key", "Shown");
        vtnh_result_set_new_page("{\"p\":1}");
        vtnh_result_set_item("{\"i\":1}");
        vtnh_result_add_setting("{\"s\":1}");
        vtnh_log_add("LogKey", "LogText");
        vtnh_set(nullptr, "x");  // fails: "NULL key" is the run's last error
        for (const TextCall &c : text_calls())
            if (!c.second()) b->silent_inside.push_back(c.first);
        b->inside = true;
        wait_for(b->release);
        return 0;
    }
};

class Threads : public Vtnh {};

TEST_F(Threads, ASecondThreadIsRefusedAndTouchesNothing) {
    Blocker blocker;
    ASSERT_EQ(vtnh_register("Block", Blocker::handler, &blocker), 0);
    ASSERT_EQ(vtnh_set_context("UserID", "u"), 0);
    ASSERT_EQ(vtnh_set_uuid_cb(uuid, nullptr), 0);
    ASSERT_EQ(vtnh_scan_template(kTemplate), 1);
    ASSERT_EQ(vtnh_invoke_begin("Block"), 0);
    ASSERT_EQ(vtnh_arg_set("A", "1"), 0);
    ASSERT_EQ(vtnh_arg_set("A", "1"), 0);  // a warning
    ASSERT_EQ(vtnh_arg_set_item("{\"Key\":\"k\"}"), 0);
    ASSERT_EQ(vtnh_invoke(), 0);
    std::string err_inside;

    std::thread inside([&] {
        EXPECT_EQ(vtnh_invoke(), 0);  // the second run blocks
        err_inside = vtnh_last_error();
    });
    ASSERT_TRUE(wait_for(blocker.inside));
    EXPECT_TRUE(blocker.silent_inside.empty())
        << "gave NULL to the thread inside: " << testing::PrintToString(blocker.silent_inside);

    for (const IntCall &c : int_calls()) EXPECT_EQ(c.second(), VTNH_ERR_INVALID_ARG) << c.first;
    for (const TextCall &c : text_calls()) EXPECT_EQ(c.second(), nullptr) << c.first;
    vtnh_shutdown();
    vtnh_scan_reset();
    EXPECT_STREQ(vtnh_last_error(), kInUse);
    // The constants answer any thread.
    EXPECT_STREQ(vtnh_version(), VTNH_VERSION_STRING);
    EXPECT_STREQ(vtnh_strerror(VTNH_ERR_INVALID_ARG), "ERR_INVALID_ARG");
    EXPECT_GT(vtnh_known_count(), 0);
    EXPECT_NE(vtnh_known_name(0), nullptr);
    EXPECT_STREQ(vtnh_known_kind("SaveNewServer"), "builtin");

    blocker.release = true;
    inside.join();
    // Nothing of the refused calls happened, and the last error is the run's.
    EXPECT_EQ(err_inside, "NULL key");
    EXPECT_STREQ(vtnh_last_error(), "NULL key");
    EXPECT_EQ(vtnh_count(), kBuiltinCount + 1);
    EXPECT_EQ(vtnh_is_registered("Block"), 1);
    EXPECT_EQ(vtnh_is_registered("Other"), 0);
    EXPECT_EQ(vtnh_context_get("k"), nullptr);
    EXPECT_EQ(vtnh_scan_node_count(), 1);
    EXPECT_EQ(vtnh_warning_count(), 1);
    EXPECT_STREQ(vtnh_out_value("A"), "1");
    EXPECT_EQ(vtnh_out_value("B"), nullptr);
    EXPECT_STREQ(vtnh_item_get("Key"), "k");
    EXPECT_EQ(vtnh_log_count(), 1);
    EXPECT_EQ(vtnh_result_setting_count(), 1);
    EXPECT_EQ(vtnh_result_intent("close"), 0);
    EXPECT_STREQ(vtnh_result_message(), "Shown");
}

TEST_F(Threads, ThreadsTakingTurnsAreServed) {
    std::thread([] {
        ASSERT_EQ(vtnh_init(), 0);
        ASSERT_EQ(vtnh_invoke_begin("SaveNewServer"), 0);
        ASSERT_EQ(vtnh_arg_set("ID", "1"), 0);
        ASSERT_EQ(vtnh_arg_set("RuntimeType", "SMB"), 0);
    }).join();
    std::thread([] { EXPECT_EQ(vtnh_invoke(), 0) << vtnh_last_error(); }).join();
    EXPECT_EQ(vtnh_result_dismiss(), 1);
    EXPECT_NE(vtnh_result_item(), nullptr);
    EXPECT_STREQ(vtnh_last_error(), "");
}

// A thread the handler starts is another thread: it is refused while the
// handler runs, even though the handler waits for it.
TEST_F(Threads, AThreadStartedByAHandlerIsRefused) {
    static int count_seen;
    count_seen = 0;
    int rc = run_handler("Spawn", [] {
        std::thread([] { count_seen = vtnh_out_count(); }).join();
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(count_seen, VTNH_ERR_INVALID_ARG);
}

// Two threads hammering the library: one runs validations whose callback
// sleeps, the other reads results, counts and errors meanwhile. Every call
// of the reader either is refused (and says so) or answers consistently;
// the runs' own last errors are never overwritten.
TEST_F(Threads, ValidationsAndReadersOnTwoThreads) {
    constexpr int kRuns = 150;
    struct Shared {
        std::atomic<bool> first_refused{false}, first_served{false}, done{false};
    } shared;
    ASSERT_EQ(vtnh_set_context("UserID", "u"), 0);
    ASSERT_EQ(vtnh_scan_template(kTemplate), 1);
    ASSERT_EQ(vtnh_set_validation_cb(
                  [](const char *, const char *, char *buf, int, void *user) {
                      auto *s = static_cast<Shared *>(user);
                      // The first call waits until the reader has been refused.
                      if (!s->first_refused) wait_for(s->first_refused);
                      std::this_thread::sleep_for(200us);
                      const char answer[] = "{\"IsOK\":false}";
                      memcpy(buf, answer, sizeof answer);
                      return 0;
                  },
                  &shared),
              0);
    const char *own_error_buffer = vtnh_last_error();

    // The reader's calls keep the runner out as well: the runner calls
    // again while it is refused (no call here fails with -5 of its own).
    long runner_refused = 0;
    auto served = [&](const std::function<int()> &call) {
        int rc;
        while ((rc = call()) == VTNH_ERR_INVALID_ARG) {
            runner_refused++;
            std::this_thread::yield();
        }
        return rc;
    };
    auto own_error = [&] {
        const char *err;
        while (strcmp(err = vtnh_last_error(), kInUse) == 0) {
            runner_refused++;
            std::this_thread::yield();
        }
        return std::string(err);
    };
    std::thread runner([&] {
        for (int i = 0; i < kRuns; i++) {
            EXPECT_EQ(served([] { return vtnh_invoke_begin("ValidateDebridServiceSettings"); }), 0);
            EXPECT_EQ(served([] { return vtnh_arg_set("Host", "h"); }), 0);
            EXPECT_EQ(served([] { return vtnh_invoke(); }), VTNH_ERR_HANDLER_FAILED);
            EXPECT_EQ(own_error(), "DEBRIDSETTINGS: validation refused");
            // After the first run, wait until the reader has been let in once.
            if (i == 0) wait_for(shared.first_served);
            std::this_thread::sleep_for(50us);
        }
        shared.done = true;
    });

    long refused = 0, answered = 0;
    while (!shared.done) {
        // The context value is always set: NULL can only be a refusal.
        const char *user = vtnh_context_get("UserID");
        bool in = user != nullptr;
        if (in) {
            EXPECT_STREQ(user, "u");
        }
        int out = vtnh_out_count();
        int missing = vtnh_missing_count();
        EXPECT_TRUE(out == VTNH_ERR_INVALID_ARG || out >= 0) << out;
        EXPECT_TRUE(missing == VTNH_ERR_INVALID_ARG || missing == 1) << missing;
        // The summary text stays the reader's until the reader asks again.
        if (const char *json = vtnh_result_json()) {
            EXPECT_NE(strstr(json, "\"handler\":\"ValidateDebridServiceSettings\""), nullptr);
        }
        vtnh_out_value("UserID");
        // Another thread's error text is never shown; the refusal says why.
        const char *err = vtnh_last_error();
        if (err != own_error_buffer) {
            EXPECT_STREQ(err, kInUse);
        }
        for (bool r : {!in, out == VTNH_ERR_INVALID_ARG, missing == VTNH_ERR_INVALID_ARG}) {
            if (r) {
                refused++;
                shared.first_refused = true;
            } else {
                answered++;
                if (shared.first_refused) shared.first_served = true;
            }
        }
        std::this_thread::sleep_for(20us);
    }
    runner.join();
    EXPECT_GT(refused, 0);
    EXPECT_GT(answered, 0);
    RecordProperty("refused_reader", static_cast<int>(refused));
    RecordProperty("refused_runner", static_cast<int>(runner_refused));
    EXPECT_STREQ(vtnh_last_error(), "DEBRIDSETTINGS: validation refused");
    EXPECT_EQ(vtnh_missing_count(), 1);
}

}  // namespace
