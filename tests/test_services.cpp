// SPDX-License-Identifier: MIT
// Handler services: settings, log lines with the translation rule, alerts,
// the busy indicator, connection IDs and the connection commit.
#include "recording_host.hpp"
#include "summary_reader.hpp"
#include "support.hpp"

#include <yyjson.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Answers from one buffer that it overwrites on every call.
const char *rolling_translate(const char *, const char *, void *) {
    // Each answer comes back at the same address, so a caller that keeps the pointer sees its
    // earlier text change. The counter lives as long as the process, and the log test that uses it
    // expects T1 and T2 from its first two calls.
    static char buf[16];
    static int n;
    snprintf(buf, sizeof buf, "T%d", ++n);
    return buf;
}

// ---- uuid callback ---------------------------------------------------------------

enum class UuidMode { Counter, Empty, Fill256, Fixed };
UuidMode g_uuid_mode = UuidMode::Counter;
int g_uuid_rc;
int g_uuid_calls;
// Only its address matters: it is the user pointer that fake_uuid expects to get back.
int g_uuid_user;
bool g_uuid_buffer_was_zero;
size_t g_uuid_cap;

// Records how it was called, then answers as the two globals say. The count goes up before the id
// is written, so the first id after a reset is "uuid-1".
int fake_uuid(char *buf, size_t cap, void *user) {
    EXPECT_EQ(user, &g_uuid_user);
    g_uuid_calls++;
    g_uuid_cap = cap;
    g_uuid_buffer_was_zero = true;
    // Reads cap + 1 bytes, because the buffer is one byte longer than the capacity passed. The
    // check has to come before the switch, which writes into the buffer.
    for (size_t i = 0; i <= cap; i++)
        if (buf[i] != 0) g_uuid_buffer_was_zero = false;
    switch (g_uuid_mode) {
        case UuidMode::Counter:
            snprintf(buf, cap, "uuid-%d", g_uuid_calls);
            break;
        case UuidMode::Empty:
            break;
        case UuidMode::Fill256:
            // The whole 256-byte buffer, the byte meant for the terminator included.
            memset(buf, 'a', cap + 1);
            break;
        case UuidMode::Fixed:
            snprintf(buf, cap, "written-anyway");
            break;
    }
    return g_uuid_rc;
}

// Fixture with a recording host and a uuid callback that each test installs only if it wants one.
// Handlers in these tests are lambdas without captures, so whatever a handler needs from its test
// goes through globals or static locals.
class Services : public Vtnh {
protected:
    RecordingHost host;
    // The callback's state is global and outlives a test, so it is put back here; otherwise a mode
    // or count from one test would reach the next.
    void SetUp() override {
        Vtnh::SetUp();
        g_uuid_mode = UuidMode::Counter;
        g_uuid_rc = 0;
        g_uuid_calls = 0;
        g_uuid_cap = 0;
        g_uuid_buffer_was_zero = false;
    }
    static void install_uuid() { ASSERT_EQ(vtnh_set_uuid_cb(fake_uuid, &g_uuid_user), 0); }
};

// Keys of the output map in its own order, which lets the tests check positions as well as
// presence.
std::vector<std::string> out_keys() {
    std::vector<std::string> keys;
    for (int i = 0; i < vtnh_out_count(); i++) keys.emplace_back(vtnh_out_key(i));
    return keys;
}

// Stores n distinct keys, k0 to k(n-1), which is how the tests bring the settings map to its limit
// of 4096 or one short of it. A failed assertion leaves only this function, not the calling test.
void fill_args(int n, const char *prefix = "k") {
    for (int i = 0; i < n; i++) {
        std::string k = prefix + std::to_string(i);
        ASSERT_EQ(vtnh_arg_set(k.c_str(), "v"), 0);
    }
}

}  // namespace

// ---- guards ------------------------------------------------------------------------

TEST_F(Services, EveryGuardedServiceRefusesOutsideAHandler) {
    // Arguments that would fail on their own show that the guard comes first.
    const std::vector<std::pair<const char *, std::function<int()>>> calls = {
        {"vtnh_set", [] { return vtnh_set(nullptr, nullptr); }},
        {"vtnh_log_add", [] { return vtnh_log_add(nullptr, nullptr); }},
        {"vtnh_indicator", [] { return vtnh_indicator(1); }},
        {"vtnh_commit_connection", [] { return vtnh_commit_connection(nullptr, nullptr); }},
        {"vtnh_handler_fail", [] { return vtnh_handler_fail(nullptr); }},
    };
    // Both callbacks are installed so that a call slipping past the guard would leave a trace in
    // the count or the indicator list.
    install_uuid();
    host.install_indicator();
    // Runs every guarded call in one library state. vtnh_mint_id is checked apart from the table
    // because it returns a pointer, with NULL as its failure.
    auto check_all = [&](const char *state) {
        SCOPED_TRACE(state);
        for (const auto &[op, call] : calls) {
            SCOPED_TRACE(op);
            EXPECT_EQ(call(), VTNH_ERR_INVALID_ARG);
            EXPECT_EQ(std::string(vtnh_last_error()), std::string(op) + " outside a handler");
        }
        EXPECT_EQ(vtnh_mint_id(), nullptr);
        EXPECT_STREQ(vtnh_last_error(), "vtnh_mint_id outside a handler");
        EXPECT_EQ(g_uuid_calls, 0);
        EXPECT_TRUE(host.indicator.empty());
    };
    check_all("no invocation");
    ASSERT_EQ(vtnh_invoke_begin("Unregistered"), 0);
    ASSERT_EQ(vtnh_arg_set("A", "1"), 0);
    check_all("frame open, before the run");
    // A run that finds no handler still ends the invocation's run, and the guard must hold after
    // it as it did before. The frame stays readable, with its one argument.
    EXPECT_EQ(vtnh_invoke(), VTNH_ERR_NOT_REGISTERED);
    check_all("after the run");
    // Nothing reached the frame.
    EXPECT_EQ(out_keys(), std::vector<std::string>{"A"});
    // The guard must answer with the same code and message when there is no library state left.
    vtnh_shutdown();
    check_all("library shut down");
}

