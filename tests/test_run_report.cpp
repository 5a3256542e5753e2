// SPDX-License-Identifier: MIT
// The getters of what the summary shows of a run: alerts, removed keys, the
// "has_result" flag, the close intent and the failure message; each answers
// as the summary's member does.
#include "recording_host.hpp"
#include "summary_reader.hpp"
#include "support.hpp"

#include <string>
#include <vector>

namespace {

// Runs handlers through the library's C interface and checks that the getters describing the
// finished run agree with the run's summary. A test names a handler with vtnh_invoke_begin, adds
// settings with vtnh_arg_set and starts it with vtnh_invoke, or has run_handler run a body of its
// own. The order matters, because the report is filled by the end of a run and not while its
// handler is still working. The tests share the library's global state through the fixture, and a
// later run replaces what an earlier one reported. The two list helpers gather indexed getters
// into vectors, so that one comparison covers count, order and text.
class RunReport : public Vtnh {};

// The alert text expected while no translation is installed; the translated run further down must
// show another text for the same alert.
const char kUnable[] = "Unable to save, please test the connection first.";

std::vector<std::string> alerts() {
    std::vector<std::string> out;
    for (int i = 0; i < vtnh_alert_count(); i++) out.push_back(str_or(vtnh_alert(i)));
    return out;
}

// Reads the count first, then each index below it. The extra read at index n checks on every call
// that the list ends exactly where the count says. As an EXPECT it does not stop the helper, so
// the caller still gets the list to compare.
std::vector<std::string> removed() {
    std::vector<std::string> out;
    int n = vtnh_out_removed_count();
    for (int i = 0; i < n; i++) out.push_back(str_or(vtnh_out_removed(i)));
    EXPECT_EQ(vtnh_out_removed(n), nullptr);
    return out;
}

}  // namespace

TEST_F(RunReport, NothingBeforeARun) {
    EXPECT_EQ(vtnh_alert_count(), 0);
    // With a count of 0 even index 0 is out of range, and out of range means a null pointer, not
    // an empty string.
    EXPECT_EQ(vtnh_alert(0), nullptr);
    EXPECT_EQ(vtnh_out_removed(0), nullptr);
    EXPECT_EQ(vtnh_result_has_result(), 0);
    EXPECT_EQ(vtnh_result_close(), 0);
    EXPECT_EQ(vtnh_result_error(), nullptr);
    // An invocation whose handler has not run yet.
    ASSERT_EQ(vtnh_invoke_begin("SaveNewServer"), 0);
    ASSERT_EQ(vtnh_arg_set("A", "1"), 0);
    EXPECT_EQ(vtnh_alert_count(), 0);
    EXPECT_EQ(vtnh_out_removed(0), nullptr);
    EXPECT_EQ(vtnh_result_error(), nullptr);
    // The read of index 0 just above was out of range, yet it leaves no error text: a null from
    // this getter is an answer, not a failure.
    EXPECT_STREQ(vtnh_last_error(), "");
}

