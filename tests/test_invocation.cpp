// SPDX-License-Identifier: MIT
// The invocation frame: opening, arguments, the selected item, running the
// handler, status normalisation and what stays readable afterwards.
#include "support.hpp"

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Copies the warnings out in index order, so one comparison against an expected list checks their
// number, order and exact text together.
std::vector<std::string> warnings() {
    std::vector<std::string> list;
    for (int i = 0; i < vtnh_warning_count(); i++) list.emplace_back(vtnh_warning(i));
    return list;
}

// What a handler saw of the frame's functions while it ran.
struct Refusal {
    int rc;
    std::string message;
};

// The failing call is this function's argument, so it has finished before the body reads the last
// error. The message is copied into a string because a later call may replace it.
Refusal refusal(int rc) { return {rc, vtnh_last_error()}; }

}  // namespace

// ---- Opening a frame ------------------------------------------------------

TEST_F(Vtnh, InvokeBeginInitialisesTheLibrary) {
    EXPECT_EQ(vtnh_count(), 0);
    // "Anything" has no handler, yet the frame opens. A name without a handler makes vtnh_invoke
    // fail, not this call.
    ASSERT_EQ(vtnh_invoke_begin("Anything"), 0);
    EXPECT_EQ(vtnh_count(), 9);
    EXPECT_EQ(vtnh_is_builtin("SaveNewServer"), 1);
    EXPECT_STREQ(vtnh_out_json(), "{}");
}

TEST_F(Vtnh, InvokeBeginTakesNamesOf1To1024Bytes) {
    // Static because a lambda passed as a plain function pointer cannot capture. A static local
    // can be used without a capture, and the other tests here pass values in and out of handlers
    // the same way.
    static std::string seen;
    // 1024 bytes is the longest accepted name; the next test uses 1025 to get a refusal. The
    // handler stores the name it was given, which shows that the full length survives and not a
    // shortened form.
    const std::string longest(1024, 'n');
    ASSERT_EQ(vtnh_register(
                  longest.c_str(),
                  [](const char *name, void *) {
                      seen = name;
                      return 0;
                  },
                  nullptr),
              0);
    ASSERT_EQ(vtnh_invoke_begin(longest.c_str()), 0);
    EXPECT_STREQ(vtnh_last_error(), "");
    EXPECT_EQ(vtnh_invoke(), 0);
    EXPECT_EQ(seen, longest);
    ASSERT_EQ(vtnh_invoke_begin("x"), 0);
}

// A refused name leaves the previous frame, its results and its warnings.
TEST_F(Vtnh, InvokeBeginWithABadNameLeavesThePreviousFrame) {
    // The first lambda is the handler and the second fills the frame before it runs. Together they
    // leave one of everything a new frame would wipe: a changed setting, a message, an item and
    // one warning, from setting "In" twice.
    int rc = run_handler(
        "Keep",
        [] {
            vtnh_set("Out", "1");
            return vtnh_result_set_message("K", "Done");
        },
        [] {
            vtnh_arg_set("In", "a");
            vtnh_arg_set("In", "b");
            vtnh_arg_set_item(R"({"Title":"t"})");
        });
    ASSERT_EQ(rc, 0);
    const std::string too_long(1025, 'n');
    // The cast gives the null pointer the same type as the other two entries. A bare nullptr would
    // stop the compiler from deducing one element type for the list.
    for (const char *name : {too_long.c_str(), "", static_cast<const char *>(nullptr)}) {
        // str_or turns a null pointer into "<NULL>", so the three passes are traced as 1025, 0 and
        // 6.
        SCOPED_TRACE(str_or(name).size());
        EXPECT_EQ(vtnh_invoke_begin(name), -5);
        EXPECT_STREQ(vtnh_last_error(), "invoke_begin: empty, NULL or over-long name");
        EXPECT_STREQ(vtnh_result_message(), "Done");
        EXPECT_STREQ(vtnh_out_value("In"), "b");
        EXPECT_EQ(vtnh_out_changed("Out"), 1);
        // The item was stored with "Title" and is read as "title": item keys are found regardless
        // of case, unlike argument keys and handler names.
        EXPECT_STREQ(vtnh_item_get("title"), "t");
        EXPECT_EQ(vtnh_warning_count(), 1);
    }
    // The frame is still open and runs again.
    EXPECT_EQ(vtnh_invoke(), 0);
}

