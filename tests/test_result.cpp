// SPDX-License-Identifier: MIT
// The result record: setters for a running handler, getters after the run.
#include "../src/base/read_flags.hpp"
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

// Exercises the result record from both ends: setters called inside a handler started through
// run_handler, getters called once the run is over. The handlers are lambdas without captures, so
// a test passes data in and out through static or file-level variables set just before the run.
// Whether a run produced a result at all is read from the summary by has_result. A handler that
// deliberately provokes a setter error still returns 0, which lets the run succeed and leaves the
// getters open for inspection. The record is emptied at the start of a run, so table-driven tests
// can loop without cleaning up.
class Result : public Vtnh {
protected:
    // Supplies the translate callback for the message tests and remembers the calls made to it.
    // GoogleTest builds a new fixture object for each test, so the recorded translations of one
    // test do not leak into the next.
    RecordingHost host;
};

// "has_result" of the summary, the only place result_touched shows.
bool has_result() { return summary_flag("has_result"); }

// The reader's own message for a text it refuses, as the intake reports it.
std::string intake_message(const char *label, const char *text) {
    yyjson_read_err err{};
    // The expected position and wording come from yyjson itself, so these have to be the flags the
    // setters read with. Under stricter flags the reader could stop earlier, for example at a
    // comment or a trailing comma, and the two messages would differ.
    yyjson_read_flag flags = vtnh_impl::kHostReadFlags;
    // The cast is needed because yyjson_read_opts takes a mutable pointer; yyjson writes into the
    // text only when in-situ reading is among the flags.
    yyjson_doc *doc =
        yyjson_read_opts(const_cast<char *>(text), strlen(text), flags, nullptr, &err);
    EXPECT_EQ(doc, nullptr) << text;
    // Freeing NULL does nothing in yyjson, so this matters only when the expectation above failed
    // and a document did come back.
    yyjson_doc_free(doc);
    // With label "item" and an empty text this yields "item: invalid JSON at byte 0: input length
    // is 0".
    return std::string(label) + ": invalid JSON at byte " + std::to_string(err.pos) + ": " +
           (err.msg ? err.msg : "?");
}

// Every getter is closed: 0, NULL, or -5 for an unknown intent name.
void expect_getters_closed() {
    EXPECT_EQ(vtnh_result_ok(), 0);
    EXPECT_EQ(vtnh_result_dismiss(), 0);
    EXPECT_EQ(vtnh_result_go_back(), 0);
    EXPECT_EQ(vtnh_result_reload(), 0);
    // A known name answers 0 while the getters are closed, exactly as it does for an intent that
    // was not set. Only an unknown name is told apart by its error code, so the name is checked
    // whatever the state.
    for (const char *name : {"ok", "dismiss", "go_back", "reload", "close"})
        EXPECT_EQ(vtnh_result_intent(name), 0) << name;
    EXPECT_EQ(vtnh_result_intent("bogus"), VTNH_ERR_INVALID_ARG);
    EXPECT_EQ(vtnh_result_message(), nullptr);
    EXPECT_EQ(vtnh_result_message_key(), nullptr);
    EXPECT_EQ(vtnh_result_new_page(), nullptr);
    EXPECT_EQ(vtnh_result_item(), nullptr);
    EXPECT_EQ(vtnh_result_setting_count(), 0);
    EXPECT_EQ(vtnh_result_setting(0), nullptr);
    // The log getters share the gate of the result getters, which is why they are checked here
    // too.
    EXPECT_EQ(vtnh_log_count(), 0);
    EXPECT_EQ(vtnh_log_key(0), nullptr);
    EXPECT_EQ(vtnh_log_text(0), nullptr);
}

// Fills every field of the record.
int fill_record() {
    // Must run inside a handler, since the setters refuse anywhere else. Their return codes are
    // ignored here: a setter that failed shows up later, when the caller reads the field back. The
    // final 0 lets a handler return this call directly as its own status.
    vtnh_result_set_ok(1);
    for (const char *name : {"dismiss", "go_back", "reload", "close"})
        vtnh_result_set_intent(name, 1);
    vtnh_result_set_message("Key", "Text");
    vtnh_result_set_new_page("{\"p\":1}");
    vtnh_result_set_item("{\"i\":1}");
    vtnh_result_add_setting("{\"s\":1}");
    vtnh_log_add("L", "Line");
    return 0;
}

}  // namespace

// ---- guards -------------------------------------------------------------------------

