// SPDX-License-Identifier: MIT
// The summary document of the latest run.
#include "support.hpp"

#include <string>
#include <vector>

namespace {

// Runs handlers through the library's C interface and compares the whole text of vtnh_result_json
// with an expected one, so that a missing, extra or reordered member fails a test. Doc holds the
// expected members as JSON fragments, and a test replaces those its run should affect. Runs go
// through run_handler, with a handler body and optional argument setup, or directly through
// vtnh_invoke_begin, vtnh_arg_set and vtnh_invoke. They share the library's state: there is no
// summary until vtnh_invoke has been called, and opening another invocation takes it away again.
class Summary : public Vtnh {};

// The summary with every member at its empty value, with the handler name,
// code and status given and the rest of the members replaced where asked.
struct Doc {
    // Placed between quotes by text() without escaping, so a name that needs JSON escapes has to
    // be given already escaped.
    std::string handler;
    int code = 0;
    std::string status = "OK";
    // These are ready JSON fragments: a string carries its own quotes, as in "\"Key\"", while a
    // bare null stands for a value that is not there.
    std::string has_result = "false", ok = "false", message_key = "null", message = "null";
    std::string dismiss = "false", go_back = "false", reload = "false", close = "false";
    std::string new_page = "null", item = "null", settings = "[]", log = "[]", alerts = "[]";
    std::string runtime_settings = "{}", changed = "[]", removed = "[]", error = "null";

    // Joins the fragments in the fixed order the summary uses. Nothing is parsed or sorted, so
    // even a difference in spacing counts as a mismatch.
    std::string text() const {
        return "{\"handler\":\"" + handler + "\",\"code\":" + std::to_string(code) +
               ",\"status\":\"" + status + "\",\"has_result\":" + has_result + ",\"ok\":" + ok +
               ",\"message_key\":" + message_key + ",\"message\":" + message +
               ",\"dismiss\":" + dismiss + ",\"go_back\":" + go_back + ",\"reload\":" + reload +
               ",\"close\":" + close + ",\"new_page\":" + new_page + ",\"item\":" + item +
               ",\"settings\":" + settings + ",\"log\":" + log + ",\"alerts\":" + alerts +
               ",\"runtime_settings\":" + runtime_settings + ",\"changed\":" + changed +
               ",\"removed\":" + removed + ",\"error\":" + error + "}";
    }
};

// Alert text of a SaveNewServer run without an ID, as it reads with no translate callback set.
const char kUnable[] = "Unable to save, please test the connection first.";

}  // namespace

TEST_F(Summary, NothingBeforeARun) {
    EXPECT_EQ(vtnh_result_json(), nullptr);
    ASSERT_EQ(vtnh_init(), 0);
    EXPECT_EQ(vtnh_result_json(), nullptr);
    ASSERT_EQ(vtnh_invoke_begin("NoSuchHandler"), 0);
    EXPECT_EQ(vtnh_result_json(), nullptr);
    ASSERT_EQ(vtnh_arg_set("ID", "1"), 0);
    EXPECT_EQ(vtnh_result_json(), nullptr);
    // Asking too early is not an error: the NULL answers above leave the last error empty.
    EXPECT_STREQ(vtnh_last_error(), "");
}

// A run that finds no handler still yields a full summary, with its code, its error and the
// arguments it was given.
TEST_F(Summary, AnUnregisteredRun) {
    ASSERT_EQ(vtnh_invoke_begin("NoSuchHandler"), 0);
    ASSERT_EQ(vtnh_arg_set("ID", "42"), 0);
    // A NULL value keeps its key in the map and shows as null, not as an empty string.
    ASSERT_EQ(vtnh_arg_set("Empty", nullptr), 0);
    EXPECT_EQ(vtnh_invoke(), VTNH_ERR_NOT_REGISTERED);
    Doc d;
    d.handler = "NoSuchHandler";
    d.code = -1;
    d.status = "ERR_NOT_REGISTERED";
    // Escaped twice: the message has quotes around the name, JSON escapes them, and the C++
    // literal escapes both the backslashes and the quotes.
    d.error = "\"no handler registered as \\\"NoSuchHandler\\\"\"";
    d.runtime_settings = "{\"ID\":\"42\",\"Empty\":null}";
    EXPECT_EQ(str_or(vtnh_result_json()), d.text());
    // Asking again gives the same text; the document follows the live map.
    EXPECT_EQ(str_or(vtnh_result_json()), d.text());
    // The arguments as they stood at vtnh_invoke are the base of the comparison, so a key set
    // afterwards counts as changed while ID and Empty do not.
    ASSERT_EQ(vtnh_arg_set("Later", "x"), 0);
    d.runtime_settings = "{\"ID\":\"42\",\"Empty\":null,\"Later\":\"x\"}";
    d.changed = "[\"Later\"]";
    EXPECT_EQ(str_or(vtnh_result_json()), d.text());
}

