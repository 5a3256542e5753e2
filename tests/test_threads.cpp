// SPDX-License-Identifier: MIT
// One thread at a time: while a call is in progress on one thread (its
// handler or callback running included), every call from another thread is
// refused (at once, or after the busy timeout) and touches nothing; it
// answers as its header comment says and writes the refusal into its own
// thread's last error, which no other thread's call changes. The thread
// inside calls back freely, threads that take turns are served, and waiting
// threads are served in the order they arrived. Runs under ThreadSanitizer
// and valgrind too (with fewer calls there).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define VTNH_TEST_VALGRIND RUNNING_ON_VALGRIND
#endif
#endif

#include "support.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char kInUse[] = "library in use by another thread";
constexpr const char kTemplate[] =
    "{\"a\":{\"Type\":\"NativeHandler\",\"DefaultValue\":\"MissingOne\"}}";
// The message a thread writes into its own last error with a call that
// answers any thread, to see whether a later call changes it.
constexpr const char kMarker[] = "set_busy_timeout: negative milliseconds (-1)";

bool under_thread_sanitizer() {
#if defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    return true;
#endif
#endif
    return false;
}

bool under_valgrind() {
#ifdef VTNH_TEST_VALGRIND
    return VTNH_TEST_VALGRIND != 0;
#else
    return false;
#endif
}

// Waits until flag is set, for at most ten seconds.
bool wait_for(const std::atomic<bool> &flag) {
    auto until = Clock::now() + 10s;
    while (!flag.load()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(100us);
    }
    return true;
}

void mark_own_error() { ASSERT_EQ(vtnh_set_busy_timeout(-1), VTNH_ERR_INVALID_ARG); }

int noop_handler(const char *, void *) { return 0; }
void alert(const char *, void *) {}
const char *translate(const char *, const char *, void *) { return nullptr; }
void indicator(int, void *) {}
int uuid(char *buf, size_t, void *) {
    memcpy(buf, "id-1", 5);
    return 0;
}
int validation(const char *, const char *, char *, int, void *) { return -1; }

// ---- What the header promises --------------------------------------------------

// What include/vtnh.h says a function answers when refused.
enum class Answer { Busy, No, Null, Nothing, AnyThread };

// Every function include/vtnh.h declares, with the answer its comment gives
// ("Busy: ..." or "Any thread."); a function whose comment gives none, or
// more than one, is reported in `unread`.
struct Declared {
    std::map<std::string, Answer> answers;
    std::vector<std::string> unread;
};

Declared read_header() {
    std::ifstream in(VTNH_TEST_HEADER);
    std::stringstream buf;
    buf << in.rdbuf();
    const std::string text = buf.str();
    const std::pair<const char *, Answer> kinds[] = {
        {"Busy: #VTNH_ERR_BUSY.", Answer::Busy}, {"Busy: 0.", Answer::No},
        {"Busy: NULL.", Answer::Null},           {"Busy: does nothing.", Answer::Nothing},
        {"Any thread.", Answer::AnyThread},
    };
    Declared d;
    for (size_t at = text.find("\nVTNH_API "); at != std::string::npos;
         at = text.find("\nVTNH_API ", at + 1)) {
        // The name is the last vtnh_ word before the parameters (a return
        // type may be one too: vtnh_token).
        size_t paren = text.find('(', at), name_at = text.rfind("vtnh_", paren);
        std::string name = text.substr(name_at, paren - name_at);
        size_t end = text.rfind("*/", at), begin = text.rfind("/**", at);
        std::string comment = begin < end ? text.substr(begin, end - begin) : "";
        // The comment's words on one line, without the leading stars.
        std::string words;
        std::istringstream split(comment);
        for (std::string w; split >> w;)
            if (w != "*") words += (words.empty() ? "" : " ") + w;
        int found = 0;
        for (const auto &k : kinds)
            for (size_t p = words.find(k.first); p != std::string::npos;
                 p = words.find(k.first, p + 1)) {
                d.answers[name] = k.second;
                found++;
            }
        if (found != 1) d.unread.push_back(name);
    }
    return d;
}

// ---- Every exported function, with arguments that would change the state
// or give another answer if the call were let in -------------------------------

using IntFn = std::function<int()>;
using TextFn = std::function<const char *()>;
using VoidFn = std::function<void()>;
using Call = std::variant<IntFn, TextFn, VoidFn>;