TEST_F(Result, EverySetterRefusesOutsideAHandler) {
    // Several arguments are bad in themselves: "bogus", a null page, an array as a setting. Inside
    // a handler each would get its own message, so seeing "outside a handler" instead proves that
    // the guard runs before the arguments are looked at. The name in the first column doubles as
    // the start of the expected message.
    const std::vector<std::pair<const char *, std::function<int()>>> setters = {
        {"vtnh_result_set_ok", [] { return vtnh_result_set_ok(1); }},
        {"vtnh_result_set_message", [] { return vtnh_result_set_message("K", "T"); }},
        {"vtnh_result_set_intent", [] { return vtnh_result_set_intent("bogus", 1); }},
        {"vtnh_result_set_new_page", [] { return vtnh_result_set_new_page(nullptr); }},
        {"vtnh_result_set_item", [] { return vtnh_result_set_item("{}"); }},
        {"vtnh_result_add_setting", [] { return vtnh_result_add_setting("[]"); }},
    };
    auto check_all = [&](const char *state) {
        SCOPED_TRACE(state);
        for (const auto &[op, call] : setters) {
            SCOPED_TRACE(op);
            EXPECT_EQ(call(), VTNH_ERR_INVALID_ARG);
            EXPECT_EQ(std::string(vtnh_last_error()), std::string(op) + " outside a handler");
        }
    };
    check_all("library shut down");
    // Beginning an invocation succeeds even for a name nobody registered; the missing handler is
    // reported only by vtnh_invoke. That gives a state in which an invocation exists but no
    // handler is running.
    ASSERT_EQ(vtnh_invoke_begin("Unregistered"), 0);
    check_all("before the run");
    EXPECT_EQ(vtnh_invoke(), VTNH_ERR_NOT_REGISTERED);
    check_all("after the run");
    // The record stayed empty.
    expect_getters_closed();
    EXPECT_FALSE(has_result());
}

// ---- ok and intents -------------------------------------------------------------------

TEST_F(Result, OkTakesAnyNonZeroAsOne) {
    // The value is normalised when stored or read: 7 goes in and 1 comes out, through both the
    // dedicated getter and the intent named "ok".
    int rc = run_handler("Ok", [] { return vtnh_result_set_ok(7); });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(vtnh_result_ok(), 1);
    EXPECT_EQ(vtnh_result_intent("ok"), 1);
    // Within one run the last call wins, so 1 followed by 0 reads back as 0.
    rc = run_handler("Ok", [] {
        vtnh_result_set_ok(1);
        return vtnh_result_set_ok(0);
    });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(vtnh_result_ok(), 0);
    EXPECT_TRUE(has_result());  // clearing the flag still counts as a result
}

TEST_F(Result, EachIntentNameSetsItsOwnField) {
    struct Row {
        const char *name;
        int ok, dismiss, go_back, reload;  // dedicated getters
    };
    // "close" has no getter of its own, so its four columns are 0 and only vtnh_result_intent can
    // show that it was set.
    static const Row rows[] = {
        {"ok", 1, 0, 0, 0},     {"dismiss", 0, 1, 0, 0}, {"go_back", 0, 0, 1, 0},
        {"reload", 0, 0, 0, 1}, {"close", 0, 0, 0, 0},
    };
    // Static because the handler captures nothing; it reads the current row through this pointer,
    // which therefore has to be set before run_handler is called.
    static const Row *row;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        row = &r;
        // The value -3 shows that a negative number switches an intent on as well; it reads back
        // as 1.
        int rc = run_handler("Intent", [] { return vtnh_result_set_intent(row->name, -3); });
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(vtnh_result_ok(), r.ok);
        EXPECT_EQ(vtnh_result_dismiss(), r.dismiss);
        EXPECT_EQ(vtnh_result_go_back(), r.go_back);
        EXPECT_EQ(vtnh_result_reload(), r.reload);
        // Rows are compared by address, so exactly one of the five names may read 1. As the runs
        // follow each other without a reset, this also shows that the intent of the previous run
        // has been dropped.
        for (const Row &other : rows)
            EXPECT_EQ(vtnh_result_intent(other.name), &other == row ? 1 : 0) << other.name;
    }
    // Switching an intent off again.
    int rc = run_handler("Intent", [] {
        vtnh_result_set_intent("close", 1);
        return vtnh_result_set_intent("close", 0);
    });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(vtnh_result_intent("close"), 0);
}

