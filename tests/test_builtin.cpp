// SPDX-License-Identifier: MIT
// The built-in handlers: registration at initialisation, the item fillers,
// reset, the new-server page handlers and their exact statuses, messages and
// alerts.
#include "recording_host.hpp"
#include "summary_reader.hpp"
#include "support.hpp"

#include <yyjson.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Host side of the callbacks: records every call and answers what a case
// asks for. Installed with a pointer to itself as the user pointer.
struct Host : RecordingHost {
    int uuid_calls = 0;
    int validation_calls = 0;

    // Passes this host as the user pointer to each callback, so it must stay at the same address
    // while the callbacks are installed. A failed assertion leaves this function but does not by
    // itself stop the calling SetUp.
    void install() {
        install_ui();
        ASSERT_EQ(vtnh_set_uuid_cb(
                      [](char *buf, size_t, void *u) {
                          // The pointer was handed over as a Host, so casting back to Host is
                          // exact; casting to another type here would break the counter.
                          static_cast<Host *>(u)->uuid_calls++;
                          // Seven bytes are the six characters of the text and its terminating
                          // zero.
                          memcpy(buf, "uuid-1", 7);
                          return 0;
                      },
                      this),
                  0);
        ASSERT_EQ(vtnh_set_validation_cb(
                      [](const char *, const char *, char *, int, void *u) {
                          static_cast<Host *>(u)->validation_calls++;
                          // Answers with a failure value and leaves the text buffer untouched; the
                          // tests here just count the calls.
                          return -1;
                      },
                      this),
                  0);
    }
};

// Fixture for tests that run built-ins with recording callbacks. The base SetUp shuts the library
// down first, so the callbacks go into a fresh state. GoogleTest destroys the fixture after
// TearDown, so host is still alive during the final shutdown.
class Builtin : public Vtnh {
protected:
    Host host;
    void SetUp() override {
        Vtnh::SetUp();
        host.install();
    }
    // Opens an invocation of a built-in, passes the arguments and runs it.
    int run(const char *name, const std::function<void()> &args = {}) {
        // An EXPECT is used because the ASSERT macros return without a value and do not compile in
        // a function returning int. A failed begin is therefore reported, but the run goes on.
        EXPECT_EQ(vtnh_invoke_begin(name), 0);
        // An empty std::function would throw when called, so it is tested first. Arguments go in
        // between begin and invoke, and an ASSERT failing inside args leaves that lambda alone;
        // vtnh_invoke still runs.
        if (args) args();
        return vtnh_invoke();
    }
};

// A member of the summary document: true/false for booleans, the list of
// strings for arrays of strings.
struct Summary {
    bool has_result = false;
    std::vector<std::string> alerts, removed, changed;
};

// Each helper call reads the summary document anew and fails the test if the member is missing or
// of another kind, so calling this also checks the types of all four members.
Summary summary() {
    Summary s;
    s.has_result = summary_flag("has_result");
    s.alerts = summary_strings("alerts");
    s.removed = summary_strings("removed");
    s.changed = summary_strings("changed");
    return s;
}

// This key and the text below travel together: the translate callback gets both, and the alert
// shows the text when the callback has no answer.
constexpr const char kUnableKey[] = "VANTAROX_Code_UnableToSaveTest";
constexpr const char kUnableText[] = "Unable to save, please test the connection first.";
constexpr const char kReloadNode[] =
    "{\"Type\":\"NativeHandler\",\"DefaultValue\":\"NetworkPageReload\"}";

// ---- registration ---------------------------------------------------------

TEST_F(Vtnh, TheBuiltinTableHoldsTheNineNamesInRegistrationOrder) {
    ASSERT_EQ(vtnh_init(), 0);
    ASSERT_EQ(vtnh_count(), 9);
    for (int i = 0; i < 9; i++) {
        EXPECT_STREQ(vtnh_name(i), kBuiltinNames[i]) << "index " << i;
        EXPECT_EQ(vtnh_is_builtin(kBuiltinNames[i]), 1) << kBuiltinNames[i];
    }
    // Nine names fill indexes 0 to 8, so 9 is the first index past the end and must give NULL.
    EXPECT_EQ(vtnh_name(9), nullptr);
}