std::map<std::string, Call> calls() {
    return {
        {"vtnh_init", IntFn([] { return vtnh_init(); })},
        {"vtnh_shutdown", VoidFn([] { vtnh_shutdown(); })},
        {"vtnh_version", TextFn([] { return vtnh_version(); })},
        {"vtnh_last_error", TextFn([] { return vtnh_last_error(); })},
        {"vtnh_strerror", TextFn([] { return vtnh_strerror(VTNH_ERR_BUSY); })},
        {"vtnh_set_busy_timeout", IntFn([] { return vtnh_set_busy_timeout(0); })},
        {"vtnh_warning_count", IntFn([] { return vtnh_warning_count(); })},
        {"vtnh_warning", TextFn([] { return vtnh_warning(0); })},
        {"vtnh_warnings_clear", IntFn([] { return vtnh_warnings_clear(); })},
        {"vtnh_register", IntFn([] { return vtnh_register("Other", noop_handler, nullptr); })},
        {"vtnh_unregister", IntFn([] { return vtnh_unregister("Block"); })},
        {"vtnh_is_registered", IntFn([] { return vtnh_is_registered("Block"); })},
        {"vtnh_is_builtin", IntFn([] { return vtnh_is_builtin("SaveNewServer"); })},
        {"vtnh_count", IntFn([] { return vtnh_count(); })},
        {"vtnh_name", TextFn([] { return vtnh_name(0); })},
        {"vtnh_set_alert_cb", IntFn([] { return vtnh_set_alert_cb(alert, nullptr); })},
        {"vtnh_set_translate_cb", IntFn([] { return vtnh_set_translate_cb(translate, nullptr); })},
        {"vtnh_set_indicator_cb", IntFn([] { return vtnh_set_indicator_cb(indicator, nullptr); })},
        {"vtnh_set_uuid_cb", IntFn([] { return vtnh_set_uuid_cb(uuid, nullptr); })},
        {"vtnh_set_validation_cb",
         IntFn([] { return vtnh_set_validation_cb(validation, nullptr); })},
        {"vtnh_set_context", IntFn([] { return vtnh_set_context("k", "v"); })},
        {"vtnh_context_get", TextFn([] { return vtnh_context_get("UserID"); })},
        {"vtnh_invoke_begin", IntFn([] { return vtnh_invoke_begin("SaveNewServer"); })},
        {"vtnh_arg_set", IntFn([] { return vtnh_arg_set("B", "2"); })},
        {"vtnh_arg_set_json", IntFn([] { return vtnh_arg_set_json("{\"B\":\"2\"}"); })},
        {"vtnh_arg_set_item", IntFn([] { return vtnh_arg_set_item("{\"Key\":\"other\"}"); })},
        {"vtnh_invoke", IntFn([] { return vtnh_invoke(); })},
        {"vtnh_item_get", TextFn([] { return vtnh_item_get("Key"); })},
        {"vtnh_item_set", IntFn([] { return vtnh_item_set("Key", "other"); })},
        {"vtnh_out_item_json", TextFn([] { return vtnh_out_item_json(); })},
        {"vtnh_in_get", TextFn([] { return vtnh_in_get("A"); })},
        {"vtnh_set", IntFn([] { return vtnh_set("A", "changed"); })},
        {"vtnh_log_add", IntFn([] { return vtnh_log_add("k", "other"); })},
        {"vtnh_indicator", IntFn([] { return vtnh_indicator(1); })},
        {"vtnh_mint_id", TextFn([] { return vtnh_mint_id(); })},
        {"vtnh_commit_connection", IntFn([] { return vtnh_commit_connection("SMB", "u"); })},
        {"vtnh_handler_fail", IntFn([] { return vtnh_handler_fail("other"); })},
        {"vtnh_result_set_ok", IntFn([] { return vtnh_result_set_ok(0); })},
        {"vtnh_result_set_message", IntFn([] { return vtnh_result_set_message("k", "other"); })},
        {"vtnh_result_set_intent", IntFn([] { return vtnh_result_set_intent("close", 1); })},
        {"vtnh_result_set_new_page", IntFn([] { return vtnh_result_set_new_page("{}"); })},
        {"vtnh_result_set_item", IntFn([] { return vtnh_result_set_item("{}"); })},
        {"vtnh_result_add_setting", IntFn([] { return vtnh_result_add_setting("{}"); })},
        {"vtnh_result_ok", IntFn([] { return vtnh_result_ok(); })},
        {"vtnh_result_message", TextFn([] { return vtnh_result_message(); })},
        {"vtnh_result_message_key", TextFn([] { return vtnh_result_message_key(); })},
        {"vtnh_result_intent", IntFn([] { return vtnh_result_intent("ok"); })},
        {"vtnh_result_dismiss", IntFn([] { return vtnh_result_dismiss(); })},
        {"vtnh_result_go_back", IntFn([] { return vtnh_result_go_back(); })},
        {"vtnh_result_reload", IntFn([] { return vtnh_result_reload(); })},
        {"vtnh_result_close", IntFn([] { return vtnh_result_close(); })},
        {"vtnh_result_has_result", IntFn([] { return vtnh_result_has_result(); })},
        {"vtnh_result_error", TextFn([] { return vtnh_result_error(); })},
        {"vtnh_result_new_page", TextFn([] { return vtnh_result_new_page(); })},
        {"vtnh_result_item", TextFn([] { return vtnh_result_item(); })},
        {"vtnh_result_setting_count", IntFn([] { return vtnh_result_setting_count(); })},
        {"vtnh_result_setting", TextFn([] { return vtnh_result_setting(0); })},
        {"vtnh_log_count", IntFn([] { return vtnh_log_count(); })},
        {"vtnh_log_key", TextFn([] { return vtnh_log_key(0); })},
        {"vtnh_log_text", TextFn([] { return vtnh_log_text(0); })},
        {"vtnh_alert_count", IntFn([] { return vtnh_alert_count(); })},
        {"vtnh_alert", TextFn([] { return vtnh_alert(0); })},
        {"vtnh_out_count", IntFn([] { return vtnh_out_count(); })},
        {"vtnh_out_key", TextFn([] { return vtnh_out_key(0); })},
        {"vtnh_out_value", TextFn([] { return vtnh_out_value("A"); })},
        {"vtnh_out_changed", IntFn([] { return vtnh_out_changed("C"); })},
        {"vtnh_out_removed_count", IntFn([] { return vtnh_out_removed_count(); })},
        {"vtnh_out_removed", TextFn([] { return vtnh_out_removed(0); })},
        {"vtnh_out_json", TextFn([] { return vtnh_out_json(); })},
        {"vtnh_result_json", TextFn([] { return vtnh_result_json(); })},
        {"vtnh_scan_template", IntFn([] { return vtnh_scan_template(kTemplate); })},
        {"vtnh_scan_located", IntFn([] {
             const vtnh_scan_site *sites = nullptr;
             int count = 0;
             return vtnh_scan_located(kTemplate, strlen(kTemplate), &sites, &count);
         })},
        {"vtnh_scan_structure", IntFn([] {
             const vtnh_scan_site *sites = nullptr;
             int count = 0;
             return vtnh_scan_structure(kTemplate, strlen(kTemplate), &sites, &count);
         })},
        {"vtnh_scan_reset", VoidFn([] { vtnh_scan_reset(); })},
        {"vtnh_scan_node_count", IntFn([] { return vtnh_scan_node_count(); })},
        {"vtnh_scan_empty_count", IntFn([] { return vtnh_scan_empty_count(); })},
        {"vtnh_required_refs", IntFn([] { return vtnh_required_refs("MissingOne"); })},
        {"vtnh_required_count", IntFn([] { return vtnh_required_count(); })},
        {"vtnh_required", TextFn([] { return vtnh_required(0); })},
        {"vtnh_missing_count", IntFn([] { return vtnh_missing_count(); })},
        {"vtnh_missing", TextFn([] { return vtnh_missing(0); })},
        {"vtnh_known_count", IntFn([] { return vtnh_known_count(); })},
        {"vtnh_known_name", TextFn([] { return vtnh_known_name(0); })},
        {"vtnh_known_kind", TextFn([] { return vtnh_known_kind("SaveNewServer"); })},
        {"vtnh_defer", IntFn([] {
             vtnh_token t = 0;
             return vtnh_defer(&t);
         })},
        {"vtnh_resume", IntFn([] { return vtnh_resume(1, noop_handler, nullptr); })},
        {"vtnh_cancel", IntFn([] { return vtnh_cancel(1); })},
        {"vtnh_validation_answer", IntFn([] { return vtnh_validation_answer(1, "{}"); })},
        // No run is pending here, so 0 is also the answer to the thread
        // inside: only a refusal answers 0 with the busy message.
        {"vtnh_pending", IntFn([] {
             return vtnh_pending() == 0 &&
                            strcmp(vtnh_last_error(), "library in use by another thread") == 0
                        ? 0
                        : 1;
         })},
    };
}