TEST_F(Result, UnknownIntentNamesAreRefused) {
    // Near misses on purpose: other letter case, an empty name, a trailing space, a missing
    // underscore and NULL. Names are matched exactly, with no trimming or case folding.
    static const char *const names[] = {"Reload", "RELOAD", "", "close ", "goBack", nullptr};
    static const char *name;
    for (const char *n : names) {
        SCOPED_TRACE(str_or(n));
        name = n;
        std::string shown = n ? n : "(null)";
        int rc = run_handler("Intent", [] {
            // The setter's message lists the valid names after the refused one, whereas the
            // getter's message, checked after the run, stops at the name. A null name is shown as
            // (null) in both.
            int r = vtnh_result_set_intent(name, 1);
            EXPECT_EQ(r, VTNH_ERR_INVALID_ARG);
            std::string expected = std::string("unknown intent \"") + (name ? name : "(null)") +
                                   "\" (ok dismiss go_back reload close)";
            EXPECT_EQ(std::string(vtnh_last_error()), expected);
            return 0;
        });
        ASSERT_EQ(rc, 0);
        EXPECT_FALSE(has_result());
        EXPECT_EQ(vtnh_result_intent(n), VTNH_ERR_INVALID_ARG);
        EXPECT_EQ(std::string(vtnh_last_error()), "unknown intent \"" + shown + "\"");
    }
}

TEST_F(Result, IntentGetterRefusesUnknownNamesInEveryState) {
    // Nothing has initialised the library yet, and still the wrong letter case is reported as an
    // unknown name, while the correct "close" a few lines further on gives a plain 0.
    EXPECT_EQ(vtnh_result_intent("Close"), VTNH_ERR_INVALID_ARG);
    EXPECT_STREQ(vtnh_last_error(), "unknown intent \"Close\"");
    EXPECT_EQ(vtnh_result_intent(nullptr), VTNH_ERR_INVALID_ARG);
    EXPECT_STREQ(vtnh_last_error(), "unknown intent \"(null)\"");
    EXPECT_EQ(vtnh_result_intent("close"), 0);
    ASSERT_EQ(vtnh_invoke_begin("Anything"), 0);
    EXPECT_EQ(vtnh_result_intent("x"), VTNH_ERR_INVALID_ARG);
    EXPECT_STREQ(vtnh_last_error(), "unknown intent \"x\"");
}

// ---- message ---------------------------------------------------------------------------

TEST_F(Result, MessageKeyAndTextFollowTheTranslationRule) {
    // The columns are key, display text, whether a callback is installed, its answer, the key and
    // display it must receive, then the stored key and text. A missing key reaches the callback as
    // "" and is stored as the display text; a missing display text is replaced by the key. A null
    // answer falls back to the display text. In the last row an empty display text is kept as it
    // is, since only NULL counts as missing.
    static const TranslationCase rows[] = {
        {"WM_ResetAppTitle", "Reset App", false, nullptr, nullptr, nullptr, "WM_ResetAppTitle",
         "Reset App"},
        {"WM_ResetAppTitle", nullptr, false, nullptr, nullptr, nullptr, "WM_ResetAppTitle",
         "WM_ResetAppTitle"},
        {nullptr, "Reset App", false, nullptr, nullptr, nullptr, "Reset App", "Reset App"},
        {nullptr, "Reset App", true, "Zurücksetzen", "", "Reset App", "Reset App", "Zurücksetzen"},
        {"WM_ResetAppTitle", "Reset App", true, nullptr, "WM_ResetAppTitle", "Reset App",
         "WM_ResetAppTitle", "Reset App"},
        {"WM_ResetAppTitle", nullptr, true, "Neu", "WM_ResetAppTitle", "WM_ResetAppTitle",
         "WM_ResetAppTitle", "Neu"},
        {"K", "", false, nullptr, nullptr, nullptr, "K", ""},
    };
    static const TranslationCase *row;
    for (const TranslationCase &r : rows) {
        SCOPED_TRACE(std::string("key=") + str_or(r.key) + " display=" + str_or(r.display) +
                     (r.callback ? " with callback" : ""));
        row = &r;
        host.use_translator(r.callback, r.answer);
        int rc =
            run_handler("Message", [] { return vtnh_result_set_message(row->key, row->display); });
        ASSERT_EQ(rc, 0);
        host.expect_one_translation(r.cb_key, r.cb_display);
        EXPECT_STREQ(vtnh_result_message_key(), r.stored_key);
        EXPECT_STREQ(vtnh_result_message(), r.stored_text);
        EXPECT_TRUE(has_result());
    }
}