TEST_F(RunReport, AlertsInTheOrderRecordedAsTheSummaryShowsThem) {
    RecordingHost host;
    host.install_alert();
    ASSERT_EQ(vtnh_invoke_begin("SaveNewServer"), 0);
    ASSERT_EQ(vtnh_arg_set("RuntimeType", "X"), 0);
    // The handler fails and its alert is still reported, so a host can show alerts without looking
    // at the return code first.
    EXPECT_EQ(vtnh_invoke(), VTNH_ERR_HANDLER_FAILED);
    EXPECT_EQ(alerts(), std::vector<std::string>{kUnable});
    EXPECT_EQ(alerts(), summary_strings("alerts"));
    // The same alert is seen three ways: through the getter, in the summary, and as the host's
    // callback received it during the run.
    EXPECT_EQ(alerts(), host.alerts);
    // One alert makes 0 the only valid index, so -1 and 1 are the nearest misses on either side.
    EXPECT_EQ(vtnh_alert(-1), nullptr);
    EXPECT_EQ(vtnh_alert(1), nullptr);
    // The text is the translated one, as shown.
    host.translate_to["VANTAROX_Code_UnableToSaveTest"] = "Speichern nicht möglich";
    host.install_translate();
    EXPECT_EQ(vtnh_invoke(), VTNH_ERR_HANDLER_FAILED);
    // The same invocation is run again without a new vtnh_invoke_begin. The count is 1 and not 2
    // because each run starts its alert list afresh.
    ASSERT_EQ(vtnh_alert_count(), 1);
    EXPECT_STREQ(vtnh_alert(0), "Speichern nicht möglich");
    // Nothing in this test clears the host's own list, so its last entry is the one that belongs
    // to this run.
    EXPECT_EQ(host.alerts.back(), "Speichern nicht möglich");
    EXPECT_EQ(alerts(), summary_strings("alerts"));
    // A run without alerts.
    ASSERT_EQ(vtnh_invoke_begin("CancelNewServer"), 0);
    ASSERT_EQ(vtnh_invoke(), 0);
    EXPECT_EQ(vtnh_alert_count(), 0);
    EXPECT_EQ(vtnh_alert(0), nullptr);
}

TEST_F(RunReport, RemovedKeysInSnapshotOrder) {
    ASSERT_EQ(vtnh_invoke_begin("ResetAppSettings"), 0);
    // The keys are set in an order that is not alphabetical. Sorted they would read Alpha, Last,
    // Mid, Zeta, so the comparison below fails if the getter sorts them.
    for (const char *k : {"Zeta", "Alpha", "Mid", "Last"}) ASSERT_EQ(vtnh_arg_set(k, "v"), 0);
    ASSERT_EQ(vtnh_invoke(), 0);
    std::vector<std::string> want = {"Zeta", "Alpha", "Mid", "Last"};
    EXPECT_EQ(removed(), want);
    EXPECT_EQ(removed(), summary_strings("removed"));
    // Out of order, again, and out of range.
    EXPECT_STREQ(vtnh_out_removed(2), "Mid");
    EXPECT_STREQ(vtnh_out_removed(0), "Zeta");
    EXPECT_STREQ(vtnh_out_removed(3), "Last");
    // The same index twice in a row gives the same key: a read does not use an entry up or move a
    // position on.
    EXPECT_STREQ(vtnh_out_removed(3), "Last");
    EXPECT_STREQ(vtnh_out_removed(1), "Alpha");
    EXPECT_EQ(vtnh_out_removed(4), nullptr);
    EXPECT_EQ(vtnh_out_removed(-1), nullptr);
    // Setting a removed key again after the run takes it off the list,
    // also for a host in the middle of walking it.
    EXPECT_STREQ(vtnh_out_removed(1), "Alpha");
    ASSERT_EQ(vtnh_arg_set("Alpha", "back"), 0);
    // The list closes up when a key leaves it. Alpha was index 1, so Mid moves from 2 to 1 and
    // Last from 3 to 2, and index 3 is now past the end. A host that holds an index across
    // vtnh_arg_set may therefore skip a key.
    EXPECT_STREQ(vtnh_out_removed(1), "Mid");
    EXPECT_STREQ(vtnh_out_removed(2), "Last");
    EXPECT_EQ(vtnh_out_removed(3), nullptr);
    want = {"Zeta", "Mid", "Last"};
    EXPECT_EQ(removed(), want);
    EXPECT_EQ(removed(), summary_strings("removed"));
}

TEST_F(RunReport, NoRemovedKeysWhenTheHandlerKeepsThem) {
    ASSERT_EQ(run_handler(
                  "Keeps", [] { return vtnh_set("B", "changed"); },
                  [] {
                      vtnh_arg_set("A", "1");
                      vtnh_arg_set("B", "2");
                  }),
              0);
    // B has a new value but is still there, so a changed setting does not count as removed.
    EXPECT_EQ(vtnh_out_removed(0), nullptr);
    EXPECT_EQ(summary_strings("removed"), std::vector<std::string>{});
    // A second run of the invocation starts from the settings the first left.
    EXPECT_EQ(vtnh_invoke(), 0);
    EXPECT_EQ(vtnh_out_removed(0), nullptr);
}