// ---- vtnh_in_get ---------------------------------------------------------------------

TEST_F(Services, InGetReadsTheLiveMap) {
    int rc = run_handler(
        "Reader",
        [] {
            EXPECT_STREQ(vtnh_in_get("ID"), "42");
            // A key stored without a value and a missing key both read as NULL, so this getter
            // cannot tell them apart; the key list of the output can.
            EXPECT_EQ(vtnh_in_get("NoValue"), nullptr);  // stored without a value
            EXPECT_EQ(vtnh_in_get("Absent"), nullptr);
            EXPECT_EQ(vtnh_in_get("id"), nullptr);  // case-sensitive
            EXPECT_EQ(vtnh_in_get(nullptr), nullptr);
            EXPECT_STREQ(vtnh_in_get(""), "empty key");
            EXPECT_EQ(vtnh_set("ID", "43"), 0);
            EXPECT_STREQ(vtnh_in_get("ID"), "43");  // written values show at once
            EXPECT_EQ(vtnh_set("New", "n"), 0);
            EXPECT_STREQ(vtnh_in_get("New"), "n");
            return 0;
        },
        [] {
            vtnh_arg_set("ID", "42");
            vtnh_arg_set("NoValue", nullptr);
            vtnh_arg_set("", "empty key");
        });
    ASSERT_EQ(rc, 0);
    // The host reads the handler's settings afterwards.
    EXPECT_STREQ(vtnh_in_get("ID"), "43");
    EXPECT_STREQ(vtnh_in_get("New"), "n");
    // And the arguments before a run.
    ASSERT_EQ(vtnh_invoke_begin("Reader"), 0);
    // The new frame starts empty: nothing set in the run before it carries over.
    EXPECT_EQ(vtnh_in_get("ID"), nullptr);
    ASSERT_EQ(vtnh_arg_set("ID", "7"), 0);
    EXPECT_STREQ(vtnh_in_get("ID"), "7");
}

// Looks up a key before vtnh_init and again after it, when no invocation has begun. Both give
// NULL.
TEST_F(Services, InGetFindsNothingWithoutAFrame) {
    EXPECT_EQ(vtnh_in_get("ID"), nullptr);
    ASSERT_EQ(vtnh_init(), 0);
    EXPECT_EQ(vtnh_in_get("ID"), nullptr);
    EXPECT_STREQ(vtnh_last_error(), "");  // never writes a message
}

// ---- vtnh_set -------------------------------------------------------------------------

TEST_F(Services, SetAppliesTheLimitsOfTheSettingsMap) {
    // The flag stands for a NULL key, which a std::string cannot hold. An empty message means the
    // call must leave the error text empty.
    struct Case {
        const char *what;
        std::string key;
        bool null_key;
        std::string value;
        int rc;
        const char *message;
    };
    // Each limit is tried at its last accepted length and one byte beyond: 65536 and 65537 for
    // keys, 16777216 (2 to the 24th) and 16777217 for values. An empty key is a valid key; only
    // NULL is refused.
    static const std::vector<Case> cases = {
        {"NULL key", "", true, "v", VTNH_ERR_INVALID_ARG, "NULL key"},
        {"empty key", "", false, "v", 0, ""},
        {"key of 65536 bytes", std::string(65536, 'k'), false, "v", 0, ""},
        {"key of 65537 bytes", std::string(65537, 'k'), false, "v", VTNH_ERR_INVALID_ARG,
         "key longer than 65536 bytes"},
        {"value of 16777216 bytes", "big", false, std::string(16777216, 'v'), 0, ""},
        {"value of 16777217 bytes", "huge", false, std::string(16777217, 'v'), VTNH_ERR_INVALID_ARG,
         "value longer than 16777216 bytes"},
    };
    // The handler captures nothing, so the current row reaches it through this static pointer.
    // Pointing at the row also avoids copying values of 16 MiB.
    static const Case *current;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        current = &c;
        int rc = run_handler("Setter", [] {
            int r = vtnh_set(current->null_key ? nullptr : current->key.c_str(),
                             current->value.c_str());
            EXPECT_EQ(r, current->rc);
            EXPECT_STREQ(vtnh_last_error(), current->message);
            return 0;
        });
        ASSERT_EQ(rc, 0);
        // An accepted pair is the only entry of the map; a refused one leaves no entry at all.
        if (c.rc == 0) {
            ASSERT_EQ(vtnh_out_count(), 1);
            EXPECT_EQ(str_or(vtnh_out_value(c.key.c_str())), c.value);
        } else {
            EXPECT_EQ(vtnh_out_count(), 0);
        }
    }
}