TEST_F(Result, MessageCopiesTheCallbacksText) {
    // The callback returns this same buffer each time. The handler overwrites it right after the
    // setter returns, so a setter that kept the pointer instead of a copy would later read
    // "overwritten". Both words fit: the longer one needs 12 of the 16 bytes.
    static char answer[16];
    ASSERT_EQ(
        vtnh_set_translate_cb(
            [](const char *, const char *, void *) -> const char * { return answer; }, nullptr),
        0);
    int rc = run_handler("Message", [] {
        strcpy(answer, "first");
        int r = vtnh_result_set_message("K", "D");
        strcpy(answer, "overwritten");
        return r;
    });
    ASSERT_EQ(rc, 0);
    EXPECT_STREQ(vtnh_result_message(), "first");
}

TEST_F(Result, ClearingTheMessageIsNotAResult) {
    host.install_translate();
    int rc = run_handler("Message", [] {
        EXPECT_EQ(vtnh_result_set_message("K", "T"), 0);
        return vtnh_result_set_message(nullptr, nullptr);
    });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(host.translations.size(), 1u);  // clearing does not translate
    EXPECT_EQ(vtnh_result_message(), nullptr);
    EXPECT_EQ(vtnh_result_message_key(), nullptr);
    // The first call did touch the record.
    EXPECT_TRUE(has_result());

    // A new run starts with the touched flag cleared, so this run shows the clearing call by
    // itself: it succeeds but does not set the flag. In the run above the flag came from the first
    // call and clearing did not take it back.
    rc = run_handler("Message", [] { return vtnh_result_set_message(nullptr, nullptr); });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(vtnh_result_message(), nullptr);
    EXPECT_FALSE(has_result());
}

// ---- JSON setters --------------------------------------------------------------------

namespace {

// The three JSON setters with their labels and getters.
struct JsonSetter {
    // The label is the prefix the setter puts before its error messages, such as "item: not a JSON
    // object".
    const char *label;
    int (*set)(const char *);
    const char *(*get)();
};
// Adapts the indexed getter to the signature without arguments used in the table. Index 0 is
// enough because the settings list is empty at the start of a run.
const char *first_setting() { return vtnh_result_setting(0); }
const JsonSetter kJsonSetters[] = {
    {"new_page", vtnh_result_set_new_page, vtnh_result_new_page},
    {"item", vtnh_result_set_item, vtnh_result_item},
    {"setting", vtnh_result_add_setting, first_setting},
};

// These four variables link run_setter with its handler, which cannot capture: the setter and text
// go in, the status and error come out. g_json is a borrowed pointer, so the text must stay alive
// until the run has ended.
const JsonSetter *g_setter;
const char *g_json;
int g_rc;
std::string g_err_seen;

// Runs one JSON setter with g_json; keeps its status and last error.
int run_setter(const JsonSetter &s, const char *json) {
    // The return value is the status of the run, not of the setter; the latter is in g_rc. The
    // handler returns 0 even if the setter failed, so callers can assert on the run and then
    // examine the failure. The error text is copied inside the handler, before anything later in
    // the run can replace it.
    g_setter = &s;
    g_json = json;
    return run_handler("Json", [] {
        g_rc = g_setter->set(g_json);
        g_err_seen = vtnh_last_error();
        return 0;
    });
}

}  // namespace

TEST_F(Result, JsonSettersStoreTheCompactForm) {
    struct Row {
        const char *what;
        const char *in;
        const char *out;
    };
    static const Row rows[] = {
        {"whitespace", " { \"a\" : 1 ,\n \"b\" : [ true , null ] } ",
         "{\"a\":1,\"b\":[true,null]}"},
        {"comments and trailing commas", "{/* c */\"a\":[1,2,],// line\n\"b\":{},}",
         "{\"a\":[1,2],\"b\":{}}"},
        {"byte-order mark", "\xEF\xBB\xBF{\"a\":\"x\"}", "{\"a\":\"x\"}"},
        {"number text kept", "{\"a\":1.50,\"b\":-0,\"c\":1E+2,\"d\":12345678901234567890123}",
         "{\"a\":1.50,\"b\":-0,\"c\":1E+2,\"d\":12345678901234567890123}"},
        {"repeated names kept in order", "{\"b\":1,\"a\":2,\"b\":3}", "{\"b\":1,\"a\":2,\"b\":3}"},
        {"escapes decoded, slash not escaped", "{\"s\":\"\\u00e9\\/\\\"\\\\\\t\\u0001\"}",
         "{\"s\":\"\xC3\xA9/\\\"\\\\\\t\\u0001\"}"},
        {"empty object", "{}", "{}"},
    };
    for (const JsonSetter &s : kJsonSetters) {
        for (const Row &r : rows) {
            SCOPED_TRACE(std::string(s.label) + ": " + r.what);
            ASSERT_EQ(run_setter(s, r.in), 0);
            EXPECT_EQ(g_rc, 0) << g_err_seen;
            EXPECT_STREQ(s.get(), r.out);
            EXPECT_TRUE(has_result());
        }
    }
}