TEST_F(Vtnh, ImplicitInitialisationRegistersTheSameTable) {
    // There is no vtnh_init call before this one; setting a context value has to bring the table
    // up by itself.
    ASSERT_EQ(vtnh_set_context("AppVersion", "1"), 0);
    ASSERT_EQ(vtnh_count(), 9);
    for (int i = 0; i < 9; i++) EXPECT_STREQ(vtnh_name(i), kBuiltinNames[i]);
}

TEST_F(Vtnh, ReRegisteringABuiltinReplacesItInPlace) {
    ASSERT_EQ(vtnh_init(), 0);
    ASSERT_EQ(vtnh_register(
                  "CancelNewServer", [](const char *, void *) { return 0; }, nullptr),
              0);
    EXPECT_EQ(vtnh_count(), 9);
    // Index 4 is the slot the built-in had, so replacing it must neither move the name to the end
    // nor shift the names after it.
    EXPECT_STREQ(vtnh_name(4), "CancelNewServer");
    EXPECT_EQ(vtnh_is_builtin("CancelNewServer"), 0);
    EXPECT_EQ(vtnh_is_builtin("NewServer"), 1);
    // The host's function runs now: no go_back intent.
    ASSERT_EQ(vtnh_invoke_begin("CancelNewServer"), 0);
    EXPECT_EQ(vtnh_invoke(), 0);
    // The built-in sets this intent, as CancelOnlyGoesBack shows, so 0 proves that the replacement
    // ran instead.
    EXPECT_EQ(vtnh_result_go_back(), 0);
}

// ---- StringReplacement_Version ---------------------------------------------

struct VersionCase {
    const char *platform;  // nullptr: not set
    // Of the platforms tried, just the exact text UWP drops the leading v: 2.4.1 stays 2.4.1
    // there, while uwp in lower case, UWP with a trailing space, an empty text and an unset value
    // all give v2.4.1.
    const char *expected;
};

// GoogleTest finds this overload through the namespace of the case type and uses it to print a
// failing parameter. str_or covers the unset platform, since streaming a null char pointer is
// undefined.
void PrintTo(const VersionCase &c, std::ostream *os) { *os << str_or(c.platform, "(no Platform)"); }

class VersionText : public Builtin, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionText, FillsKeyAndDisplayName) {
    const VersionCase &c = GetParam();
    ASSERT_EQ(vtnh_set_context("AppVersion", "2.4.1"), 0);
    if (c.platform) {
        ASSERT_EQ(vtnh_set_context("Platform", c.platform), 0);
    }
    int rc = run("StringReplacement_Version", [] {
        // The item starts with key and DISPLAYNAME in other letter cases, so an exact-case
        // replacement would leave the old members beside the new ones.
        ASSERT_EQ(vtnh_arg_set_item("{\"key\":\"old\",\"Name\":\"x\",\"DISPLAYNAME\":\"y\"}"), 0);
    });
    ASSERT_EQ(rc, 0) << vtnh_last_error();
    std::string v = c.expected;
    // Both members are replaced whatever their letter case and come last.
    EXPECT_EQ(str_or(vtnh_out_item_json()),
              "{\"Name\":\"x\",\"Key\":\"" + v + "\",\"DisplayName\":\"" + v + "\"}");
    EXPECT_STREQ(vtnh_last_error(), "");
    EXPECT_TRUE(host.alerts.empty());
    EXPECT_FALSE(summary().has_result);
}

INSTANTIATE_TEST_SUITE_P(Platforms, VersionText,
                         ::testing::Values(VersionCase{nullptr, "v2.4.1"},
                                           VersionCase{"UWP", "2.4.1"},
                                           VersionCase{"uwp", "v2.4.1"}, VersionCase{"", "v2.4.1"},
                                           VersionCase{"UWP ", "v2.4.1"},
                                           VersionCase{"Android", "v2.4.1"}));

struct FailCase {
    const char *label;
    const char *context_value;  // nullptr: not set
    const char *item;           // nullptr: no selected item
    // The statuses used are -4 (VTNH_ERR_NO_CALLBACK) for a missing context value and -2
    // (VTNH_ERR_BAD_ARGS) for a missing or unwritable item.
    int status;
    const char *message;
};

void PrintTo(const FailCase &c, std::ostream *os) { *os << c.label; }