// Log entries alone do not count as a result, so has_result stays false.
TEST_F(Summary, AHandlerThatOnlyLogs) {
    int rc = run_handler("Logger", [] {
        vtnh_log_add("K1", "Text one");
        // An entry with one half missing takes the other for both: a NULL key becomes the display
        // text, and a NULL text becomes the key.
        vtnh_log_add(nullptr, "Only display");
        vtnh_log_add("KeyOnly", nullptr);
        return 0;
    });
    ASSERT_EQ(rc, 0);
    Doc d;
    d.handler = "Logger";
    d.log =
        "[{\"key\":\"K1\",\"text\":\"Text one\"},{\"key\":\"Only display\",\"text\":\"Only "
        "display\"},{\"key\":\"KeyOnly\",\"text\":\"KeyOnly\"}]";
    EXPECT_EQ(str_or(vtnh_result_json()), d.text());
}

TEST_F(Summary, AHandlerThatOnlyClearsTheMessage) {
    // Two NULLs are accepted, as the return code of 0 shows, but has_result stays false and both
    // message members stay null.
    int rc = run_handler("Clearer", [] { return vtnh_result_set_message(nullptr, nullptr); });
    ASSERT_EQ(rc, 0);
    Doc d;
    d.handler = "Clearer";
    EXPECT_EQ(str_or(vtnh_result_json()), d.text());
}

TEST_F(Summary, TheResetHandlerOnThreeArguments) {
    ASSERT_EQ(vtnh_invoke_begin("ResetAppSettings"), 0);
    ASSERT_EQ(vtnh_arg_set("Zeta", "1"), 0);
    ASSERT_EQ(vtnh_arg_set("Alpha", nullptr), 0);
    ASSERT_EQ(vtnh_arg_set("Mid", "3"), 0);
    ASSERT_EQ(vtnh_invoke(), 0);
    Doc d;
    d.handler = "ResetAppSettings";
    d.has_result = "true";
    d.ok = "true";
    d.message_key = "\"WM_ResetAppTitle\"";
    d.message = "\"Reset App\"";
    d.reload = "true";
    // Listed in the order the arguments were set, not by name. Alpha is included although its
    // value was NULL, because the key itself was in the map.
    d.removed = "[\"Zeta\",\"Alpha\",\"Mid\"]";
    EXPECT_EQ(str_or(vtnh_result_json()), d.text());
}

TEST_F(Summary, SaveNewServerWithAndWithoutId) {
    ASSERT_EQ(vtnh_invoke_begin("SaveNewServer"), 0);
    ASSERT_EQ(vtnh_arg_set("RuntimeType", "X"), 0);
    EXPECT_EQ(vtnh_invoke(), VTNH_ERR_HANDLER_FAILED);
    Doc d;
    d.handler = "SaveNewServer";
    d.code = -3;
    d.status = "ERR_HANDLER_FAILED";
    // The handler's own message is kept here; the general text with the handler name and status
    // appears when a handler fails without setting one, as in CodeAndStatusOfTheRun.
    d.error = "\"SaveNewServer: no ID (the connection was never tested)\"";
    // An alert is not a result either: has_result stays false while the text is listed here.
    d.alerts = std::string("[\"") + kUnable + "\"]";
    d.runtime_settings = "{\"RuntimeType\":\"X\"}";
    EXPECT_EQ(str_or(vtnh_result_json()), d.text());

    ASSERT_EQ(vtnh_invoke_begin("SaveNewServer"), 0);
    ASSERT_EQ(vtnh_arg_set("ID", "7"), 0);
    ASSERT_EQ(vtnh_arg_set("RuntimeType", "X"), 0);
    EXPECT_EQ(vtnh_invoke(), 0);
    // A fresh Doc, so its empty alerts and null error also check that nothing of the failed run is
    // carried over.
    Doc ok;
    ok.handler = "SaveNewServer";
    ok.has_result = "true";
    ok.ok = "true";
    ok.message_key = "\"VANTAROX_Code_SaveCompleted\"";
    ok.message = "\"Save completed.\"";
    ok.dismiss = "true";
    ok.item = "{\"Type\":\"NativeHandler\",\"DefaultValue\":\"NetworkPageReload\"}";
    ok.runtime_settings = "{\"ID\":\"7\",\"RuntimeType\":\"X\"}";
    EXPECT_EQ(str_or(vtnh_result_json()), ok.text());
}