// Texts that are NULL even for the thread inside while the handler runs
// (the result record of a run shows only once the run has returned).
const char *const kNullInside[] = {"vtnh_result_error", "vtnh_out_removed", "vtnh_alert"};

// The handler "Block": on its second run it fills the result record, fails
// a service call (so that the run's last error is its own message), checks
// that every query answers the thread inside with something other than
// its refusal, and then waits until the test lets it go.
struct Blocker {
    std::atomic<bool> inside{false}, release{false};
    std::vector<std::string> refused_inside;  // queries that gave their refusal inside
    int runs = 0;

    static int handler(const char *, void *user) {
        auto *b = static_cast<Blocker *>(user);
        if (b->runs++ == 0) return 0;
        vtnh_result_set_ok(1);
        for (const char *intent : {"ok", "dismiss", "go_back", "reload", "close"})
            vtnh_result_set_intent(intent, 1);
        vtnh_result_set_message("Key", "Shown");
        vtnh_result_set_new_page("{\"p\":1}");
        vtnh_result_set_item("{\"i\":1}");
        vtnh_result_add_setting("{\"s\":1}");
        vtnh_log_add("LogKey", "LogText");
        vtnh_set("C", "added");
        vtnh_set(nullptr, "x");  // fails: "NULL key" is the run's last error
        Declared d = read_header();
        for (const auto &[name, call] : calls()) {
            bool null_inside = false;
            for (const char *n : kNullInside) null_inside |= name == n;
            Answer a = d.answers[name];
            if (a == Answer::Null && !null_inside && !std::get<TextFn>(call)())
                b->refused_inside.push_back(name);
            if (a == Answer::No && std::get<IntFn>(call)() == 0) b->refused_inside.push_back(name);
        }
        b->inside = true;
        wait_for(b->release);
        return 0;
    }
};