TEST_F(Result, JsonSettersRefuseWhatIsNotAnObject) {
    struct Row {
        // Each row names a function that builds its message, because the text depends on the
        // setter's label and, for unreadable input, on the position the reader reports.
        const char *in;
        int rc;
        std::string (*message)(const char *label, const char *in);
    };
    auto not_object = [](const char *label, const char *) {
        return std::string(label) + ": not a JSON object";
    };
    auto unreadable = [](const char *label, const char *in) { return intake_message(label, in); };
    auto null_text = [](const char *label, const char *) { return std::string(label) + ": NULL"; };
    auto nonfinite = [](const char *label, const char *) {
        return std::string(label) + ": NaN and Infinity are not JSON";
    };
    // There are four kinds of refusal: valid JSON of another type, NULL, text the reader rejects,
    // and NaN, which the lenient reader accepts but the setter does not store.
    const Row rows[] = {
        {"[1,2]", VTNH_ERR_INVALID_ARG, not_object},
        {"\"text\"", VTNH_ERR_INVALID_ARG, not_object},
        {"null", VTNH_ERR_INVALID_ARG, not_object},
        {"12", VTNH_ERR_INVALID_ARG, not_object},
        {nullptr, VTNH_ERR_INVALID_ARG, null_text},
        {"", VTNH_ERR_INVALID_ARG, unreadable},
        {"{\"a\":", VTNH_ERR_INVALID_ARG, unreadable},
        {"{\"a\":1} x", VTNH_ERR_INVALID_ARG, unreadable},
        {"nope", VTNH_ERR_INVALID_ARG, unreadable},
        {"{\"Value\":NaN}", VTNH_ERR_INVALID_ARG, nonfinite},
    };
    for (const JsonSetter &s : kJsonSetters) {
        for (const Row &r : rows) {
            SCOPED_TRACE(std::string(s.label) + ": " + str_or(r.in));
            ASSERT_EQ(run_setter(s, r.in), 0);
            EXPECT_EQ(g_rc, r.rc);
            EXPECT_EQ(g_err_seen, r.message(s.label, r.in));
            // The run itself succeeded, so the getters are open and NULL here means that nothing
            // was stored.
            EXPECT_EQ(s.get(), nullptr);
            EXPECT_EQ(vtnh_result_setting_count(), 0);
            EXPECT_FALSE(has_result());
        }
    }
}

// A text that is not valid UTF-8, in a value or a member name, is refused as
// such: -5 with a message naming the setter, never "out of memory".
TEST_F(Result, JsonSettersRefuseInvalidUtf8AsInvalid) {
    for (const JsonSetter &s : kJsonSetters) {
        // The bytes break UTF-8 in different ways: FF and FE occur in no sequence, C3 needs a
        // continuation byte but is followed by 28, E9 opens a three-byte sequence that the quote
        // cuts short, and ED A0 80 encodes a surrogate.
        for (const char *text : {"{\"a\":\"\xFF\xFE\"}", "{\"\xC3\x28\":1}",
                                 "{\"Title\":\"caf\xE9\"}", "{\"a\":[{\"b\":\"\xED\xA0\x80\"}]}",
                                 // with escapes, which the writer itself refuses
                                 "{\"foo\xff\xff\\u0000bar\":42}", "{\"x\":\"\\n\xff\"}"}) {
            // PrintToString escapes the raw bytes, so the trace stays readable even though the
            // text is not valid UTF-8.
            SCOPED_TRACE(std::string(s.label) + " " + testing::PrintToString(std::string(text)));
            ASSERT_EQ(run_setter(s, text), 0);
            EXPECT_EQ(g_rc, VTNH_ERR_INVALID_ARG);
            EXPECT_EQ(g_err_seen, std::string(s.label) + ": text is not valid UTF-8");
            EXPECT_EQ(s.get(), nullptr);
            EXPECT_FALSE(has_result());
        }
    }
}