// The stored texts appear compact, and every number exactly as stored: big
// integers, numbers beyond a double, trailing zeros and exponents keep their
// digits.
TEST_F(Summary, StoredJsonKeepsEveryNumber) {
    int rc = run_handler("Full", [] {
        vtnh_result_set_ok(1);
        vtnh_result_set_intent("go_back", 1);
        vtnh_result_set_intent("close", 1);
        vtnh_result_set_message("Key",
                                "Gr\xC3\xB6\xC3\x9F"
                                "e \"x\"/y");
        vtnh_result_set_new_page("{ \"n\" : 1.50, /* c */ \"s\":\"\\/\" }");
        vtnh_result_set_item("{\"u\":18446744073709551617,\"i\":-9223372036854775809}");
        vtnh_result_add_setting("{\"a\":1.50}");
        vtnh_result_add_setting("{\"b\":-0,\"e\":2E+3}");
        vtnh_result_add_setting("{\"c\":1e400}");
        vtnh_result_add_setting("{\"d\":[1,{},\"\"],\"d\":true}");
        return 0;
    });
    ASSERT_EQ(rc, 0);
    Doc d;
    d.handler = "Full";
    d.has_result = "true";
    d.ok = "true";
    d.go_back = "true";
    d.close = "true";
    d.message_key = "\"Key\"";
    d.message =
        "\"Gr\xC3\xB6\xC3\x9F"
        "e \\\"x\\\"/y\"";
    d.new_page = "{\"n\":1.50,\"s\":\"/\"}";
    d.item = "{\"u\":18446744073709551617,\"i\":-9223372036854775809}";
    d.settings =
        "[{\"a\":1.50},{\"b\":-0,\"e\":2E+3},{\"c\":1e400},{\"d\":[1,{},\"\"],\"d\":true}]";
    EXPECT_EQ(str_or(vtnh_result_json()), d.text());
    // The getters give the same stored texts.
    EXPECT_STREQ(vtnh_result_new_page(), "{\"n\":1.50,\"s\":\"/\"}");
    EXPECT_EQ(str_or(vtnh_result_item()), d.item);
    EXPECT_STREQ(vtnh_result_setting(2), "{\"c\":1e400}");
}

// Keys are reported by their position in the map, which is set when a key first enters it; the
// order of the writes does not matter.
TEST_F(Summary, ChangedAndRemovedFollowMapOrder) {
    int rc = run_handler(
        "Connect",
        [] {
            vtnh_set("RuntimeType", "DEBRID");
            vtnh_set("ID", "2");
            return 0;
        },
        [] {
            vtnh_arg_set("ID", "1");
            vtnh_arg_set("Name", "n");
        });
    ASSERT_EQ(rc, 0);
    Doc d;
    d.handler = "Connect";
    d.runtime_settings = "{\"ID\":\"2\",\"Name\":\"n\",\"RuntimeType\":\"DEBRID\"}";
    // RuntimeType was written first but is new, so it sits behind ID and Name. Name was not
    // touched and is left out.
    d.changed = "[\"ID\",\"RuntimeType\"]";
    EXPECT_EQ(str_or(vtnh_result_json()), d.text());

    rc = run_handler(
        "Connect",
        [] {
            vtnh_set("X", "x");
            vtnh_set("ID", "changed");
            // Setting a key to NULL keeps it in the map, so B is reported as changed and not as
            // removed.
            vtnh_set("B", nullptr);
            // Writing the value a key already has is no change, so A is missing from the list.
            vtnh_set("A", "a");
            return 0;
        },
        [] {
            vtnh_arg_set("A", "a");
            vtnh_arg_set("B", "b");
            vtnh_arg_set("ID", "1");
            vtnh_arg_set("N", nullptr);
        });
    ASSERT_EQ(rc, 0);
    d.runtime_settings = "{\"A\":\"a\",\"B\":null,\"ID\":\"changed\",\"N\":null,\"X\":\"x\"}";
    // The writes came as X, ID, B, A; the map holds A, B, ID, N and then the new X, which leaves
    // B, ID, X.
    d.changed = "[\"B\",\"ID\",\"X\"]";
    EXPECT_EQ(str_or(vtnh_result_json()), d.text());
}