class Threads : public Vtnh {
protected:
    void TearDown() override {
        vtnh_set_busy_timeout(0);
        Vtnh::TearDown();
    }
};

TEST_F(Threads, EveryExportedFunctionRefusedAsTheHeaderSays) {
    Declared d = read_header();
    ASSERT_GT(d.answers.size(), 80u) << "include/vtnh.h not read from " VTNH_TEST_HEADER;
    EXPECT_TRUE(d.unread.empty()) << "no single \"Busy: ...\" or \"Any thread.\" in the comment of "
                                  << testing::PrintToString(d.unread);
    const std::map<std::string, Call> table = calls();
    for (const auto &[name, answer] : d.answers)
        EXPECT_TRUE(table.count(name)) << "no case for " << name;
    for (const auto &[name, call] : table) EXPECT_TRUE(d.answers.count(name)) << name;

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
    EXPECT_TRUE(blocker.refused_inside.empty()) << "gave its refusal to the thread inside: "
                                                << testing::PrintToString(blocker.refused_inside);

    for (const auto &[name, answer] : d.answers) {
        if (!table.count(name)) continue;
        SCOPED_TRACE(name);
        const Call &call = table.at(name);
        mark_own_error();
        switch (answer) {
            case Answer::Busy:
                EXPECT_EQ(std::get<IntFn>(call)(), VTNH_ERR_BUSY);
                break;
            case Answer::No:
                EXPECT_EQ(std::get<IntFn>(call)(), 0);
                break;
            case Answer::Null:
                EXPECT_EQ(std::get<TextFn>(call)(), nullptr);
                break;
            case Answer::Nothing:
                std::get<VoidFn>(call)();
                break;
            case Answer::AnyThread:
                if (auto *f = std::get_if<IntFn>(&call)) {
                    EXPECT_GE((*f)(), 0);
                } else if (auto *t = std::get_if<TextFn>(&call)) {
                    EXPECT_NE((*t)(), nullptr);
                } else {
                    ADD_FAILURE() << "a void function that answers any thread";
                }
                EXPECT_STREQ(vtnh_last_error(), kMarker);
                continue;
        }
        // The refusal is written into this thread's own last error.
        EXPECT_STREQ(vtnh_last_error(), kInUse);
    }

    blocker.release = true;
    inside.join();
    // Nothing of the refused calls happened, and the thread inside kept its
    // own last error all along.
    EXPECT_EQ(err_inside, "NULL key");
    EXPECT_STREQ(vtnh_last_error(), kInUse);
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
    EXPECT_EQ(vtnh_result_ok(), 1);
    EXPECT_STREQ(vtnh_result_message(), "Shown");
    EXPECT_STREQ(vtnh_result_error(), nullptr);
}