// NaN and Infinity, in every spelling the reader takes, anywhere in the
// object: -5 naming the setter, nothing stored, an earlier text kept. A
// stored text always reads back as JSON (the summary, the getters' users).
TEST_F(Result, JsonSettersRefuseNaNAndInfinity) {
    for (const JsonSetter &s : kJsonSetters) {
        for (const char *text :
             {"{\"Value\":NaN}", "{\"a\":[1,-Infinity]}", "{\"a\":{\"b\":inf}}", "{\"a\":-nan}",
              "{\"x\":\"NaN\",\"a\":[2,{\"b\":[INF]}]}", "{\"a\":infinity,\"b\":1}"}) {
            SCOPED_TRACE(std::string(s.label) + " " + text);
            // The globals are set by hand instead of through run_setter because the handler has to
            // make two calls: one that stores a good object and one that is refused. The refusal
            // must leave the first text in place.
            g_setter = &s;
            g_json = text;
            int rc = run_handler("Json", [] {
                EXPECT_EQ(g_setter->set("{\"kept\":-1.5e3}"), 0);
                g_rc = g_setter->set(g_json);
                g_err_seen = vtnh_last_error();
                return 0;
            });
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(g_rc, VTNH_ERR_INVALID_ARG);
            EXPECT_EQ(g_err_seen, std::string(s.label) + ": NaN and Infinity are not JSON");
            EXPECT_STREQ(s.get(), "{\"kept\":-1.5e3}");
            // For the setting setter this shows that the refused text was not appended as a second
            // entry; the other two setters add no settings in the first place.
            EXPECT_EQ(vtnh_result_setting(1), nullptr);
        }
    }
    // Strings that spell them, and numbers beyond a double, are JSON.
    for (const char *text : {"{\"s\":\"NaN\",\"Infinity\":1}", "{\"big\":1e400,\"neg\":-0.0}"}) {
        // Entry 0 of the table is new_page, which is why the result is read with
        // vtnh_result_new_page below. The inputs are already compact, so they must come back
        // unchanged, with 1e400 surviving because it is kept as text and not turned into a double.
        ASSERT_EQ(run_setter(kJsonSetters[0], text), 0);
        EXPECT_EQ(g_rc, 0) << g_err_seen;
        EXPECT_STREQ(vtnh_result_new_page(), text);
    }
}

TEST_F(Result, JsonSettersRefuseTextsOverTheSizeLimit) {
    static std::string big;
    // One byte more than 64 MiB (64 * 1024 * 1024 = 67108864). The text is "{}" followed by
    // spaces, which is valid JSON, so nothing but its length can be the reason for the refusal.
    big.assign(67108865, ' ');
    big[0] = '{';
    big[1] = '}';
    for (const JsonSetter &s : kJsonSetters) {
        SCOPED_TRACE(s.label);
        ASSERT_EQ(run_setter(s, big.c_str()), 0);
        EXPECT_EQ(g_rc, VTNH_ERR_INVALID_ARG);
        EXPECT_EQ(g_err_seen,
                  std::string(s.label) + ": 67108865 bytes exceeds the 67108864-byte limit");
    }
    // The string is static and would hold its 64 MiB until the program ends. clear() alone keeps
    // the capacity, so shrink_to_fit asks for it to be released.
    big.clear();
    big.shrink_to_fit();
}

TEST_F(Result, AFailedJsonSetterKeepsThePreviousText) {
    static std::vector<std::string> seen;
    int rc = run_handler("Json", [] {
        // The good call comes first and the refused ones after it, for an array, for invalid UTF-8
        // and for NULL, so the stored texts checked below must have outlived each kind of failure.
        EXPECT_EQ(vtnh_result_set_item("{\"first\":1}"), 0);
        EXPECT_EQ(vtnh_result_set_item("[]"), VTNH_ERR_INVALID_ARG);
        EXPECT_EQ(vtnh_result_set_item("{\"x\":\"\xFF\"}"), VTNH_ERR_INVALID_ARG);
        EXPECT_EQ(vtnh_result_set_new_page("{\"page\":1}"), 0);
        EXPECT_EQ(vtnh_result_set_new_page(nullptr), VTNH_ERR_INVALID_ARG);
        return 0;
    });
    ASSERT_EQ(rc, 0);
    EXPECT_STREQ(vtnh_result_item(), "{\"first\":1}");
    EXPECT_STREQ(vtnh_result_new_page(), "{\"page\":1}");
}