TEST_F(RunReport, ManyRemovedKeysWalkedInOrder) {
    ASSERT_EQ(vtnh_invoke_begin("ResetAppSettings"), 0);
    // A null value is accepted and still creates the key, so each of these keys can be reported as
    // removed later.
    for (int i = 0; i < VTNH_MAX_MAP_ENTRIES; i++)
        ASSERT_EQ(vtnh_arg_set(("k" + std::to_string(i)).c_str(), nullptr), 0);
    ASSERT_EQ(vtnh_invoke(), 0);
    // The settings refilled with other keys: every lookup of a removed key
    // scans them all.
    for (int i = 0; i < VTNH_MAX_MAP_ENTRIES; i++)
        ASSERT_EQ(vtnh_arg_set(("other" + std::to_string(i)).c_str(), nullptr), 0);
    std::vector<std::string> got = removed();
    // This has to be an ASSERT: the loop below indexes got up to the full count and would read
    // past its end if the list were shorter.
    ASSERT_EQ(got.size(), static_cast<size_t>(VTNH_MAX_MAP_ENTRIES));
    for (int i = 0; i < VTNH_MAX_MAP_ENTRIES; i++) EXPECT_EQ(got[i], "k" + std::to_string(i));
    EXPECT_EQ(got, summary_strings("removed"));
}