// Takes its cases from the list below; the fixture's SetUp runs anew for each, so no context value
// carries over from one case to the next.
class VersionFailure : public Builtin, public ::testing::WithParamInterface<FailCase> {};

TEST_P(VersionFailure, StatusAndMessage) {
    const FailCase &c = GetParam();
    if (c.context_value) {
        ASSERT_EQ(vtnh_set_context("AppVersion", c.context_value), 0);
    }
    ASSERT_EQ(vtnh_set_context("Platform", "UWP"), 0);
    int rc = run("StringReplacement_Version", [&] {
        if (c.item) {
            ASSERT_EQ(vtnh_arg_set_item(c.item), 0);
        }
    });
    EXPECT_EQ(rc, c.status);
    EXPECT_STREQ(vtnh_last_error(), c.message);
    EXPECT_TRUE(host.alerts.empty());
    // A failure leaves the item as passed.
    if (c.item && c.status == -4) {
        // Limited to status -4 because the items of the -2 cases are absent or cannot be written
        // as JSON. Both -4 cases that pass an item pass this one, so the text can be fixed here.
        EXPECT_STREQ(vtnh_out_item_json(), "{\"a\":1}");
    }
}

constexpr const char kNoVersion[] = "StringReplacement_Version: context AppVersion not set";
constexpr const char kNoItemV[] =
    "StringReplacement_Version: no SelectedItem (C#: NullReferenceException)";

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionFailure,
    ::testing::Values(FailCase{"absent_no_item", nullptr, nullptr, -4, kNoVersion},
                      FailCase{"absent_with_item", nullptr, "{\"a\":1}", -4, kNoVersion},
                      // An empty AppVersion counts as not set, and is tested before the item.
                      FailCase{"empty_no_item", "", nullptr, -4, kNoVersion},
                      FailCase{"empty_with_item", "", "{\"a\":1}", -4, kNoVersion},
                      FailCase{"set_no_item", "3.0", nullptr, -2, kNoItemV},
                      // An item that cannot be written as JSON counts as no item.
                      FailCase{"unwritable_item", "3.0", "{\"a\":\"\xff\"}", -2, kNoItemV},
                      // Strings deep inside count as those at the top do.
                      FailCase{"unwritable_nested_value", "3.0",
                               "{\"a\":[1,{\"b\":[true,\"x\xc3\"]}]}", -2, kNoItemV},
                      FailCase{"unwritable_nested_key", "3.0", "{\"a\":{\"b\":{\"\xe2\x82\":0}}}",
                               -2, kNoItemV}),
    [](const auto &info) { return std::string(info.param.label); });

// An item whose strings are valid throughout is filled, however deep they lie.
TEST_F(Builtin, VersionFillsANestedItemWithValidText) {
    // The escapes in the item are complete two-byte and three-byte UTF-8 sequences, in a key and
    // in a value, where the failing cases above cut such sequences short. The item also holds NaN,
    // which must not stop the filler.
    ASSERT_EQ(vtnh_set_context("AppVersion", "3.0"), 0);
    int rc = run("StringReplacement_Version", [] {
        ASSERT_EQ(
            vtnh_arg_set_item("{\"a\":[1,{\"\xc3\xbc\":[true,null,\"\xe2\x82\xac\"]}],\"n\":NaN}"),
            0);
    });
    ASSERT_EQ(rc, 0) << vtnh_last_error();
    // No Platform is set in this test, so the version gets its leading v.
    EXPECT_STREQ(vtnh_item_get("Key"), "v3.0");
}

// ---- StringReplacement_TotalUsers ------------------------------------------