TEST_F(Result, ALaterJsonSetterReplacesTheEarlierText) {
    int rc = run_handler("Json", [] {
        EXPECT_EQ(vtnh_result_set_item("{\"n\":1}"), 0);
        EXPECT_EQ(vtnh_result_set_item("{\"n\":2}"), 0);
        EXPECT_EQ(vtnh_result_set_new_page("{\"p\":1}"), 0);
        EXPECT_EQ(vtnh_result_set_new_page("{\"p\":2}"), 0);
        return 0;
    });
    ASSERT_EQ(rc, 0);
    EXPECT_STREQ(vtnh_result_item(), "{\"n\":2}");
    EXPECT_STREQ(vtnh_result_new_page(), "{\"p\":2}");
}

TEST_F(Result, SettingsKeepTheirOrderUpTo4096) {
    int rc = run_handler("Settings", [] {
        for (int i = 0; i < 4096; i++) {
            std::string json = "{\"n\":" + std::to_string(i) + "}";
            // Uses ADD_FAILURE with a return instead of ASSERT_EQ, because GoogleTest's fatal
            // assertions need a function returning void and this lambda returns int. Leaving at
            // the first failure avoids thousands of follow-up messages.
            if (vtnh_result_add_setting(json.c_str()) != 0) {
                ADD_FAILURE() << "setting " << i << ": " << vtnh_last_error();
                return 0;
            }
        }
        // Refused before the text is even read.
        EXPECT_EQ(vtnh_result_add_setting("{\"n\":4096}"), VTNH_ERR_INVALID_ARG);
        EXPECT_STREQ(vtnh_last_error(), "more than 4096 settings");
        // NULL would normally give "setting: NULL". Getting the limit message instead proves the
        // order of the checks: the count first, then the text.
        EXPECT_EQ(vtnh_result_add_setting(nullptr), VTNH_ERR_INVALID_ARG);
        EXPECT_STREQ(vtnh_last_error(), "more than 4096 settings");
        return 0;
    });
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(vtnh_result_setting_count(), 4096);
    EXPECT_STREQ(vtnh_result_setting(0), "{\"n\":0}");
    EXPECT_STREQ(vtnh_result_setting(1), "{\"n\":1}");
    EXPECT_STREQ(vtnh_result_setting(4095), "{\"n\":4095}");
    // With 4096 entries the last valid index is 4095; the count itself and negative indexes give
    // NULL.
    EXPECT_EQ(vtnh_result_setting(4096), nullptr);
    EXPECT_EQ(vtnh_result_setting(-1), nullptr);
}

TEST_F(Result, ARefusedSettingIsNotAppended) {
    int rc = run_handler("Settings", [] {
        EXPECT_EQ(vtnh_result_add_setting("{\"a\":1}"), 0);
        EXPECT_EQ(vtnh_result_add_setting("[\"a\"]"), VTNH_ERR_INVALID_ARG);
        EXPECT_EQ(vtnh_result_add_setting("{\"b\":2}"), 0);
        return 0;
    });
    ASSERT_EQ(rc, 0);
    // The refused array leaves no gap: the object added after it gets index 1, not 2.
    ASSERT_EQ(vtnh_result_setting_count(), 2);
    EXPECT_STREQ(vtnh_result_setting(0), "{\"a\":1}");
    EXPECT_STREQ(vtnh_result_setting(1), "{\"b\":2}");
}

// ---- getters and their gate -------------------------------------------------------