TEST_F(Threads, ThreadsTakingTurnsAreServed) {
    mark_own_error();
    std::thread([] {
        ASSERT_EQ(vtnh_init(), 0);
        ASSERT_EQ(vtnh_invoke_begin("SaveNewServer"), 0);
        ASSERT_EQ(vtnh_arg_set("ID", "1"), 0);
        ASSERT_EQ(vtnh_arg_set("RuntimeType", "SMB"), 0);
    }).join();
    std::thread([] { EXPECT_EQ(vtnh_invoke(), 0) << vtnh_last_error(); }).join();
    EXPECT_EQ(vtnh_result_dismiss(), 1);
    EXPECT_NE(vtnh_result_item(), nullptr);
    EXPECT_STREQ(vtnh_last_error(), kMarker);
}

// A thread the handler starts is another thread: it is refused while the
// handler runs, even though the handler waits for it.
TEST_F(Threads, AThreadStartedByAHandlerIsRefused) {
    static int count_seen;
    static std::string error_seen;
    count_seen = 0;
    int rc = run_handler("Spawn", [] {
        std::thread([] {
            count_seen = vtnh_out_count();
            error_seen = vtnh_last_error();
        }).join();
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(count_seen, VTNH_ERR_BUSY);
    EXPECT_EQ(error_seen, kInUse);
    EXPECT_STREQ(vtnh_last_error(), "");
}

// ---- Each thread its own last error ---------------------------------------------

// Threads that take turns, each making one failing call after another and
// reading its own error right after it: a call that gets in fails with its
// own message, a refused one says so, and no thread ever reads another's.
void own_errors_on(int thread_count) {
    long calls = 1000000;
    if (under_valgrind())
        calls = 2000;
    else if (under_thread_sanitizer())
        calls = 20000;
    ::testing::Test::RecordProperty("calls_per_thread", static_cast<int>(calls));
    ASSERT_EQ(vtnh_init(), 0);
    std::atomic<long> wrong{0}, served{0}, refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; t++)
        threads.emplace_back([&, t] {
            char name[32], want[64];
            long my_wrong = 0, my_served = 0, my_refused = 0;
            for (long i = 0; i < calls; i++) {
                snprintf(name, sizeof name, "T%d-%ld", t, i % 1000);
                int rc = vtnh_unregister(name);
                const char *err = vtnh_last_error();
                if (rc == VTNH_ERR_NOT_REGISTERED) {
                    snprintf(want, sizeof want, "\"%s\" is not registered", name);
                    my_served++;
                } else if (rc == VTNH_ERR_BUSY) {
                    snprintf(want, sizeof want, "%s", kInUse);
                    my_refused++;
                } else {
                    snprintf(want, sizeof want, "status %d", rc);
                }
                if (strcmp(err, want) != 0) my_wrong++;
            }
            wrong += my_wrong;
            served += my_served;
            refused += my_refused;
        });
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(served + refused, calls * thread_count);
    EXPECT_GT(served.load(), 0);
    ::testing::Test::RecordProperty("refused", static_cast<int>(refused.load()));
}

TEST_F(Threads, TwoThreadsEachReadTheirOwnLastError) { own_errors_on(2); }
TEST_F(Threads, EightThreadsEachReadTheirOwnLastError) { own_errors_on(8); }

// A text a thread was given stays that thread's: another thread's failure
// neither changes it nor moves it.
TEST_F(Threads, AnotherThreadsFailureLeavesTheTextAThreadHolds) {
    ASSERT_EQ(vtnh_unregister("Mine"), VTNH_ERR_NOT_REGISTERED);
    const char *mine = vtnh_last_error();
    std::thread([] {
        EXPECT_EQ(vtnh_unregister("Theirs"), VTNH_ERR_NOT_REGISTERED);
        EXPECT_STREQ(vtnh_last_error(), "\"Theirs\" is not registered");
        EXPECT_EQ(vtnh_init(), 0);  // clears that thread's error only
        EXPECT_STREQ(vtnh_last_error(), "");
    }).join();
    EXPECT_EQ(vtnh_last_error(), mine);
    EXPECT_STREQ(mine, "\"Mine\" is not registered");
}

// ---- The bounded wait -----------------------------------------------------------

// A handler that blocks the library until released; runs it on a thread of
// its own and returns once it is inside.
struct Holder {
    std::atomic<bool> inside{false}, release{false};
    std::thread thread;
    int rc = -100;

    void start() {
        ASSERT_EQ(vtnh_register(
                      "Hold",
                      [](const char *, void *user) {
                          auto *h = static_cast<Holder *>(user);
                          h->inside = true;
                          wait_for(h->release);
                          return 0;
                      },
                      this),
                  0);
        ASSERT_EQ(vtnh_invoke_begin("Hold"), 0);
        thread = std::thread([this] { rc = vtnh_invoke(); });
        ASSERT_TRUE(wait_for(inside));
    }
    void finish() {
        release = true;
        if (thread.joinable()) thread.join();
    }
    ~Holder() { finish(); }
};

TEST_F(Threads, AWaitingCallIsServedWhenTheLibraryFreesInTime) {
    Holder holder;
    holder.start();
    ASSERT_EQ(vtnh_set_busy_timeout(10000), 0);
    std::atomic<bool> called{false};
    int count = 0;
    std::thread waiter([&] {
        called = true;
        count = vtnh_count();
    });
    ASSERT_TRUE(wait_for(called));
    std::this_thread::sleep_for(50ms);
    holder.finish();
    waiter.join();
    EXPECT_EQ(count, kBuiltinCount + 1);
    EXPECT_EQ(holder.rc, 0);
}

TEST_F(Threads, AWaitingCallIsRefusedWhenItsTimeIsUp) {
    Holder holder;
    holder.start();
    ASSERT_EQ(vtnh_set_busy_timeout(100), 0);
    auto begin = Clock::now();
    EXPECT_EQ(vtnh_count(), VTNH_ERR_BUSY);
    auto waited = Clock::now() - begin;
    EXPECT_STREQ(vtnh_last_error(), kInUse);
    EXPECT_GE(waited, 95ms);
    EXPECT_LT(waited, 10s);
    EXPECT_EQ(vtnh_register("Late", noop_handler, nullptr), VTNH_ERR_BUSY);
    holder.finish();
    EXPECT_EQ(vtnh_is_registered("Late"), 0);
    EXPECT_EQ(vtnh_set_busy_timeout(-5), VTNH_ERR_INVALID_ARG);
    EXPECT_STREQ(vtnh_last_error(), "set_busy_timeout: negative milliseconds (-5)");
}

// Threads that wait are served in the order they arrived, also when one of
// them leaves the queue in its middle because its time is up; a thread that
// arrives later does not pass them.
TEST_F(Threads, WaitingThreadsAreServedInTheOrderTheyArrived) {
    static std::mutex order_lock;
    static std::vector<int> order;
    order.clear();
    static thread_local int my_number = -1;
    // The first run holds the library until flags[1] is set; the later
    // runs record who made them.
    std::atomic<bool> flags[2];
    flags[0] = false;
    flags[1] = false;
    ASSERT_EQ(vtnh_register(
                  "Order",
                  [](const char *, void *user) {
                      auto *f = static_cast<std::atomic<bool> *>(user);
                      if (my_number < 0) {
                          f[0] = true;
                          wait_for(f[1]);
                          return 0;
                      }
                      std::lock_guard<std::mutex> hold(order_lock);
                      order.push_back(my_number);
                      return 0;
                  },
                  flags),
              0);
    ASSERT_EQ(vtnh_invoke_begin("Order"), 0);
    std::thread holder([] { EXPECT_EQ(vtnh_invoke(), 0); });
    ASSERT_TRUE(wait_for(flags[0]));

    // Thread 2 waits for 300 ms only; the others for 20 s.
    constexpr int kWaiters = 6;
    int rc[kWaiters] = {};
    std::atomic<bool> calling[kWaiters] = {};
    std::vector<std::thread> waiters;
    for (int n = 0; n < kWaiters; n++) {
        ASSERT_EQ(vtnh_set_busy_timeout(n == 2 ? 300 : 20000), 0);
        waiters.emplace_back([&rc, &calling, n] {
            my_number = n;
            calling[n] = true;
            rc[n] = vtnh_invoke();
        });
        // Long enough for the thread to be queued before the next one starts.
        ASSERT_TRUE(wait_for(calling[n]));
        std::this_thread::sleep_for(under_valgrind() ? 200ms : 50ms);
    }
    std::this_thread::sleep_for(400ms);  // thread 2's time is up
    flags[1] = true;
    holder.join();
    for (std::thread &w : waiters) w.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 3, 4, 5}));
    for (int n = 0; n < kWaiters; n++) EXPECT_EQ(rc[n], n == 2 ? VTNH_ERR_BUSY : 0) << n;
}