TEST_F(Builtin, TotalUsersCopiesTheValueByteForByte) {
    // The leading zeros, comma, words and quotes would be lost or changed if the handler treated
    // the value as a number.
    const char *users = "0012,50 Nutzer \xc3\xbc \"q\"";
    ASSERT_EQ(vtnh_set_context("TotalUsers", users), 0);
    // UWP changes the version text but must make no difference here: the value is copied as it is.
    ASSERT_EQ(vtnh_set_context("Platform", "UWP"), 0);
    int rc = run("StringReplacement_TotalUsers",
                 [] { ASSERT_EQ(vtnh_arg_set_item("{\"DisplayName\":1.50,\"Other\":true}"), 0); });
    ASSERT_EQ(rc, 0) << vtnh_last_error();
    EXPECT_STREQ(vtnh_item_get("Key"), users);
    EXPECT_STREQ(vtnh_item_get("DisplayName"), users);
    // The number 1.50 under DisplayName is gone, replaced by a string at the end. The quotes are
    // escaped in the JSON text, while vtnh_item_get above gives them plain.
    EXPECT_STREQ(vtnh_out_item_json(),
                 "{\"Other\":true,\"Key\":\"0012,50 Nutzer \xc3\xbc \\\"q\\\"\","
                 "\"DisplayName\":\"0012,50 Nutzer \xc3\xbc \\\"q\\\"\"}");
    EXPECT_TRUE(host.alerts.empty());
}

class TotalUsersFailure : public Builtin, public ::testing::WithParamInterface<FailCase> {};

TEST_P(TotalUsersFailure, StatusAndMessage) {
    // Shares FailCase with the version tests; here context_value is stored as TotalUsers instead
    // of AppVersion.
    const FailCase &c = GetParam();
    if (c.context_value) {
        ASSERT_EQ(vtnh_set_context("TotalUsers", c.context_value), 0);
    }
    int rc = run("StringReplacement_TotalUsers", [&] {
        if (c.item) {
            ASSERT_EQ(vtnh_arg_set_item(c.item), 0);
        }
    });
    EXPECT_EQ(rc, c.status);
    EXPECT_STREQ(vtnh_last_error(), c.message);
    EXPECT_TRUE(host.alerts.empty());
}

constexpr const char kNoUsers[] = "StringReplacement_TotalUsers: context TotalUsers not set";
// As with the version filler, the context value is tested first: with neither value nor item the
// message is kNoUsers, and this one needs a value that is set.
constexpr const char kNoItemU[] = "StringReplacement_TotalUsers: no SelectedItem";

INSTANTIATE_TEST_SUITE_P(
    Cases, TotalUsersFailure,
    ::testing::Values(FailCase{"absent_no_item", nullptr, nullptr, -4, kNoUsers},
                      FailCase{"empty_with_item", "", "{}", -4, kNoUsers},
                      FailCase{"set_no_item", "12", nullptr, -2, kNoItemU},
                      FailCase{"unwritable_item", "12", "{\"\xff\":1}", -2, kNoItemU}),
    [](const auto &info) { return std::string(info.param.label); });

// The item fillers test for the item without vtnh_out_item_json, so the text
// the host got from it before the run stays valid and unchanged.
TEST_F(Builtin, ItemFillersKeepTheHostsItemText) {
    ASSERT_EQ(vtnh_set_context("AppVersion", "2"), 0);
    ASSERT_EQ(vtnh_set_context("TotalUsers", "7"), 0);
    for (const char *name : {"StringReplacement_Version", "StringReplacement_TotalUsers"}) {
        SCOPED_TRACE(name);
        // Declared outside the lambda and captured by reference, so the pointer taken before the
        // handler runs can still be compared afterwards.
        const char *before = nullptr;
        int rc = run(name, [&] {
            ASSERT_EQ(vtnh_arg_set_item("{\"a\":1}"), 0);
            before = vtnh_out_item_json();
        });
        ASSERT_EQ(rc, 0) << vtnh_last_error();
        EXPECT_STREQ(before, "{\"a\":1}");
    }
}

// ---- ResetAppSettings --------------------------------------------------------