TEST_F(RunReport, HasResultAndCloseAsTheSummaryShowsThem) {
    // One handler body with the two flags expected after it has run. The body is a plain function
    // pointer, so the lambdas in the table cannot capture anything.
    struct Row {
        const char *what;
        int (*body)();
        int has_result;
        int close;
    };
    // What counts is that a setter was accepted, not the value it was given: ok set to 0 and close
    // set to 0 both make a result. A message cleared with two nulls and an item that is not an
    // object do not. Close is reported as 0 or 1, so 7 comes back as 1.
    static const Row rows[] = {
        {"nothing", [] { return 0; }, 0, 0},
        {"only a log line", [] { return vtnh_log_add("k", "t"); }, 0, 0},
        {"only a setting", [] { return vtnh_set("k", "v"); }, 0, 0},
        {"a cleared message", [] { return vtnh_result_set_message(nullptr, nullptr); }, 0, 0},
        {"ok", [] { return vtnh_result_set_ok(1); }, 1, 0},
        {"ok set to 0", [] { return vtnh_result_set_ok(0); }, 1, 0},
        {"a message", [] { return vtnh_result_set_message("k", "t"); }, 1, 0},
        {"close", [] { return vtnh_result_set_intent("close", 1); }, 1, 1},
        {"close set to 7", [] { return vtnh_result_set_intent("close", 7); }, 1, 1},
        {"close set to 0", [] { return vtnh_result_set_intent("close", 0); }, 1, 0},
        {"reload", [] { return vtnh_result_set_intent("reload", 1); }, 1, 0},
        {"an item", [] { return vtnh_result_set_item("{}"); }, 1, 0},
        {"a refused item", [] { return vtnh_result_set_item("[]"); }, 0, 0},
        {"a settings object", [] { return vtnh_result_add_setting("{\"a\":1}"); }, 1, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // The return code is not checked, since a body hands on whatever its setter returned and
        // the flags are the subject here.
        run_handler("Decides", r.body);
        EXPECT_EQ(vtnh_result_has_result(), r.has_result);
        EXPECT_EQ(summary_flag("has_result"), r.has_result == 1);
        EXPECT_EQ(vtnh_result_close(), r.close);
        EXPECT_EQ(vtnh_result_close(), vtnh_result_intent("close"));
        EXPECT_EQ(summary_flag("close"), r.close == 1);
    }
}

TEST_F(RunReport, GettersReadDuringTheFirstRunAnswerNothing) {
    // Static locals can be used by a lambda without captures. They start at -1, so a 0 afterwards
    // proves that the handler ran and stored an answer.
    static int has_result = -1, close = -1, alert_count = -1;
    ASSERT_EQ(run_handler("Early",
                          [] {
                              vtnh_result_set_intent("close", 1);
                              has_result = vtnh_result_has_result();
                              close = vtnh_result_close();
                              alert_count = vtnh_alert_count();
                              return 0;
                          }),
              0);
    EXPECT_EQ(has_result, 0);
    EXPECT_EQ(close, 0);
    EXPECT_EQ(alert_count, 0);
    // The intent set inside the handler becomes visible once the run is over, although the same
    // getter answered 0 right after it was set.
    EXPECT_EQ(vtnh_result_close(), 1);
}

TEST_F(RunReport, TheRunsFailureMessage) {
    // A run whose handler is not registered.
    ASSERT_EQ(vtnh_invoke_begin("NoSuchHandler"), 0);
    // Beginning an invocation with an unknown name succeeds; the missing handler is noticed only
    // when it is run.
    EXPECT_EQ(vtnh_invoke(), VTNH_ERR_NOT_REGISTERED);
    EXPECT_STREQ(vtnh_result_error(), "no handler registered as \"NoSuchHandler\"");
    // It outlives later failures, which only change the last error.
    EXPECT_EQ(vtnh_result_intent("Close"), VTNH_ERR_INVALID_ARG);
    // The refused call used "Close" with a capital, and intent names are matched by case.
    EXPECT_STREQ(vtnh_result_error(), "no handler registered as \"NoSuchHandler\"");
    // summary_member gives the raw JSON text, so the quotes around the value and the escaped ones
    // inside it belong to the expected string. A missing message appears further down as a bare
    // null.
    EXPECT_EQ(summary_member("error"), "\"no handler registered as \\\"NoSuchHandler\\\"\"");
    // A built-in's own failure.
    ASSERT_EQ(vtnh_invoke_begin("EnterEditMode"), 0);
    EXPECT_EQ(vtnh_invoke(), VTNH_ERR_HANDLER_FAILED);
    EXPECT_STREQ(vtnh_result_error(), "EnterEditMode: no ID");
    EXPECT_STREQ(vtnh_result_error(), vtnh_last_error());
    // A handler that fails without a message of its own.
    EXPECT_EQ(run_handler("Bad", [] { return VTNH_ERR_BAD_ARGS; }), VTNH_ERR_BAD_ARGS);
    // The library builds this text from the handler's name and the code's name without its VTNH_
    // prefix.
    EXPECT_STREQ(vtnh_result_error(), "handler \"Bad\": ERR_BAD_ARGS");
    // A success, even with a service failure's message left behind.
    EXPECT_EQ(run_handler("Fine",
                          [] {
                              // Two nulls make the log call fail and set the last error. The
                              // handler ignores that and returns 0, so the run counts as a success
                              // and has no failure message.
                              vtnh_log_add(nullptr, nullptr);
                              return 0;
                          }),
              0);
    EXPECT_STREQ(vtnh_last_error(), "log_add: key and display both NULL");
    EXPECT_EQ(vtnh_result_error(), nullptr);
    EXPECT_EQ(summary_member("error"), "null");
    // Initialisation forgets it.
    ASSERT_EQ(vtnh_invoke_begin("NoSuchHandler"), 0);
    // The successful run above cleared the message, so a new failure is needed before vtnh_init
    // can be shown to drop it.
    EXPECT_EQ(vtnh_invoke(), VTNH_ERR_NOT_REGISTERED);
    ASSERT_EQ(vtnh_init(), 0);
    EXPECT_EQ(vtnh_result_error(), nullptr);
}