// B takes its new value in place, D is new and goes after C, and A keeps its place although its
// value is gone. The order is thus A, B, C, D and not the order of the calls.
TEST_F(Services, SetKeepsPositionsAndStoresKeysWithoutValue) {
    int rc = run_handler(
        "Setter",
        [] {
            EXPECT_EQ(vtnh_set("B", "x"), 0);
            EXPECT_EQ(vtnh_set("D", "d"), 0);
            EXPECT_EQ(vtnh_set("A", nullptr), 0);
            return 0;
        },
        [] {
            vtnh_arg_set("A", "1");
            vtnh_arg_set("B", "2");
            vtnh_arg_set("C", "3");
        });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(out_keys(), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(vtnh_out_value("A"), nullptr);
    EXPECT_STREQ(vtnh_out_value("B"), "x");
    EXPECT_EQ(vtnh_out_changed("A"), 1);  // had a value, now has none
}

// The arguments k0 to k4095 fill the map exactly. The limit counts keys, so only a call that would
// add the 4097th is refused.
TEST_F(Services, SetRefusesANewKeyWhenTheMapIsFull) {
    int rc = run_handler(
        "Filler",
        [] {
            EXPECT_EQ(vtnh_set("one-more", "v"), VTNH_ERR_INVALID_ARG);
            EXPECT_STREQ(vtnh_last_error(), "more than 4096 settings");
            EXPECT_EQ(vtnh_set("k0", "replaced"), 0);  // existing keys still take values
            return 0;
        },
        [] { fill_args(4096); });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(vtnh_out_count(), 4096);
    EXPECT_STREQ(vtnh_out_value("k0"), "replaced");
    EXPECT_EQ(vtnh_out_value("one-more"), nullptr);
}

// ---- vtnh_log_add and the translation rule ------------------------------------

TEST_F(Services, LogLinesFollowTheTranslationRule) {
    // The stored key and text are the line's.
    static const TranslationCase rows[] = {
        {"K", "Shown", false, nullptr, nullptr, nullptr, "K", "Shown"},
        {"K", nullptr, false, nullptr, nullptr, nullptr, "K", "K"},
        {nullptr, "Shown", false, nullptr, nullptr, nullptr, "Shown", "Shown"},
        {"K", "", false, nullptr, nullptr, nullptr, "K", ""},
        {"", nullptr, false, nullptr, nullptr, nullptr, "", ""},
        {nullptr, "Shown", true, "Translated", "", "Shown", "Shown", "Translated"},
        {"K", nullptr, true, "Translated", "K", "K", "K", "Translated"},
        {"K", "Shown", true, "Translated", "K", "Shown", "K", "Translated"},
        {"K", "Shown", true, nullptr, "K", "Shown", "K", "Shown"},
        {nullptr, "Shown", true, nullptr, "", "Shown", "Shown", "Shown"},
        {"K", nullptr, true, nullptr, "K", "K", "K", "K"},
    };
    static const TranslationCase *row;
    // A missing text falls back to the other one. For a NULL key with "Shown" and the answer
    // "Translated", the callback gets "" and "Shown", and the line stores key "Shown" with text
    // "Translated". If the callback answers NULL, the text is the display text, or the key when
    // there is none. An empty display text counts as given and is stored empty.
    for (const TranslationCase &r : rows) {
        SCOPED_TRACE(std::string("key=") + str_or(r.key) + " display=" + str_or(r.display) +
                     (r.callback ? " with callback" : " without callback"));
        row = &r;
        // The answer is set anew for each row, NULL included, so no row works with the answer of
        // the one before.
        host.use_translator(r.callback, r.answer);
        int rc = run_handler("Logger", [] { return vtnh_log_add(row->key, row->display); });
        ASSERT_EQ(rc, 0);
        // The host checks too that neither text it gets is NULL.
        host.expect_one_translation(r.cb_key, r.cb_display);
        ASSERT_EQ(vtnh_log_count(), 1);
        EXPECT_STREQ(vtnh_log_key(0), r.stored_key);
        EXPECT_STREQ(vtnh_log_text(0), r.stored_text);
    }
}

TEST_F(Services, LogCopiesTheCallbacksTextAtOnce) {
    ASSERT_EQ(vtnh_set_translate_cb(rolling_translate, nullptr), 0);
    int rc = run_handler("Logger", [] {
        EXPECT_EQ(vtnh_log_add("a", "A"), 0);
        EXPECT_EQ(vtnh_log_add("b", "B"), 0);
        return 0;
    });
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(vtnh_log_count(), 2);
    // Had the log kept the callback's pointer, both lines would read "T2", since the second call
    // overwrote the shared buffer.
    EXPECT_STREQ(vtnh_log_text(0), "T1");
    EXPECT_STREQ(vtnh_log_text(1), "T2");
    EXPECT_STREQ(vtnh_log_key(0), "a");
    EXPECT_STREQ(vtnh_log_key(1), "b");
}

TEST_F(Services, LogRefusesALineWithNeitherKeyNorText) {
    host.install_translate();
    int rc = run_handler("Logger", [] {
        EXPECT_EQ(vtnh_log_add(nullptr, nullptr), VTNH_ERR_INVALID_ARG);
        EXPECT_STREQ(vtnh_last_error(), "log_add: key and display both NULL");
        return 0;
    });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(vtnh_log_count(), 0);
    // The refusal comes before translation, so the callback was not asked.
    EXPECT_TRUE(host.translations.empty());
}

TEST_F(Services, LogHoldsAtMost4096LinesPerRun) {
    int rc = run_handler("Logger", [] {
        for (int i = 0; i < 4096; i++) {
            std::string key = "line" + std::to_string(i);
            // Leaves at the first failure; otherwise one early error would be reported for each of
            // the remaining lines.
            if (vtnh_log_add(key.c_str(), nullptr) != 0) {
                ADD_FAILURE() << "line " << i << ": " << vtnh_last_error();
                return 0;
            }
        }
        EXPECT_EQ(vtnh_log_add("over", "Over"), VTNH_ERR_INVALID_ARG);
        EXPECT_STREQ(vtnh_last_error(), "log_add: more than 4096 lines");
        // Neither key nor text is refused as such before the log is found full.
        EXPECT_EQ(vtnh_log_add(nullptr, nullptr), VTNH_ERR_INVALID_ARG);
        EXPECT_STREQ(vtnh_last_error(), "log_add: key and display both NULL");
        return 0;
    });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(vtnh_log_count(), 4096);
    EXPECT_STREQ(vtnh_log_key(0), "line0");
    // Without a display text or a callback the key serves as the text. 4095 is the last valid
    // index, and index 4096 gives NULL.
    EXPECT_STREQ(vtnh_log_text(4095), "line4095");
    EXPECT_EQ(vtnh_log_key(4096), nullptr);
    // The limit is per run: the next run logs again.
    ASSERT_EQ(vtnh_invoke(), 0);
    // The handler filled the log again from empty. Lines left over from the first run would have
    // made its very first call fail.
    EXPECT_EQ(vtnh_log_count(), 4096);
}

// A translate callback that logs lines itself cannot take the log past its limit.
TEST_F(Services, LogLimitHoldsWhenTheTranslateCallbackLogs) {
    // The inner call translates its own line too and so enters this callback again. It does not
    // recurse further, because only the key "outer" logs.
    vtnh_set_translate_cb(
        [](const char *key, const char *, void *) -> const char * {
            if (std::string(key) == "outer") vtnh_log_add("inner", nullptr);
            return nullptr;
        },
        nullptr);
    int rc = run_handler("Logger", [] {
        for (int i = 0; i < 4095; i++)
            if (vtnh_log_add("line", nullptr) != 0) return VTNH_ERR_HANDLER_FAILED;
        // The limit check passes with 4095 lines; the callback adds the 4096th.
        EXPECT_EQ(vtnh_log_add("outer", nullptr), VTNH_ERR_INVALID_ARG);
        EXPECT_STREQ(vtnh_last_error(), "log_add: more than 4096 lines");
        return 0;
    });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(vtnh_log_count(), 4096);
    EXPECT_STREQ(vtnh_log_key(4095), "inner");
}

// ---- alerts --------------------------------------------------------------------------

TEST_F(Services, AlertsAreTranslatedDeliveredAndRecordedForTheSummaryOnly) {
    host.install_alert();
    host.install_translate();
    // One answer for every text, so the alert can be followed by its wording into the callback and
    // the summary.
    host.answer_every = "Bitte zuerst testen";
    ASSERT_EQ(vtnh_invoke_begin("SaveNewServer"), 0);
    ASSERT_EQ(vtnh_arg_set("RuntimeType", "X"), 0);
    // The run fails because no "ID" argument was given; the runtime type alone is not enough.
    EXPECT_EQ(vtnh_invoke(), VTNH_ERR_HANDLER_FAILED);
    // One translation serves both receivers: the alert callback and the summary get the same
    // translated text.
    ASSERT_EQ(host.translations.size(), 1u);
    EXPECT_EQ(host.translations[0].first, "VANTAROX_Code_UnableToSaveTest");
    EXPECT_EQ(host.translations[0].second, "Unable to save, please test the connection first.");
    EXPECT_EQ(host.alerts, std::vector<std::string>{"Bitte zuerst testen"});
    EXPECT_EQ(summary_strings("alerts"), std::vector<std::string>{"Bitte zuerst testen"});
    // An alert is neither a log line nor the message.
    EXPECT_EQ(vtnh_log_count(), 0);
    EXPECT_EQ(vtnh_result_message(), nullptr);
}

TEST_F(Services, AlertsAreRecordedWithoutCallbacks) {
    struct Case {
        const char *handler;
        const char *id;  // NULL: no "ID" argument
        int rc;
        size_t alerts;
    };
    // A missing and an empty "ID" count the same and raise one alert; a non-empty one lets
    // EnterEditMode succeed without any.
    const Case cases[] = {
        {"EnterEditMode", nullptr, VTNH_ERR_HANDLER_FAILED, 1},
        {"EnterEditMode", "", VTNH_ERR_HANDLER_FAILED, 1},
        {"EnterEditMode", "abc", 0, 0},
        {"SaveNewServer", "", VTNH_ERR_HANDLER_FAILED, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.handler) + " ID=" + str_or(c.id));
        ASSERT_EQ(vtnh_invoke_begin(c.handler), 0);
        if (c.id) {
            ASSERT_EQ(vtnh_arg_set("ID", c.id), 0);
        }
        EXPECT_EQ(vtnh_invoke(), c.rc);
        // Builds a list of c.alerts copies of the text, so the successful row expects an empty
        // list. The text is untranslated because this test installs no translator.
        std::vector<std::string> expected(c.alerts,
                                          "Unable to save, please test the connection first.");
        EXPECT_EQ(summary_strings("alerts"), expected);
    }
}