// Fills every part of a frame first, so that each empty reading after the second vtnh_invoke_begin
// shows something being dropped. The handler returns the status of vtnh_item_set, so rc being 0
// also confirms that the item edit worked.
TEST_F(Vtnh, InvokeBeginDiscardsThePreviousFrame) {
    int rc = run_handler(
        "Old",
        [] {
            vtnh_set("Out", "1");
            vtnh_result_set_ok(1);
            vtnh_result_set_message("K", "Done");
            return vtnh_item_set("Added", "x");
        },
        [] {
            vtnh_arg_set("In", "a");
            vtnh_arg_set("In", "b");
            vtnh_arg_set_item(R"({"Title":"t"})");
        });
    ASSERT_EQ(rc, 0);
    vtnh_arg_set(nullptr, nullptr);  // leaves a message behind
    ASSERT_STRNE(vtnh_last_error(), "");

    ASSERT_EQ(vtnh_invoke_begin("New"), 0);
    EXPECT_STREQ(vtnh_last_error(), "");
    EXPECT_EQ(vtnh_warning_count(), 0);
    EXPECT_EQ(vtnh_out_count(), 0);
    EXPECT_EQ(vtnh_out_value("In"), nullptr);
    // An empty frame still gives the text "{}" for its settings, while an item that was not set
    // gives a null pointer. Callers have to handle the two differently.
    EXPECT_STREQ(vtnh_out_json(), "{}");
    EXPECT_EQ(vtnh_item_get("Title"), nullptr);
    EXPECT_EQ(vtnh_out_item_json(), nullptr);
    // Not run yet: the result getters and the change report are closed.
    EXPECT_EQ(vtnh_result_ok(), 0);
    EXPECT_EQ(vtnh_result_message(), nullptr);
    // -1 means there is nothing to compare, here because the frame has not run. After a run, 0
    // stands for unchanged and 1 for changed.
    EXPECT_EQ(vtnh_out_changed("Out"), -1);
    EXPECT_EQ(vtnh_result_json(), nullptr);
    // The registry survives.
    EXPECT_EQ(vtnh_is_registered("Old"), 1);
}

// ---- Guards ---------------------------------------------------------------

namespace {

// Pairs a function's name with a call to it. The name is also the start of the expected message,
// so it must match the library's spelling exactly.
struct FrameFn {
    const char *name;
    int (*call)();
};

// Each frame function called with arguments it would refuse on their own, so
// that only a guard can produce the message.
const FrameFn kFrameFns[] = {
    {"vtnh_arg_set", [] { return vtnh_arg_set(nullptr, nullptr); }},
    {"vtnh_arg_set_json", [] { return vtnh_arg_set_json("not json"); }},
    {"vtnh_arg_set_item", [] { return vtnh_arg_set_item("[]"); }},
    {"vtnh_invoke", [] { return vtnh_invoke(); }},
};

}  // namespace

// The guard has to come before both argument checks and initialisation. A count of 0 after each
// call shows the latter, since an initialised library reports 9 entries, as the first test shows.
TEST_F(Vtnh, FrameFunctionsNeedAnOpenFrameAndDoNotInitialise) {
    for (const FrameFn &f : kFrameFns) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.call(), -5);
        EXPECT_EQ(std::string(vtnh_last_error()),
                  std::string(f.name) + " before vtnh_invoke_begin");
        EXPECT_EQ(vtnh_count(), 0);
    }
    // Closed again after a shutdown.
    ASSERT_EQ(vtnh_invoke_begin("Probe"), 0);
    // The frame is opened and then shut down, so the second loop checks that shutdown closes an
    // open frame, not just that none was opened yet.
    vtnh_shutdown();
    for (const FrameFn &f : kFrameFns) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.call(), -5);
        EXPECT_EQ(std::string(vtnh_last_error()),
                  std::string(f.name) + " before vtnh_invoke_begin");
    }
    // The same refusal with arguments that would be accepted in an open frame, so the result does
    // not depend on the bad arguments in the table.
    EXPECT_EQ(vtnh_arg_set("k", "v"), -5);
    EXPECT_EQ(vtnh_arg_set_json("{}"), -5);
    EXPECT_EQ(vtnh_arg_set_item("{}"), -5);
}