TEST_F(Summary, CodeAndStatusOfTheRun) {
    struct Row {
        int returned;
        int code;
        const char *status;
        const char *error;  // the member as JSON
    };
    static const Row rows[] = {
        {0, 0, "OK", "null"},
        {VTNH_ERR_BAD_ARGS, -2, "ERR_BAD_ARGS", "\"handler \\\"Status\\\": ERR_BAD_ARGS\""},
        {VTNH_ERR_HANDLER_FAILED, -3, "ERR_HANDLER_FAILED",
         "\"handler \\\"Status\\\": ERR_HANDLER_FAILED\""},
        {VTNH_ERR_NO_CALLBACK, -4, "ERR_NO_CALLBACK",
         "\"handler \\\"Status\\\": ERR_NO_CALLBACK\""},
        {VTNH_ERR_INVALID_ARG, -5, "ERR_INVALID_ARG",
         "\"handler \\\"Status\\\": ERR_INVALID_ARG\""},
        {VTNH_ERR_OOM, -6, "ERR_OOM", "\"handler \\\"Status\\\": ERR_OOM\""},
        {-1, -1, "ERR_NOT_REGISTERED", "\"handler \\\"Status\\\": ERR_NOT_REGISTERED\""},
        {42, -3, "ERR_HANDLER_FAILED", "\"handler \\\"Status\\\" returned 42 (not a VTNH code)\""},
        {-7, -3, "ERR_HANDLER_FAILED", "\"handler \\\"Status\\\" returned -7 (not a VTNH code)\""},
    };
    static const Row *row;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.returned);
        row = &r;
        EXPECT_EQ(run_handler("Status", [] { return row->returned; }), r.code);
        Doc d;
        d.handler = "Status";
        d.code = r.code;
        d.status = r.status;
        d.error = r.error;
        EXPECT_EQ(str_or(vtnh_result_json()), d.text());
    }
}

TEST_F(Summary, TwoCallsGiveEqualTexts) {
    int rc = run_handler("Twice", [] {
        vtnh_log_add("k", "t");
        return vtnh_result_add_setting("{\"a\":1}");
    });
    ASSERT_EQ(rc, 0);
    const char *first = vtnh_result_json();
    ASSERT_NE(first, nullptr);
    // Copied before the second call, so the comparison does not depend on the first pointer
    // staying valid.
    std::string copy = first;
    const char *second = vtnh_result_json();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(copy, second);
}

TEST_F(Summary, ANewInvocationLeavesTheLastTextReadable) {
    ASSERT_EQ(vtnh_invoke_begin("NoSuchHandler"), 0);
    EXPECT_EQ(vtnh_invoke(), VTNH_ERR_NOT_REGISTERED);
    const char *text = vtnh_result_json();
    ASSERT_NE(text, nullptr);
    std::string copy = text;
    ASSERT_EQ(vtnh_invoke_begin("Other"), 0);
    // The new invocation has no summary yet, but the pointer fetched before it must still be
    // readable.
    EXPECT_EQ(vtnh_result_json(), nullptr);
    EXPECT_EQ(copy, text);  // still the library's text, not freed
}