TEST_F(Services, AnAlertIsRecordedBeforeTheCallbackSeesIt) {
    // In a second run of one invocation the getters are open, so the alert
    // callback can read the summary while the alert is being raised.
    static std::vector<std::string> seen;
    // The list is static so that the callback can reach it without a capture, and it has to be
    // emptied because it outlives the test.
    seen.clear();
    ASSERT_EQ(vtnh_set_alert_cb(
                  [](const char *, void *) {
                      const char *text = vtnh_result_json();
                      // The summary is copied at once, so the later comparison does not depend on
                      // how long the library keeps the text.
                      seen.push_back(str_or(text));
                  },
                  nullptr),
              0);
    ASSERT_EQ(vtnh_invoke_begin("EnterEditMode"), 0);
    EXPECT_EQ(vtnh_invoke(), VTNH_ERR_HANDLER_FAILED);
    // A second vtnh_invoke without a new vtnh_invoke_begin reruns the same invocation, with the
    // first result already there to read.
    EXPECT_EQ(vtnh_invoke(), VTNH_ERR_HANDLER_FAILED);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "<NULL>");  // first run: no result yet
    // The search text includes both brackets, so it matches only a list with exactly this one
    // alert. That shows the new alert already recorded and the first run's alert gone.
    EXPECT_NE(seen[1].find("\"alerts\":[\"Unable to save, please test the connection first.\"]"),
              std::string::npos)
        << seen[1];
    // Each run starts with an empty alert list.
    EXPECT_EQ(summary_strings("alerts").size(), 1u);
}