TEST_F(Vtnh, FrameFunctionsAndInvokeBeginAreRefusedInsideAHandler) {
    static std::vector<Refusal> seen;
    // The vector is static and would keep its entries if the test ran again in the same process,
    // which would break the size check and the indexes below.
    seen.clear();
    int rc = run_handler(
        "Inner",
        [] {
            // The order of these calls fixes the indexes checked later: the four table entries are
            // 0 to 3, the two calls with good arguments 4 and 5, and the two vtnh_invoke_begin
            // calls 6 and 7.
            for (const FrameFn &f : kFrameFns) seen.push_back(refusal(f.call()));
            seen.push_back(refusal(vtnh_arg_set("k", "v")));
            seen.push_back(refusal(vtnh_arg_set_item(R"({"a":1})")));
            seen.push_back(refusal(vtnh_invoke_begin("Other")));
            // A null name gets the "inside a handler" message and not the one about bad names, so
            // the handler guard runs before the name is checked.
            seen.push_back(refusal(vtnh_invoke_begin(nullptr)));
            // The run goes on.
            return vtnh_set("after", "1");
        },
        [] { vtnh_arg_set("in", "x"); });
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(seen.size(), 8u);
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(seen[i].rc, -5);
        EXPECT_EQ(seen[i].message,
                  std::string(kFrameFns[i].name) + " inside a handler (use vtnh_set)");
    }
    EXPECT_EQ(seen[4].message, "vtnh_arg_set inside a handler (use vtnh_set)");
    EXPECT_EQ(seen[5].message, "vtnh_arg_set_item inside a handler (use vtnh_set)");
    for (size_t i = 6; i < 8; i++) {
        EXPECT_EQ(seen[i].rc, -5);
        EXPECT_EQ(seen[i].message, "vtnh_invoke_begin inside a handler");
    }
    // Nothing the refused calls asked for happened.
    EXPECT_STREQ(vtnh_out_json(), R"({"in":"x","after":"1"})");
    EXPECT_EQ(vtnh_out_item_json(), nullptr);
    EXPECT_EQ(vtnh_warning_count(), 0);
}

// ---- Arguments ------------------------------------------------------------

TEST_F(Vtnh, ArgSetTwiceKeepsThePositionTakesTheLastValueAndWarnsOnce) {
    ASSERT_EQ(vtnh_invoke_begin("Probe"), 0);
    EXPECT_EQ(vtnh_arg_set("a", "1"), 0);
    EXPECT_EQ(vtnh_arg_set("b", "x"), 0);
    EXPECT_EQ(vtnh_arg_set("a", "2"), 0);
    EXPECT_EQ(vtnh_arg_set("A", "3"), 0);  // keys compare byte for byte
    // Four calls leave three keys. The second "a" replaces the value in slot 0, "b" stays in slot
    // 1, and "A" is a new key in slot 2, so just one warning is expected.
    EXPECT_STREQ(vtnh_out_key(0), "a");
    EXPECT_STREQ(vtnh_out_key(2), "A");
    EXPECT_EQ(vtnh_out_count(), 3);
    EXPECT_STREQ(vtnh_in_get("a"), "2");
    EXPECT_EQ(warnings(), (std::vector<std::string>{"arg_set: duplicate key \"a\" (last wins)"}));
}

TEST_F(Vtnh, ArgSetDuplicateWarningShowsAt200BytesOfTheKey) {
    ASSERT_EQ(vtnh_invoke_begin("Probe"), 0);
    // The key is 204 bytes long. The warning quotes the first 200 and drops "TAIL", but the
    // duplicate is still detected on a key longer than that limit.
    const std::string key = std::string(200, 'k') + "TAIL";
    vtnh_arg_set(key.c_str(), "1");
    vtnh_arg_set(key.c_str(), "2");
    EXPECT_EQ(warnings(), (std::vector<std::string>{"arg_set: duplicate key \"" +
                                                    std::string(200, 'k') + "\" (last wins)"}));
}