TEST_F(Result, GettersAreClosedUntilTheRunIsOver) {
    expect_getters_closed();  // library not initialised
    int rc = run_handler(
        "Record",
        [] {
            fill_record();
            // Inside the first run nothing is readable yet, not even what was just set.
            expect_getters_closed();
            return 0;
        },
        [] { expect_getters_closed(); });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(vtnh_result_ok(), 1);
    EXPECT_EQ(vtnh_result_dismiss(), 1);
    EXPECT_EQ(vtnh_result_go_back(), 1);
    EXPECT_EQ(vtnh_result_reload(), 1);
    EXPECT_EQ(vtnh_result_intent("close"), 1);
    EXPECT_STREQ(vtnh_result_message_key(), "Key");
    EXPECT_STREQ(vtnh_result_message(), "Text");
    EXPECT_STREQ(vtnh_result_new_page(), "{\"p\":1}");
    EXPECT_STREQ(vtnh_result_item(), "{\"i\":1}");
    EXPECT_EQ(vtnh_result_setting_count(), 1);
    EXPECT_STREQ(vtnh_result_setting(0), "{\"s\":1}");
    EXPECT_EQ(vtnh_log_count(), 1);
    EXPECT_STREQ(vtnh_log_key(0), "L");
    EXPECT_STREQ(vtnh_log_text(0), "Line");
    // One setting and one log line exist, so 0 is the only valid index; these values lie just
    // below it, just above it and far beyond it.
    for (int bad : {-1, 1, 1000}) {
        EXPECT_EQ(vtnh_result_setting(bad), nullptr) << bad;
        EXPECT_EQ(vtnh_log_key(bad), nullptr) << bad;
        EXPECT_EQ(vtnh_log_text(bad), nullptr) << bad;
    }
    // The next invocation closes them again.
    ASSERT_EQ(vtnh_invoke_begin("Record"), 0);
    expect_getters_closed();
}

TEST_F(Result, AnUnregisteredRunLeavesTheRecordEmpty) {
    ASSERT_EQ(vtnh_invoke_begin("NoSuchHandler"), 0);
    EXPECT_EQ(vtnh_invoke(), VTNH_ERR_NOT_REGISTERED);
    expect_getters_closed();
    EXPECT_FALSE(has_result());
}

TEST_F(Result, EveryRunStartsWithAnEmptyRecord) {
    static int runs;
    // The static counter survives when the test is repeated in one process, so it has to be reset
    // before the handler uses it.
    runs = 0;
    int rc = run_handler("Twice", [] {
        if (++runs == 1) return fill_record();
        // The second run sees the getters open, on a record emptied for it.
        expect_getters_closed();
        return 0;
    });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(vtnh_result_ok(), 1);
    // Invokes again without a new vtnh_invoke_begin, which runs the same handler a second time.
    // The counter makes this run set nothing, so anything still readable would be left over from
    // the first.
    ASSERT_EQ(vtnh_invoke(), 0);
    EXPECT_EQ(runs, 2);
    // The getters are open at this point. The helper still fits, because an empty record answers
    // with the same values as closed getters; an old log line would be noticed as well.
    expect_getters_closed();
    EXPECT_FALSE(has_result());
}

// ---- result_touched ------------------------------------------------------------------

TEST_F(Result, OnlySuccessfulResultSettersCountAsAResult) {
    struct Row {
        const char *what;
        // A plain function pointer, filled by lambdas without captures. Bodies that provoke a
        // refusal discard the setter's code and return 0, so the flag is judged on a successful
        // run.
        int (*body)();
        bool touched;
    };
    const Row rows[] = {
        {"nothing", [] { return 0; }, false},
        {"ok false", [] { return vtnh_result_set_ok(0); }, true},
        {"message", [] { return vtnh_result_set_message("K", nullptr); }, true},
        {"message cleared", [] { return vtnh_result_set_message(nullptr, nullptr); }, false},
        {"intent off", [] { return vtnh_result_set_intent("close", 0); }, true},
        {"unknown intent",
         [] {
             vtnh_result_set_intent("bogus", 1);
             return 0;
         },
         false},
        {"new page", [] { return vtnh_result_set_new_page("{}"); }, true},
        {"item", [] { return vtnh_result_set_item("{}"); }, true},
        {"refused item",
         [] {
             vtnh_result_set_item("[]");
             return 0;
         },
         false},
        {"setting", [] { return vtnh_result_add_setting("{}"); }, true},
        {"refused setting",
         [] {
             vtnh_result_add_setting("x");
             return 0;
         },
         false},
        {"log line", [] { return vtnh_log_add("K", "T"); }, false},
        {"setting written to the map", [] { return vtnh_set("K", "V"); }, false},
        {"failed run without result", [] { return VTNH_ERR_BAD_ARGS; }, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // The status is ignored because the last row fails on purpose; the flag has to be right in
        // both cases.
        run_handler("Touch", r.body);
        EXPECT_EQ(has_result(), r.touched);
    }
    // Alerts raised by a built-in do not count either.
    ASSERT_EQ(vtnh_invoke_begin("EnterEditMode"), 0);
    EXPECT_EQ(vtnh_invoke(), VTNH_ERR_HANDLER_FAILED);
    EXPECT_FALSE(has_result());
}