TEST_F(Builtin, ResetEmptiesTheSettingsAndAsksForAReload) {
    int rc = run("ResetAppSettings", [] {
        ASSERT_EQ(vtnh_arg_set("Zeta", "1"), 0);
        // A setting without a value must be removed and counted like the others, which gives the 3
        // expected below.
        ASSERT_EQ(vtnh_arg_set("Alpha", nullptr), 0);
        ASSERT_EQ(vtnh_arg_set("ID", "42"), 0);
    });
    ASSERT_EQ(rc, 0) << vtnh_last_error();
    EXPECT_EQ(vtnh_out_count(), 0);
    EXPECT_STREQ(vtnh_out_json(), "{}");
    EXPECT_EQ(vtnh_out_removed_count(), 3);
    // vtnh_out_changed answers 1 for a removed key, yet the summary lists these keys under removed
    // and leaves its changed list empty, as checked further down.
    for (const char *k : {"Zeta", "Alpha", "ID"}) EXPECT_EQ(vtnh_out_changed(k), 1) << k;
    EXPECT_EQ(vtnh_result_ok(), 1);
    EXPECT_EQ(vtnh_result_reload(), 1);
    EXPECT_EQ(vtnh_result_dismiss(), 0);
    EXPECT_EQ(vtnh_result_go_back(), 0);
    EXPECT_EQ(vtnh_result_intent("close"), 0);
    EXPECT_STREQ(vtnh_result_message_key(), "WM_ResetAppTitle");
    EXPECT_STREQ(vtnh_result_message(), "Reset App");
    EXPECT_STREQ(vtnh_last_error(), "");
    Summary s = summary();
    EXPECT_TRUE(s.has_result);
    // The names come in the order they were passed, not sorted: Zeta stands before Alpha.
    EXPECT_EQ(s.removed, (std::vector<std::string>{"Zeta", "Alpha", "ID"}));
    EXPECT_TRUE(s.changed.empty());
    EXPECT_TRUE(s.alerts.empty());
    // The callback is asked once even though it has no answer here; the default text then stays as
    // the message.
    EXPECT_EQ(
        host.translations,
        (std::vector<std::pair<std::string, std::string>>{{"WM_ResetAppTitle", "Reset App"}}));
}

TEST_F(Builtin, ResetMessageIsTranslated) {
    // The literal is split because a hex escape takes in every hex digit that follows it: written
    // in one piece, the c after \xbc would become part of the escape.
    host.translate_to["WM_ResetAppTitle"] =
        "App zur\xc3\xbc"
        "cksetzen";
    ASSERT_EQ(run("ResetAppSettings"), 0);
    EXPECT_STREQ(vtnh_result_message_key(), "WM_ResetAppTitle");
    EXPECT_STREQ(vtnh_result_message(),
                 "App zur\xc3\xbc"
                 "cksetzen");
    // With no settings passed there is nothing to remove, and the reset still succeeds.
    EXPECT_EQ(vtnh_out_removed_count(), 0);
}

// ---- SaveNewServer -----------------------------------------------------------

struct SaveFailCase {
    const char *label;
    std::function<void()> args;
    int status;
    const char *message;
    // True for the cases that end with -3, where the user is told to test the connection; the -2
    // cases fail with a message in the error text and no alert.
    bool alert;
};

void PrintTo(const SaveFailCase &c, std::ostream *os) { *os << c.label; }

class SaveFailure : public Builtin, public ::testing::WithParamInterface<SaveFailCase> {};

// Compares the alert as the host received it and as the summary counts it, so a callback that ran
// without being recorded in the summary, or the reverse, shows up.
TEST_P(SaveFailure, StatusMessageAndAlerts) {
    const SaveFailCase &c = GetParam();
    int rc = run("SaveNewServer", c.args);
    EXPECT_EQ(rc, c.status);
    EXPECT_STREQ(vtnh_last_error(), c.message);
    if (c.alert) {
        EXPECT_EQ(host.alerts, std::vector<std::string>{kUnableText});
        EXPECT_EQ(host.translations,
                  (std::vector<std::pair<std::string, std::string>>{{kUnableKey, kUnableText}}));
    } else {
        EXPECT_TRUE(host.alerts.empty());
        EXPECT_TRUE(host.translations.empty());
    }
    // Nothing of the result record is set on a failure.
    Summary s = summary();
    // An alert alone does not count as a result, so this stays false even in the cases that raise
    // one.
    EXPECT_FALSE(s.has_result);
    EXPECT_EQ(s.alerts.size(), c.alert ? 1u : 0u);
    EXPECT_EQ(vtnh_result_ok(), 0);
    EXPECT_EQ(vtnh_result_item(), nullptr);
    EXPECT_EQ(vtnh_result_message(), nullptr);
}