// The duplicate is reported before the value is checked, and stays.
TEST_F(Vtnh, ArgSetDuplicateWarningStaysWhenTheSetFails) {
    ASSERT_EQ(vtnh_invoke_begin("Probe"), 0);
    vtnh_arg_set("a", "1");
    // One byte over the limit of 16777216. The failed set must leave the old value "1" alone even
    // though its warning has already been recorded.
    const std::string too_long(16777217, 'v');
    EXPECT_EQ(vtnh_arg_set("a", too_long.c_str()), -5);
    EXPECT_STREQ(vtnh_last_error(), "value longer than 16777216 bytes");
    EXPECT_EQ(warnings(), (std::vector<std::string>{"arg_set: duplicate key \"a\" (last wins)"}));
    EXPECT_STREQ(vtnh_in_get("a"), "1");
    // A NULL key is never a duplicate.
    EXPECT_EQ(vtnh_arg_set(nullptr, "1"), -5);
    EXPECT_EQ(vtnh_warning_count(), 1);
}

// A null value is stored as a key that counts and prints as null in the JSON. vtnh_in_get returns
// a null pointer for it, just as for a missing key, so the count or the JSON is needed to tell
// them apart. Setting null over "1" clears the value and keeps the key's position.
TEST_F(Vtnh, ArgSetWithoutAValueStoresTheKeyAlone) {
    ASSERT_EQ(vtnh_invoke_begin("Probe"), 0);
    EXPECT_EQ(vtnh_arg_set("a", "1"), 0);
    EXPECT_EQ(vtnh_arg_set("n", nullptr), 0);
    EXPECT_EQ(vtnh_out_count(), 2);
    EXPECT_EQ(vtnh_in_get("n"), nullptr);
    EXPECT_STREQ(vtnh_out_json(), R"({"a":"1","n":null})");
    EXPECT_EQ(vtnh_arg_set("a", nullptr), 0);
    EXPECT_STREQ(vtnh_out_json(), R"({"a":null,"n":null})");
}