// A handler that waits for a thread that waits for the library: the wait
// ends when that thread's time is up, and the handler's own calls never
// wait.
TEST_F(Threads, AHandlerWaitingOnAWaitingThreadEndsWithTheTimeout) {
    ASSERT_EQ(vtnh_set_busy_timeout(200), 0);
    static int count_seen, own_count;
    static std::string error_seen;
    count_seen = 0;
    auto begin = Clock::now();
    int rc = run_handler("WaitsForAThread", [] {
        std::thread([] {
            count_seen = vtnh_count();
            error_seen = vtnh_last_error();
        }).join();
        own_count = vtnh_count();
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(count_seen, VTNH_ERR_BUSY);
    EXPECT_EQ(error_seen, kInUse);
    EXPECT_EQ(own_count, kBuiltinCount + 1);
    EXPECT_LT(Clock::now() - begin, 10s);
}

// Many threads waiting for each other's calls with a timeout: every call is
// served (none waits longer than the others take), and each thread reads its
// own messages.
TEST_F(Threads, ThreadsWaitingInTurnAreAllServed) {
    int calls = under_valgrind() ? 200 : under_thread_sanitizer() ? 1000 : 5000;
    ASSERT_EQ(vtnh_init(), 0);
    ASSERT_EQ(vtnh_set_busy_timeout(60000), 0);
    std::atomic<long> wrong{0}, refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&, t] {
            char name[32], want[64];
            for (int i = 0; i < calls; i++) {
                snprintf(name, sizeof name, "W%d-%d", t, i);
                int rc = vtnh_unregister(name);
                snprintf(want, sizeof want, "\"%s\" is not registered", name);
                if (rc == VTNH_ERR_BUSY) refused++;
                if (rc != VTNH_ERR_NOT_REGISTERED || strcmp(vtnh_last_error(), want) != 0) wrong++;
            }
        });
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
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
    ASSERT_STREQ(own_error_buffer, "");

    // The reader's calls keep the runner out as well: the runner calls
    // again while it is refused.
    long runner_refused = 0;
    auto served = [&](const std::function<int()> &call) {
        int rc;
        while ((rc = call()) == VTNH_ERR_BUSY) {
            EXPECT_STREQ(vtnh_last_error(), kInUse);
            runner_refused++;
            std::this_thread::yield();
        }
        return rc;
    };
    std::thread runner([&] {
        for (int i = 0; i < kRuns; i++) {
            EXPECT_EQ(served([] { return vtnh_invoke_begin("ValidateDebridServiceSettings"); }), 0);
            EXPECT_EQ(served([] { return vtnh_arg_set("Host", "h"); }), 0);
            EXPECT_EQ(served([] { return vtnh_invoke(); }), VTNH_ERR_HANDLER_FAILED);
            EXPECT_STREQ(vtnh_last_error(), "DEBRIDSETTINGS: validation refused");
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
        EXPECT_TRUE(out == VTNH_ERR_BUSY || out >= 0) << out;
        EXPECT_TRUE(missing == VTNH_ERR_BUSY || missing == 1) << missing;
        // The summary text stays the reader's until the reader asks again.
        if (const char *json = vtnh_result_json()) {
            EXPECT_NE(strstr(json, "\"handler\":\"ValidateDebridServiceSettings\""), nullptr);
        }
        vtnh_out_value("UserID");
        // The reader's own text, which only its refusals have written: the
        // runner's messages never show in it.
        const char *err = vtnh_last_error();
        EXPECT_EQ(err, own_error_buffer);
        if (*err) {
            EXPECT_STREQ(err, kInUse);
        }
        for (bool r : {!in, out == VTNH_ERR_BUSY, missing == VTNH_ERR_BUSY}) {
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
    EXPECT_EQ(vtnh_missing_count(), 1);
}

}  // namespace