// The ID is tested before the type: with no arguments at all the message is this one, and the type
// message appears once a non-empty ID is there.
constexpr const char kNoId[] = "SaveNewServer: no ID (the connection was never tested)";
constexpr const char kNoType[] = "SaveNewServer: ID present but no RuntimeType (SPEC D3)";

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveFailure,
    ::testing::Values(
        SaveFailCase{"no_args", [] {}, -3, kNoId, true},
        SaveFailCase{"id_absent_type_set", [] { vtnh_arg_set("RuntimeType", "DEBRIDSETTINGS"); },
                     -3, kNoId, true},
        SaveFailCase{"id_empty_type_set",
                     [] {
                         // An empty ID counts as no ID, just as one without a value does, although
                         // RuntimeType is set.
                         vtnh_arg_set("ID", "");
                         vtnh_arg_set("RuntimeType", "DEBRIDSETTINGS");
                     },
                     -3, kNoId, true},
        SaveFailCase{"id_without_value", [] { vtnh_arg_set("ID", nullptr); }, -3, kNoId, true},
        SaveFailCase{"id_lower_case_key",
                     [] {
                         // Setting names are matched by exact letter case, so id does not stand in
                         // for ID. This differs from the members of a selected item, which are
                         // replaced whatever their case.
                         vtnh_arg_set("id", "7");
                         vtnh_arg_set("RuntimeType", "X");
                     },
                     -3, kNoId, true},
        SaveFailCase{"type_absent", [] { vtnh_arg_set("ID", "7"); }, -2, kNoType, false},
        SaveFailCase{"type_empty",
                     [] {
                         // The same three states are tried for the type as for the ID: absent,
                         // empty and without a value.
                         vtnh_arg_set("ID", "7");
                         vtnh_arg_set("RuntimeType", "");
                     },
                     -2, kNoType, false},
        SaveFailCase{"type_without_value",
                     [] {
                         vtnh_arg_set("ID", "7");
                         vtnh_arg_set("RuntimeType", nullptr);
                     },
                     -2, kNoType, false}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(Builtin, SaveAlertUsesTheTranslation) {
    host.translate_to[kUnableKey] = "Bitte zuerst testen.";
    EXPECT_EQ(run("SaveNewServer"), -3);
    EXPECT_EQ(host.alerts, std::vector<std::string>{"Bitte zuerst testen."});
    // The summary keeps the text that was shown, not the key or the untranslated default.
    EXPECT_EQ(summary().alerts, std::vector<std::string>{"Bitte zuerst testen."});
}

TEST_F(Builtin, SaveSucceedsWithIdAndRuntimeType) {
    int rc = run("SaveNewServer", [] {
        ASSERT_EQ(vtnh_arg_set("ID", "abc"), 0);
        ASSERT_EQ(vtnh_arg_set("RuntimeType", "MEDIASERVERSETTINGS"), 0);
    });
    ASSERT_EQ(rc, 0) << vtnh_last_error();
    EXPECT_STREQ(vtnh_last_error(), "");
    EXPECT_EQ(vtnh_result_ok(), 1);
    EXPECT_EQ(vtnh_result_dismiss(), 1);
    EXPECT_EQ(vtnh_result_go_back(), 0);
    EXPECT_EQ(vtnh_result_reload(), 0);
    EXPECT_EQ(vtnh_result_intent("close"), 0);
    EXPECT_STREQ(vtnh_result_message_key(), "VANTAROX_Code_SaveCompleted");
    EXPECT_STREQ(vtnh_result_message(), "Save completed.");
    // Compared byte for byte, so the member order and the compact form of kReloadNode matter too.
    EXPECT_STREQ(vtnh_result_item(), kReloadNode);
    EXPECT_EQ(vtnh_result_new_page(), nullptr);
    EXPECT_EQ(vtnh_result_setting_count(), 0);
    EXPECT_TRUE(host.alerts.empty());
    EXPECT_EQ(host.uuid_calls, 0);
    // The settings are left as passed.
    EXPECT_STREQ(vtnh_out_json(), "{\"ID\":\"abc\",\"RuntimeType\":\"MEDIASERVERSETTINGS\"}");
    EXPECT_EQ(vtnh_out_changed("ID"), 0);
    EXPECT_EQ(vtnh_out_changed("RuntimeType"), 0);
    // The result item is a handler node that the inventory recognises.
    ASSERT_EQ(vtnh_scan_template(vtnh_result_item()), 1);
    EXPECT_EQ(vtnh_required_refs("NetworkPageReload"), 1);
}

// ---- CancelNewServer -------------------------------------------------------

TEST_F(Builtin, CancelOnlyGoesBack) {
    // An ID is passed so the test can show that cancelling neither removes nor changes settings.
    int rc = run("CancelNewServer", [] { ASSERT_EQ(vtnh_arg_set("ID", "1"), 0); });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(vtnh_result_go_back(), 1);
    EXPECT_EQ(vtnh_result_ok(), 0);
    EXPECT_EQ(vtnh_result_dismiss(), 0);
    EXPECT_EQ(vtnh_result_reload(), 0);
    EXPECT_EQ(vtnh_result_intent("close"), 0);
    EXPECT_EQ(vtnh_result_message(), nullptr);
    EXPECT_EQ(vtnh_result_item(), nullptr);
    EXPECT_EQ(vtnh_out_count(), 1);
    EXPECT_EQ(vtnh_out_changed("ID"), 0);
    // Going back is enough to count as a result, although ok stays 0 and there is no message or
    // item.
    EXPECT_TRUE(summary().has_result);
    EXPECT_TRUE(host.alerts.empty());
}

// ---- NewServer -------------------------------------------------------------

struct NewServerCase {
    const char *label;
    const char *templ;  // nullptr: not set
    // Either -4 when the template is unset or empty, or -5 (VTNH_ERR_INVALID_ARG) when its text
    // cannot become a page.
    int status;
    const char *message;  // exact, or the prefix when prefix is set
    bool prefix;
};

void PrintTo(const NewServerCase &c, std::ostream *os) { *os << c.label; }

class NewServerFailure : public Builtin, public ::testing::WithParamInterface<NewServerCase> {};

TEST_P(NewServerFailure, StatusAndMessage) {
    const NewServerCase &c = GetParam();
    if (c.templ) {
        ASSERT_EQ(vtnh_set_context("NewServerTemplate", c.templ), 0);
    }
    EXPECT_EQ(run("NewServer"), c.status);
    if (c.prefix) {
        // Searching backwards from position 0 can match at the start alone, so a result of 0 means
        // the error begins with the message. What follows is left open, since it carries the
        // parser's own wording and, for the truncated case, the byte position.
        EXPECT_EQ(std::string(vtnh_last_error()).rfind(c.message, 0), 0u) << vtnh_last_error();
    } else {
        EXPECT_STREQ(vtnh_last_error(), c.message);
    }
    // A rejected template must leave no half-made page behind.
    EXPECT_EQ(vtnh_result_new_page(), nullptr);
    EXPECT_FALSE(summary().has_result);
    EXPECT_TRUE(host.alerts.empty());
}

constexpr const char kNoTemplate[] =
    "NewServer: context NewServerTemplate (newserver.json text) not set";

INSTANTIATE_TEST_SUITE_P(
    Cases, NewServerFailure,
    ::testing::Values(
        NewServerCase{"absent", nullptr, -4, kNoTemplate, false},
        NewServerCase{"empty", "", -4, kNoTemplate, false},
        NewServerCase{"not_json", "<page/>", -5, "new_page: invalid JSON at byte 0: ", true},
        NewServerCase{"truncated", "{\"Type\":", -5, "new_page: invalid JSON at byte ", true},
        NewServerCase{"array", "[{\"Type\":\"x\"}]", -5, "new_page: not a JSON object", false},
        NewServerCase{"string", "\"page\"", -5, "new_page: not a JSON object", false},
        // A page that is not valid UTF-8 (a Latin-1 file) cannot be written back.
        NewServerCase{"invalid_utf8", "{\"T\":\"\xc3\"}", -5, "new_page: text is not valid UTF-8",
                      false},
        NewServerCase{"latin1", "{\"Title\":\"Nouveau serveur \xe9tendu\"}", -5,
                      "new_page: text is not valid UTF-8", false}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(Builtin, NewServerStoresTheTemplateCompacted) {
    // The text starts with a byte order mark and holds a line comment and trailing commas, none of
    // which strict JSON allows. They are accepted and dropped, while 8080.50 keeps its final zero
    // because the number is carried over as written.
    ASSERT_EQ(vtnh_set_context("NewServerTemplate",
                               "\xef\xbb\xbf{ \"Title\" : \"New server\", // page\n"
                               "  \"Port\": 8080.50, \"Items\": [ {\"Type\":\"NativeHandler\", "
                               "\"DefaultValue\":\"SaveNewServer\"}, ], }"),
              0);
    ASSERT_EQ(run("NewServer"), 0) << vtnh_last_error();
    EXPECT_STREQ(
        vtnh_result_new_page(),
        "{\"Title\":\"New server\",\"Port\":8080.50,\"Items\":[{\"Type\":\"NativeHandler\","
        "\"DefaultValue\":\"SaveNewServer\"}]}");
    EXPECT_STREQ(vtnh_last_error(), "");
    // The page counts as a result, so has_result is true while ok stays 0; NewServer does not
    // report success through ok.
    EXPECT_EQ(vtnh_result_ok(), 0);
    EXPECT_TRUE(summary().has_result);
}

// ---- EnterEditMode -----------------------------------------------------------

TEST_F(Builtin, EditWithIdSucceedsWithoutAnyResult) {
    int rc = run("EnterEditMode", [] { ASSERT_EQ(vtnh_arg_set("ID", "abc"), 0); });
    ASSERT_EQ(rc, 0);
    EXPECT_STREQ(vtnh_last_error(), "");
    // Unlike the other handlers that succeed on settings, this one sets nothing in the result
    // record; status 0 is its whole answer.
    EXPECT_FALSE(summary().has_result);
    EXPECT_EQ(vtnh_result_ok(), 0);
    EXPECT_EQ(vtnh_result_message(), nullptr);
    EXPECT_TRUE(host.alerts.empty());
    EXPECT_TRUE(host.translations.empty());
}

struct EditCase {
    const char *label;
    std::function<void()> args;
};

void PrintTo(const EditCase &c, std::ostream *os) { *os << c.label; }

// The three cases differ in how the ID is missing, and must be indistinguishable in status, error
// text, alert and translation.
class EditFailure : public Builtin, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditFailure, AlertsAndFails) {
    EXPECT_EQ(run("EnterEditMode", GetParam().args), -3);
    EXPECT_STREQ(vtnh_last_error(), "EnterEditMode: no ID");
    EXPECT_EQ(host.alerts, std::vector<std::string>{kUnableText});
    // One pair in the list means the translation was asked for once, with the default text as the
    // fallback.
    EXPECT_EQ(host.translations,
              (std::vector<std::pair<std::string, std::string>>{{kUnableKey, kUnableText}}));
    Summary s = summary();
    EXPECT_FALSE(s.has_result);
    EXPECT_EQ(s.alerts, std::vector<std::string>{kUnableText});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EditFailure,
    ::testing::Values(EditCase{"absent", [] {}}, EditCase{"empty", [] { vtnh_arg_set("ID", ""); }},
                      EditCase{"without_value", [] { vtnh_arg_set("ID", nullptr); }}),
    [](const auto &info) { return std::string(info.param.label); });

// The item fillers, reset, save, cancel, new-server and edit handlers never
// reach the indicator, uuid or validation callbacks.
TEST_F(Builtin, SimpleBuiltinsUseNoOtherCallbacks) {
    ASSERT_EQ(vtnh_set_context("AppVersion", "1"), 0);
    ASSERT_EQ(vtnh_set_context("TotalUsers", "1"), 0);
    ASSERT_EQ(vtnh_set_context("NewServerTemplate", "{}"), 0);
    // The first seven names in kBuiltinNames; indexes 7 and 8 are the two Validate handlers, which
    // are left out of this check.
    for (int i = 0; i < 7; i++) {
        // The status is ignored on purpose: without an ID, SaveNewServer and EnterEditMode fail
        // with -3, and the callbacks must stay unused on those paths too.
        run(kBuiltinNames[i], [] {
            vtnh_arg_set_item("{}");
            vtnh_arg_set("RuntimeType", "X");
        });
    }
    // The records build up over the seven runs, since nothing clears them in between, so one check
    // at the end covers them together.
    EXPECT_TRUE(host.indicator.empty());
    EXPECT_EQ(host.uuid_calls, 0);
    EXPECT_EQ(host.validation_calls, 0);
}

}  // namespace