// ---- vtnh_indicator --------------------------------------------------------------

TEST_F(Services, IndicatorPassesOnAsZeroOrOne) {
    host.install_indicator();
    int rc = run_handler("Busy", [] {
        EXPECT_EQ(vtnh_indicator(5), 0);
        EXPECT_EQ(vtnh_indicator(0), 0);
        EXPECT_EQ(vtnh_indicator(-1), 0);
        EXPECT_EQ(vtnh_indicator(1), 0);
        return 0;
    });
    ASSERT_EQ(rc, 0);
    // Any nonzero value arrives as 1, negative ones included: 5, 0, -1, 1 become 1, 0, 1, 1.
    // Repeated states are passed on, not merged.
    EXPECT_EQ(host.indicator, (std::vector<int>{1, 0, 1, 1}));
}

// The indicator is optional: with nobody listening the call succeeds and leaves no message.
TEST_F(Services, IndicatorWithoutCallbackSucceeds) {
    int rc = run_handler("Busy", [] {
        EXPECT_EQ(vtnh_indicator(5), 0);
        EXPECT_STREQ(vtnh_last_error(), "");
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

// ---- vtnh_mint_id -----------------------------------------------------------------

TEST_F(Services, MintReturnsANonEmptyIdWithoutAskingTheCallback) {
    install_uuid();
    int rc = run_handler(
        "Mint",
        [] {
            const char *id = vtnh_mint_id();
            EXPECT_STREQ(id, "host-id");
            // This compares addresses, not texts: the returned id must have storage of its own, so
            // that a later write to "ID" cannot free it.
            EXPECT_NE(id, vtnh_in_get("ID"));  // a copy, not the map's text
            return 0;
        },
        [] { vtnh_arg_set("ID", "host-id"); });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(g_uuid_calls, 0);
    // An id that is already there is only read, so "ID" does not count as changed.
    EXPECT_EQ(vtnh_out_changed("ID"), 0);

    // No callback is needed either.
    ASSERT_EQ(vtnh_set_uuid_cb(nullptr, nullptr), 0);
    rc = run_handler(
        "Mint",
        [] {
            EXPECT_STREQ(vtnh_mint_id(), "host-id");
            return 0;
        },
        [] { vtnh_arg_set("ID", "host-id"); });
    EXPECT_EQ(rc, 0);
}

TEST_F(Services, MintAsksTheCallbackWhenIdIsEmptyMissingOrWithoutValue) {
    struct Case {
        const char *what;
        void (*before)();
        std::vector<std::string> keys;  // of `settings` after the run
    };
    const Case cases[] = {
        {"empty",
         [] {
             vtnh_arg_set("A", "1");
             vtnh_arg_set("ID", "");
             vtnh_arg_set("B", "2");
         },
         {"A", "ID", "B"}},
        {"without value",
         [] {
             vtnh_arg_set("A", "1");
             vtnh_arg_set("ID", nullptr);
             vtnh_arg_set("B", "2");
         },
         {"A", "ID", "B"}},
        {"absent",
         [] {
             vtnh_arg_set("A", "1");
             vtnh_arg_set("B", "2");
         },
         {"A", "B", "ID"}},
    };
    install_uuid();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_uuid_calls = 0;
        int rc = run_handler(
            "Mint",
            [] {
                EXPECT_STREQ(vtnh_mint_id(), "uuid-1");
                EXPECT_STREQ(vtnh_in_get("ID"), "uuid-1");
                return 0;
            },
            c.before);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(g_uuid_calls, 1);
        EXPECT_EQ(g_uuid_cap, 255u);
        EXPECT_TRUE(g_uuid_buffer_was_zero);
        EXPECT_EQ(out_keys(), c.keys);
        EXPECT_STREQ(vtnh_out_value("ID"), "uuid-1");
        EXPECT_EQ(vtnh_out_changed("ID"), 1);
    }
}

TEST_F(Services, MintWithoutCallbackFails) {
    int rc = run_handler(
        "Mint",
        [] {
            EXPECT_EQ(vtnh_mint_id(), nullptr);
            EXPECT_STREQ(vtnh_last_error(),
                         "mint_id: no uuid callback installed (vtnh_set_uuid_cb)");
            // The handler hands its own code on, and the run returns it unaltered.
            return VTNH_ERR_NO_CALLBACK;
        },
        [] { vtnh_arg_set("ID", ""); });
    EXPECT_EQ(rc, VTNH_ERR_NO_CALLBACK);
    // A failed mint leaves the empty argument as it was.
    EXPECT_STREQ(vtnh_out_value("ID"), "");
}

TEST_F(Services, MintReportsAFailingCallback) {
    struct Case {
        UuidMode mode;
        int rc;
        const char *message;
    };
    // Two conditions make a failure: a nonzero code, whatever the callback wrote, and a zero code
    // with an empty buffer. The message shows the raw code, so the second case reads (0).
    const Case cases[] = {
        {UuidMode::Empty, 0, "mint_id: uuid callback failed (0)"},
        {UuidMode::Fixed, 7, "mint_id: uuid callback failed (7)"},
        {UuidMode::Fixed, -2, "mint_id: uuid callback failed (-2)"},
        {UuidMode::Empty, 3, "mint_id: uuid callback failed (3)"},
    };
    static const Case *current;
    install_uuid();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        current = &c;
        g_uuid_mode = c.mode;
        g_uuid_rc = c.rc;
        int rc = run_handler("Mint", [] {
            EXPECT_EQ(vtnh_mint_id(), nullptr);
            EXPECT_STREQ(vtnh_last_error(), current->message);
            // A failed mint does not fail the run by itself: the handler returns 0, and so does
            // the run.
            return 0;
        });
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(vtnh_out_count(), 0);  // nothing stored as "ID"
    }
}

// The callback writes 256 letters and leaves no terminator. The library must put a NUL into the
// last byte itself, which leaves an id of 255 letters.
TEST_F(Services, MintTerminatesAnIdThatFillsTheWholeBuffer) {
    install_uuid();
    g_uuid_mode = UuidMode::Fill256;
    int rc = run_handler("Mint", [] {
        const char *id = vtnh_mint_id();
        EXPECT_EQ(str_or(id), std::string(255, 'a'));
        return 0;
    });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(str_or(vtnh_out_value("ID")), std::string(255, 'a'));
}

TEST_F(Services, MintFailsWhenTheIdCannotBeStored) {
    install_uuid();
    int rc = run_handler(
        "Mint",
        [] {
            EXPECT_EQ(vtnh_mint_id(), nullptr);
            EXPECT_STREQ(vtnh_last_error(), "more than 4096 settings");
            return 0;
        },
        [] { fill_args(4096); });
    ASSERT_EQ(rc, 0);
    // The callback had already been asked when the store failed. Its id is then dropped, and the
    // handler gets NULL, not an id that the map does not hold.
    EXPECT_EQ(g_uuid_calls, 1);
    EXPECT_EQ(vtnh_out_value("ID"), nullptr);
    EXPECT_EQ(vtnh_out_count(), 4096);

    // An "ID" already in the full map takes the minted value in place.
    rc = run_handler(
        "Mint",
        [] {
            // The count runs on from the failed attempt above, so this second call gives "uuid-2".
            EXPECT_STREQ(vtnh_mint_id(), "uuid-2");
            return 0;
        },
        [] {
            // 4095 keys and "ID" make 4096, so the map is just as full as before but the key needs
            // no new slot.
            fill_args(4095);
            vtnh_arg_set("ID", "");
        });
    ASSERT_EQ(rc, 0);
    EXPECT_STREQ(vtnh_out_value("ID"), "uuid-2");
}

TEST_F(Services, MintedTextLivesUntilTheNextMint) {
    // Static, so that the pointers can be used in the handler and also after the run.
    static const char *first;
    static const char *second;
    install_uuid();
    int rc = run_handler("Mint", [] {
        first = vtnh_mint_id();
        EXPECT_STREQ(first, "uuid-1");
        // Replacing "ID" frees the map's old text, not the returned one.
        EXPECT_EQ(vtnh_set("ID", "changed"), 0);
        EXPECT_STREQ(first, "uuid-1");
        // "ID" now holds "changed", so this mint returns that text without asking the callback. It
        // also ends the life of the first text, which is not read from here on.
        second = vtnh_mint_id();
        EXPECT_STREQ(second, "changed");
        return 0;
    });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(g_uuid_calls, 1);
    // A new frame leaves the last minted text alone.
    ASSERT_EQ(vtnh_invoke_begin("Mint"), 0);
    // The frame that held "ID" is gone, but the returned text does not belong to it and stays
    // readable.
    EXPECT_STREQ(second, "changed");
}

// ---- vtnh_commit_connection -------------------------------------------------------

// The runtime type is checked first, also before the uuid callback is missed.
TEST_F(Services, CommitNeedsARuntimeType) {
    // Crosses a missing and an empty runtime type with and without a uuid callback. The rows
    // without one still expect the RuntimeType message, which is what shows the order of the two
    // checks.
    const struct {
        const char *type;
        bool uuid;
    } cases[] = {{nullptr, true}, {"", true}, {nullptr, false}, {"", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(str_or(c.type) + (c.uuid ? " with" : " without") + " a uuid callback");
        if (c.uuid)
            install_uuid();
        else
            ASSERT_EQ(vtnh_set_uuid_cb(nullptr, nullptr), 0);
        static const char *current;
        // Assigned apart from the declaration: a static's initializer runs only once, so later
        // rows would keep the first row's type.
        current = c.type;
        int rc = run_handler("Commit", [] {
            EXPECT_EQ(vtnh_commit_connection(current, "u"), VTNH_ERR_INVALID_ARG);
            EXPECT_STREQ(vtnh_last_error(), "commit_connection: RuntimeType required");
            return 0;
        });
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(vtnh_out_count(), 0);
        EXPECT_EQ(g_uuid_calls, 0);
    }
}

TEST_F(Services, CommitWithoutIdOrCallbackWritesNothing) {
    // The cast gives the list one element type; a bare nullptr next to a string literal would not
    // compile here.
    for (const char *id : {static_cast<const char *>(nullptr), ""}) {
        SCOPED_TRACE(str_or(id));
        static const char *current;
        current = id;
        int rc = run_handler(
            "Commit",
            [] {
                // Whether an id can be minted is settled before the first write, so this refusal
                // leaves neither "RuntimeType" nor "URL" behind.
                EXPECT_EQ(vtnh_commit_connection("DEBRID", "https://x"), VTNH_ERR_NO_CALLBACK);
                EXPECT_STREQ(vtnh_last_error(), "commit_connection: no uuid callback to mint ID");
                return 0;
            },
            [] {
                vtnh_arg_set("A", "1");
                if (current) vtnh_arg_set("ID", current);
            });
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(vtnh_out_value("RuntimeType"), nullptr);
        EXPECT_EQ(vtnh_out_value("URL"), nullptr);
        // The map holds just the arguments: "A", plus "ID" when the row passes an empty one.
        EXPECT_EQ(vtnh_out_count(), current ? 2 : 1);
        EXPECT_EQ(vtnh_out_removed_count(), 0);
        EXPECT_EQ(vtnh_out_changed("A"), 0);
    }
}

TEST_F(Services, CommitWithAnExistingIdNeedsNoCallback) {
    int rc = run_handler(
        "Commit",
        [] {
            // With an "ID" present there is nothing to mint, so the lack of a uuid callback does
            // not matter. The id stays as it was.
            EXPECT_EQ(vtnh_commit_connection("DEBRID", "https://x"), 0);
            EXPECT_STREQ(vtnh_mint_id(), "abc");
            return 0;
        },
        [] { vtnh_arg_set("ID", "abc"); });
    ASSERT_EQ(rc, 0);
    // "ID" was an argument and comes first; the commit then adds "RuntimeType" and, after it,
    // "URL".
    EXPECT_EQ(out_keys(), (std::vector<std::string>{"ID", "RuntimeType", "URL"}));
    EXPECT_STREQ(vtnh_out_value("RuntimeType"), "DEBRID");
    EXPECT_STREQ(vtnh_out_value("URL"), "https://x");
    EXPECT_STREQ(vtnh_out_value("ID"), "abc");
}

TEST_F(Services, CommitMintsAnIdAndLeavesUrlAloneWhenNull) {
    install_uuid();
    int rc = run_handler(
        "Commit",
        [] {
            EXPECT_EQ(vtnh_commit_connection("MEDIA", nullptr), 0);
            // The commit minted through the same cache: no second callback call.
            EXPECT_STREQ(vtnh_mint_id(), "uuid-1");
            return 0;
        },
        [] { vtnh_arg_set("URL", "old"); });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(g_uuid_calls, 1);
    // "URL" holds its place as an argument. "RuntimeType" is added first and the minted "ID" last,
    // so an id is asked for only after the other settings are stored.
    EXPECT_EQ(out_keys(), (std::vector<std::string>{"URL", "RuntimeType", "ID"}));
    EXPECT_STREQ(vtnh_out_value("URL"), "old");
    EXPECT_EQ(vtnh_out_changed("URL"), 0);
    EXPECT_STREQ(vtnh_out_value("ID"), "uuid-1");

    // An empty URL is stored as an empty value.
    rc = run_handler("Commit", [] { return vtnh_commit_connection("MEDIA", ""); });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(out_keys(), (std::vector<std::string>{"RuntimeType", "URL", "ID"}));
    EXPECT_STREQ(vtnh_out_value("URL"), "");
}

TEST_F(Services, CommitReportsAFailedMintAsHandlerFailure) {
    install_uuid();
    g_uuid_mode = UuidMode::Empty;
    g_uuid_rc = 9;
    int rc = run_handler("Commit", [] {
        // The commit returns its own code for a failed mint but keeps the message of vtnh_mint_id,
        // which names the callback's code 9.
        EXPECT_EQ(vtnh_commit_connection("DEBRID", "u"), VTNH_ERR_HANDLER_FAILED);
        EXPECT_STREQ(vtnh_last_error(), "mint_id: uuid callback failed (9)");
        return 0;
    });
    ASSERT_EQ(rc, 0);
    // The mint is the last step and nothing is rolled back, so both settings written before it
    // stay in the map.
    EXPECT_EQ(out_keys(), (std::vector<std::string>{"RuntimeType", "URL"}));
}

// Room for "RuntimeType" and "URL" but not for the minted "ID": minting
// failed, which is -3 with the store's message, as any failed mint.
TEST_F(Services, CommitReportsAMintedIdThatCannotBeStoredAsHandlerFailure) {
    install_uuid();
    int rc = run_handler(
        "Commit",
        [] {
            EXPECT_EQ(vtnh_commit_connection("DEBRID", "u"), VTNH_ERR_HANDLER_FAILED);
            EXPECT_STREQ(vtnh_last_error(), "more than 4096 settings");
            return 0;
        },
        [] { fill_args(4094); });
    ASSERT_EQ(rc, 0);
    EXPECT_STREQ(vtnh_out_value("RuntimeType"), "DEBRID");
    EXPECT_STREQ(vtnh_out_value("URL"), "u");
    EXPECT_EQ(vtnh_out_value("ID"), nullptr);
}

TEST_F(Services, CommitStopsWhenTheMapIsFull) {
    install_uuid();
    // No room for "RuntimeType".
    int rc = run_handler(
        "Commit",
        [] {
            EXPECT_EQ(vtnh_commit_connection("DEBRID", "u"), VTNH_ERR_INVALID_ARG);
            EXPECT_STREQ(vtnh_last_error(), "more than 4096 settings");
            return 0;
        },
        [] { fill_args(4096); });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(vtnh_out_value("RuntimeType"), nullptr);
    // Room for "RuntimeType" only: it stays, "URL" is refused, no ID is minted.
    rc = run_handler(
        "Commit",
        [] {
            // 4095 keys and "RuntimeType" make 4096, so "URL" would be the 4097th. Code and
            // message equal those of the first run; only the stored keys tell at which write the
            // commit stopped.
            EXPECT_EQ(vtnh_commit_connection("DEBRID", "u"), VTNH_ERR_INVALID_ARG);
            EXPECT_STREQ(vtnh_last_error(), "more than 4096 settings");
            return 0;
        },
        [] { fill_args(4095); });
    ASSERT_EQ(rc, 0);
    EXPECT_STREQ(vtnh_out_value("RuntimeType"), "DEBRID");
    EXPECT_EQ(vtnh_out_value("URL"), nullptr);
    EXPECT_EQ(vtnh_out_value("ID"), nullptr);
    // The commit returns at the refused write, so it does not reach the mint that would follow.
    EXPECT_EQ(g_uuid_calls, 0);
}