TEST_F(Vtnh, ArgSetItemRefusesEverythingButAnObjectAndKeepsTheEarlierItem) {
    ASSERT_EQ(vtnh_invoke_begin("Probe"), 0);
    ASSERT_EQ(vtnh_arg_set_item(R"({"Name":"first"})"), 0);
    // All of these are valid JSON, so they pass the parser and are refused for their type. An
    // array holding an object is refused as well; it is not unwrapped.
    for (const char *text : {"[]", "[{\"Name\":\"x\"}]", "3", "null", "\"s\"", "true", "false"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(vtnh_arg_set_item(text), -5);
        EXPECT_STREQ(vtnh_last_error(), "arg_set_item: not a JSON object");
        EXPECT_STREQ(vtnh_out_item_json(), R"({"Name":"first"})");
    }
    EXPECT_EQ(vtnh_arg_set_item(R"({"Name":)"), -5);
    // The text is exactly 8 bytes long, so with offsets counted from 0, byte 8 is the position
    // just past its end. Malformed text gets this message with a position, unlike the wrong-type
    // message above.
    EXPECT_STREQ(vtnh_last_error(), "arg_set_item: invalid JSON at byte 8: unexpected end of data");
    EXPECT_EQ(vtnh_arg_set_item(nullptr), -5);
    EXPECT_STREQ(vtnh_item_get("name"), "first");

    // A new item replaces the old one as a whole. Nothing is merged, so "Name" can no longer be
    // found afterwards.
    ASSERT_EQ(vtnh_arg_set_item(R"({"Other":2})"), 0);
    EXPECT_STREQ(vtnh_out_item_json(), R"({"Other":2})");
    EXPECT_EQ(vtnh_item_get("Name"), nullptr);
    // The item is not an argument.
    EXPECT_EQ(vtnh_out_count(), 0);
}

TEST_F(Vtnh, ArgumentsMayFollowARun) {
    static std::string seen;
    // On the first run "late" is missing, so str_or gives "<NULL>" and the handler stores that as
    // its message. The message therefore tells which run produced it.
    int rc = run_handler("Again", [] {
        seen = str_or(vtnh_in_get("late"));
        return vtnh_result_set_message("K", seen.c_str());
    });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(seen, "<NULL>");
    EXPECT_EQ(vtnh_arg_set("late", "1"), 0);
    EXPECT_EQ(vtnh_arg_set_json(R"({"json":"2"})"), 0);
    EXPECT_EQ(vtnh_arg_set_item("{}"), 0);
    // The first run's results stay readable until the next run.
    EXPECT_STREQ(vtnh_result_message(), "<NULL>");
    // The report compares the current settings with the snapshot from the run. "late" was added
    // after that snapshot, so it counts as changed although no handler touched it.
    EXPECT_EQ(vtnh_out_changed("late"), 1);
    ASSERT_EQ(vtnh_invoke(), 0);
    EXPECT_EQ(seen, "1");
    EXPECT_STREQ(vtnh_result_message(), "1");
}

// ---- Running the handler --------------------------------------------------

TEST_F(Vtnh, InvokeCallsTheHandlerWithItsNameCopyAndUserPointer) {
    static int user_token;
    static const char *seen_name;
    static void *seen_user;
    static std::string seen_text;
    ASSERT_EQ(vtnh_register(
                  "Exact",
                  [](const char *name, void *user) {
                      seen_name = name;
                      seen_user = user;
                      seen_text = name;
                      return 0;
                  },
                  &user_token),
              0);
    char name[] = "Exact";
    ASSERT_EQ(vtnh_invoke_begin(name), 0);
    // If the frame held on to the caller's buffer, it would now look up "Xxact" and the run would
    // fail.
    name[0] = 'X';  // the frame keeps its own copy
    ASSERT_EQ(vtnh_invoke(), 0);
    EXPECT_EQ(seen_user, &user_token);
    EXPECT_EQ(seen_text, "Exact");
    // Compares addresses, not text: the handler must be given the frame's copy and not the
    // caller's array. The text itself was copied into seen_text during the call.
    EXPECT_NE(seen_name, static_cast<const char *>(name));
}

// Both near misses open a frame without complaint and fail at vtnh_invoke with -1. Neither a
// change of case nor a trailing space is forgiven, and the handler must not have run at all.
TEST_F(Vtnh, InvokeLooksTheNameUpExactly) {
    static int calls;
    calls = 0;
    ASSERT_EQ(vtnh_register(
                  "Case",
                  [](const char *, void *) {
                      calls++;
                      return 0;
                  },
                  nullptr),
              0);
    ASSERT_EQ(vtnh_invoke_begin("case"), 0);
    EXPECT_EQ(vtnh_invoke(), -1);
    EXPECT_STREQ(vtnh_last_error(), "no handler registered as \"case\"");
    ASSERT_EQ(vtnh_invoke_begin("Case "), 0);
    EXPECT_EQ(vtnh_invoke(), -1);
    EXPECT_EQ(calls, 0);
}

TEST_F(Vtnh, InvokeTurnsForeignReturnValuesIntoHandlerFailed) {
    static int value;
    for (int v : {7, -7, 1, -100, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(v);
        value = v;
        EXPECT_EQ(run_handler("Odd", [] { return value; }), -3);
        char want[128];
        snprintf(want, sizeof want, "handler \"Odd\" returned %d (not a VTNH code)", v);
        EXPECT_STREQ(vtnh_last_error(), want);
        EXPECT_NE(std::string(str_or(vtnh_result_json())).find("\"code\":-3"), std::string::npos);
    }
}

// Codes 0 to -6 come back unchanged. When a handler fails without leaving a message, one is built
// from its name and the name of the status; on success the last error stays empty.
TEST_F(Vtnh, InvokeNamesTheStatusWhenAHandlerFailsSilently) {
    static int value;
    const struct {
        int rc;
        const char *message;
    } cases[] = {
        {0, ""},
        {-1, "handler \"Quiet\": ERR_NOT_REGISTERED"},
        {-2, "handler \"Quiet\": ERR_BAD_ARGS"},
        {-3, "handler \"Quiet\": ERR_HANDLER_FAILED"},
        {-4, "handler \"Quiet\": ERR_NO_CALLBACK"},
        {-5, "handler \"Quiet\": ERR_INVALID_ARG"},
        {-6, "handler \"Quiet\": ERR_OOM"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rc);
        value = c.rc;
        EXPECT_EQ(run_handler("Quiet", [] { return value; }), c.rc);
        EXPECT_STREQ(vtnh_last_error(), c.message);
    }
}

// The last error is cleared as the handler starts, so a message left by the
// host before the run does not pass for the handler's own.
TEST_F(Vtnh, InvokeClearsTheLastErrorBeforeTheHandlerRuns) {
    static std::string at_start;
    int rc = run_handler(
        "Fresh",
        [] {
            at_start = vtnh_last_error();
            return -3;
        },
        [] { vtnh_arg_set(nullptr, "x"); });
    // The null key in the setup leaves a message before the run. Were it not cleared, it would be
    // taken for the handler's own and the built message checked below would not appear.
    EXPECT_EQ(rc, -3);
    EXPECT_EQ(at_start, "");
    EXPECT_STREQ(vtnh_last_error(), "handler \"Fresh\": ERR_HANDLER_FAILED");
}

TEST_F(Vtnh, InvokeKeepsTheMessageOfAFailingServiceCall) {
    // The handler passes the service's status on.
    EXPECT_EQ(run_handler("Svc", [] { return vtnh_item_set("Name", "x"); }), -2);
    EXPECT_STREQ(vtnh_last_error(), "item_set: no SelectedItem (C#: NullReferenceException)");
    // The handler reports its own failure after the service failed.
    EXPECT_EQ(run_handler("Svc2",
                          [] {
                              vtnh_set(nullptr, "x");
                              return -3;
                          }),
              -3);
    EXPECT_STREQ(vtnh_last_error(), "NULL key");
    // Success leaves the service's message in place.
    EXPECT_EQ(run_handler("Svc3",
                          [] {
                              vtnh_set(nullptr, "x");
                              return 0;
                          }),
              0);
    EXPECT_STREQ(vtnh_last_error(), "NULL key");
    // A foreign value replaces it.
    EXPECT_EQ(run_handler("Svc4",
                          [] {
                              vtnh_set(nullptr, "x");
                              return 42;
                          }),
              -3);
    EXPECT_STREQ(vtnh_last_error(), "handler \"Svc4\" returned 42 (not a VTNH code)");
}

// A run that finds no handler still takes a snapshot and fills the summary. That is why "a" and
// the null-valued "n" report 0, while "other", which is not a key at all, reports -1.
TEST_F(Vtnh, InvokeOfAnUnregisteredNameCountsAsARunWithNothingChanged) {
    ASSERT_EQ(vtnh_invoke_begin("Nobody"), 0);
    vtnh_arg_set("a", "1");
    vtnh_arg_set("n", nullptr);
    EXPECT_EQ(vtnh_result_json(), nullptr);
    EXPECT_EQ(vtnh_invoke(), -1);
    EXPECT_STREQ(vtnh_last_error(), "no handler registered as \"Nobody\"");
    EXPECT_EQ(vtnh_out_changed("a"), 0);
    EXPECT_EQ(vtnh_out_changed("n"), 0);
    EXPECT_EQ(vtnh_out_changed("other"), -1);
    EXPECT_EQ(vtnh_out_removed_count(), 0);
    const std::string summary = str_or(vtnh_result_json());
    EXPECT_NE(summary.find("\"code\":-1"), std::string::npos) << summary;
    EXPECT_EQ(vtnh_result_ok(), 0);
}

// The handler is looked up on every run, and every run starts with an empty
// result record, whether or not a handler is found.
TEST_F(Vtnh, InvokeLooksUpAndResetsTheResultOnEveryRun) {
    ASSERT_EQ(vtnh_invoke_begin("Late"), 0);
    EXPECT_EQ(vtnh_invoke(), -1);
    ASSERT_EQ(vtnh_register(
                  "Late",
                  [](const char *, void *) {
                      vtnh_result_set_ok(1);
                      return vtnh_result_set_message("K", "Ran");
                  },
                  nullptr),
              0);
    EXPECT_EQ(vtnh_invoke(), 0);
    EXPECT_STREQ(vtnh_result_message(), "Ran");
    EXPECT_EQ(vtnh_result_ok(), 1);
    ASSERT_EQ(vtnh_unregister("Late"), 0);
    EXPECT_EQ(vtnh_invoke(), -1);
    EXPECT_EQ(vtnh_result_message(), nullptr);
    EXPECT_EQ(vtnh_result_ok(), 0);
}

// A second run in the same frame starts from what the first one left: its
// settings as arguments, its edits in the item.
TEST_F(Vtnh, ASecondRunSeesTheFirstRunsSettingsAndItemEdits) {
    static int run;
    static std::string seen_setting, seen_item;
    run = 0;
    int rc = run_handler(
        "Twice",
        [] {
            // The handler behaves differently per run: the first writes a setting, a message and
            // an item field, the second reads the setting and the field back. The counter is
            // static and is set to 0 before the test starts.
            if (++run == 1) {
                vtnh_set("A", "1");
                vtnh_result_set_message("K", "first");
                return vtnh_item_set("Edited", "yes");
            }
            seen_setting = str_or(vtnh_in_get("A"));
            seen_item = str_or(vtnh_item_get("edited"));
            return vtnh_set("B", "2");
        },
        [] {
            vtnh_arg_set("In", "x");
            vtnh_arg_set_item(R"({"Title":"t"})");
        });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(vtnh_out_changed("A"), 1);
    vtnh_arg_set("In", "x");  // same value, another duplicate warning
    ASSERT_EQ(vtnh_invoke(), 0);
    EXPECT_EQ(run, 2);
    EXPECT_EQ(seen_setting, "1");
    EXPECT_EQ(seen_item, "yes");
    // The change report compares against the second run's snapshot.
    EXPECT_EQ(vtnh_out_changed("A"), 0);
    EXPECT_EQ(vtnh_out_changed("B"), 1);
    EXPECT_EQ(vtnh_result_message(), nullptr);
    EXPECT_STREQ(vtnh_out_item_json(), R"({"Title":"t","Edited":"yes"})");
    // Runs do not clear the warnings.
    EXPECT_EQ(warnings(), (std::vector<std::string>{"arg_set: duplicate key \"In\" (last wins)"}));
}

// ---- Cached texts ---------------------------------------------------------

TEST_F(Vtnh, CachedTextsStayValidAcrossANewFrame) {
    // These variables hold the library's own pointers, not copies. The checks at the end read
    // through them after the frame is gone, so a buffer that was freed or reused would show up
    // there.
    static const char *minted;
    const char *item_text = nullptr, *item_json = nullptr, *out_json = nullptr, *summary = nullptr;
    int rc = run_handler(
        "Cache",
        [] {
            minted = vtnh_mint_id();
            vtnh_item_set("Port", "8080");
            return vtnh_set("Host", "h");
        },
        [] {
            vtnh_arg_set("ID", "id-7");
            vtnh_arg_set_item(R"({"Name":{"First":"a"}})");
        });
    ASSERT_EQ(rc, 0);
    item_text = vtnh_item_get("name");
    item_json = vtnh_out_item_json();
    out_json = vtnh_out_json();
    summary = vtnh_result_json();
    ASSERT_NE(minted, nullptr);
    ASSERT_NE(item_text, nullptr);
    ASSERT_NE(item_json, nullptr);
    ASSERT_NE(out_json, nullptr);
    ASSERT_NE(summary, nullptr);
    // The summary's text is not spelled out in this test, so a copy taken now serves as the
    // expected value after the frame changes.
    const std::string summary_copy = summary;

    ASSERT_EQ(vtnh_invoke_begin("Next"), 0);
    // Sets a different item in the new frame, so that a buffer shared between items would now hold
    // the new text instead of the old.
    ASSERT_EQ(vtnh_arg_set_item(R"({"Other":1})"), 0);
    EXPECT_STREQ(minted, "id-7");
    // A field whose value is an object comes back from vtnh_item_get as its JSON text.
    EXPECT_STREQ(item_text, R"({"First":"a"})");
    EXPECT_STREQ(item_json, R"({"Name":{"First":"a"},"Port":"8080"})");
    EXPECT_STREQ(out_json, R"({"ID":"id-7","Host":"h"})");
    EXPECT_EQ(std::string(summary), summary_copy);
}