// A text that is not valid UTF-8 no longer costs the summary: each invalid
// sequence of a string member or element is written as U+FFFD and the rest
// of the document is whole. The getters keep the bytes as stored.
TEST_F(Summary, AStringThatIsNotUtf8IsWrittenWithReplacements) {
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    struct Row {
        const char *what;
        // A plain function pointer, so the bodies in the table can only be lambdas without
        // captures.
        int (*body)();
        Doc want;
    };
    // Builds a row's expected document in place. The handler name must match the one the loop
    // below registers.
    auto doc = [](auto edit) {
        Doc d;
        d.handler = "Bad";
        edit(d);
        return d;
    };
    const Row rows[] = {
        {"Latin-1 log text, then dismiss",
         [] {
             vtnh_log_add("k", "caf\xE9");
             return vtnh_result_set_intent("dismiss", 1);
         },
         doc([&](Doc &d) {
             // \xE9 announces a character of three bytes, but the text ends there, so the lone
             // byte gives one replacement.
             d.log = "[{\"key\":\"k\",\"text\":\"caf" + r + "\"}]";
             d.has_result = d.dismiss = "true";
         })},
        {"log key", [] { return vtnh_log_add("\xC3\x28", "t"); },
         doc([&](Doc &d) { d.log = "[{\"key\":\"" + r + "(\",\"text\":\"t\"}]"; })},
        {"message", [] { return vtnh_result_set_message("k", "\xE2\x82"); }, doc([&](Doc &d) {
             d.has_result = "true";
             d.message_key = "\"k\"";
             // \xE2\x82 is the beginning of a three-byte character cut short. The two bytes form
             // one invalid sequence and give a single replacement.
             d.message = "\"" + r + "\"";
         })},
        {"message key", [] { return vtnh_result_set_message("\xED\xA0\x80", "t"); },
         doc([&](Doc &d) {
             d.has_result = "true";
             // These bytes would encode a surrogate, which UTF-8 forbids. \xED cannot be followed
             // by \xA0, so no two of them belong together and each gets its own replacement, three
             // in all.
             d.message_key = "\"" + r + r + r + "\"";
             d.message = "\"t\"";
         })},
        {"key and value of out",
         [] {
             vtnh_set("ok", "1");
             return vtnh_set("\xF5", "v\xFF");
         },
         doc([&](Doc &d) {
             // Neither \xF5 nor \xFF can occur in UTF-8, so each is replaced by itself and the v
             // before \xFF stays.
             d.runtime_settings = "{\"ok\":\"1\",\"" + r + "\":\"v" + r + "\"}";
             d.changed = "[\"ok\",\"" + r + "\"]";
         })},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(run_handler("Bad", row.body), 0);
        EXPECT_EQ(str_or(vtnh_result_json()), row.want.text());
    }
    // Reads the map left by the last row of the table, where the invalid key was set second. A row
    // added after that one would break these two checks.
    EXPECT_STREQ(vtnh_out_key(1), "\xF5");
    EXPECT_STREQ(vtnh_out_value("\xF5"), "v\xFF");

    // The handler name.
    ASSERT_EQ(vtnh_invoke_begin("Bad\xFF"), 0);
    EXPECT_EQ(vtnh_invoke(), VTNH_ERR_NOT_REGISTERED);
    Doc name;
    name.handler = "Bad" + r;
    name.code = -1;
    name.status = "ERR_NOT_REGISTERED";
    // The name is repeated in the error text, so the replacement shows up in both members.
    name.error = "\"no handler registered as \\\"Bad" + r + "\\\"\"";
    EXPECT_EQ(str_or(vtnh_result_json()), name.text());

    // An alert text and the message, through a translate callback that
    // answers in Latin-1.
    ASSERT_EQ(vtnh_set_translate_cb(
                  [](const char *, const char *, void *) -> const char * { return "R\xE9glages"; },
                  nullptr),
              0);
    // No ID is given, so the handler fails and raises an alert, whose text comes from the
    // callback. The callback stays set for the ResetAppSettings run below as well.
    ASSERT_EQ(vtnh_invoke_begin("EnterEditMode"), 0);
    EXPECT_EQ(vtnh_invoke(), VTNH_ERR_HANDLER_FAILED);
    Doc alert;
    alert.handler = "EnterEditMode";
    alert.code = -3;
    alert.status = "ERR_HANDLER_FAILED";
    alert.alerts = "[\"R" + r + "glages\"]";
    // The error text does not go through the callback, unlike the alert.
    alert.error = "\"EnterEditMode: no ID\"";
    EXPECT_EQ(str_or(vtnh_result_json()), alert.text());

    // ResetAppSettings with that translation, and a key that only the
    // snapshot still holds.
    ASSERT_EQ(vtnh_invoke_begin("ResetAppSettings"), 0);
    ASSERT_EQ(vtnh_arg_set("\xFF", "v"), 0);
    ASSERT_EQ(vtnh_invoke(), 0);
    EXPECT_EQ(vtnh_out_removed_count(), 1);
    Doc reset;
    reset.handler = "ResetAppSettings";
    reset.has_result = reset.ok = reset.reload = "true";
    reset.message_key = "\"WM_ResetAppTitle\"";
    reset.message = "\"R" + r + "glages\"";
    reset.removed = "[\"" + r + "\"]";
    EXPECT_EQ(str_or(vtnh_result_json()), reset.text());
    // The stored message still has its single byte \xE9; the replacement exists only in the
    // summary text.
    EXPECT_STREQ(vtnh_result_message(), "R\xE9glages");
}
