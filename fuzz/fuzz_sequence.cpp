// SPDX-License-Identifier: MIT
// A sequence of interface calls: each input byte picks the next host call
// (initialise, shut down, register, set callbacks and context, open an
// invocation, pass arguments, run it, scan templates, read results) and its
// arguments come from the bytes after it. A text argument is a known text,
// NULL, bytes of the input, or a text the library itself handed out (a
// setting, a log line, a warning, the message, a required or missing name,
// the last error, a getter's JSON, an alert, a removed key, the run's failure
// message), passed straight back in. A test handler, when it runs, takes its
// own calls from the same bytes: the services, the item, the result setters,
// failing the run with its own message, reads, and calls a running handler is
// refused.
// Every callback, when called, makes calls of its own from the bytes too,
// including the ones that would call it again, which must find it absent;
// none is ever entered twice. A handler, a callback it runs, and the
// validation callback may defer the run; the host then resumes it (with the
// test handler as the continuation), answers the validation, cancels it, or
// tries the calls a pending run refuses, with its token or a forged one.
// The invariants of common.hpp are checked after every step; after the
// final vtnh_shutdown nothing may be held.
#include <string>
#include <vector>

#include "common.hpp"

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    fz::count_blocks(argv);
    return 0;
}

namespace {

fz::Input *g_in;

// Callback behaviour, set by the input; fixed storage, so nothing is held.
char g_translation[256];
bool g_translate;
bool g_call_back;  // whether the callbacks make calls of their own
char g_uuid[300];
int g_uuid_rc;
char g_answer[4096];
int g_answer_rc;
int g_on, g_off;
int g_indicator_now;         // the last value the indicator callback got
bool g_indicator_installed;  // the indicator callback is installed
bool g_callbacks_set;        // the callbacks were set while the run was pending
char g_frame[1100];          // the handler name of the open invocation
bool g_answer_later;         // the validation callback defers its answer
vtnh_token g_token;          // the token the latest vtnh_defer gave
vtnh_token g_pending;        // the pending run's token as the host knows it, 0 for none
bool g_waiting_validation;   // the pending run waits for a validation answer
bool g_validation_deferred;  // the validation callback deferred during this host call
bool g_ending;               // a pending run may be cancelled now (vtnh_cancel, init, shutdown)

const char *const kNames[] = {"H0",
                              "H1",
                              "StringReplacement_Version",
                              "StringReplacement_TotalUsers",
                              "ResetAppSettings",
                              "SaveNewServer",
                              "CancelNewServer",
                              "NewServer",
                              "EnterEditMode",
                              "ValidateDebridServiceSettings",
                              "ValidateMediaServerSettings",
                              "Missing"};
const char *const kKeys[] = {"ID", "RuntimeType", "URL", "UserID", "ProfileID", "Key", "k", ""};
const char *const kContext[] = {"AppVersion", "Platform",  "TotalUsers", "NewServerTemplate",
                                "UserID",     "ProfileID", "x"};
const char *const kIntents[] = {"ok", "dismiss", "go_back", "reload", "close", "Reload", nullptr};

// The getters whose text lasts only until their own next call: one host
// call draws each of them at most once, so that no argument it passes has
// been replaced by the host itself (callbacks inside that call included).
enum : unsigned { kItemGet = 1, kItemJson = 2, kOutJson = 4, kSummary = 8 };
unsigned g_drawn;

// Where an argument's text came from.
enum Source { kFromInput, kFromLibrary, kFromItemJson, kFromOutJson, kFromRequired };

// A text argument. c() is what the call is given: for a text the library
// owns, its own pointer. copy() is the text as it was before the call, for
// the checks after it (the call may free or replace what c() points to).
struct Arg {
    std::string s;
    bool null = false;
    const char *p = nullptr;
    Source from = kFromInput;
    const char *c() const { return p ? p : null ? nullptr : s.c_str(); }
    const char *copy() const { return null ? nullptr : s.c_str(); }
};

int index_of(uint8_t b, int count) { return count > 0 ? b % count : 0; }

// One of the texts the library hands out, chosen by the next two bytes.
Arg owned() {
    uint8_t which = g_in->byte(), b = g_in->byte();
    Arg a;
    a.from = kFromLibrary;
    auto once = [](unsigned getter) {
        bool first = !(g_drawn & getter);
        g_drawn |= getter;
        return first;
    };
    const char *t;
    switch (which % 25) {
        case 0:
            t = vtnh_out_value(vtnh_out_key(index_of(b, vtnh_out_count())));
            break;
        case 1:
            t = vtnh_out_key(index_of(b, vtnh_out_count()));
            break;
        case 2:
            t = vtnh_in_get(kKeys[b % (sizeof kKeys / sizeof *kKeys)]);
            break;
        case 3:
            t = vtnh_warning(index_of(b, vtnh_warning_count()));
            break;
        case 4:
            t = vtnh_log_key(index_of(b, vtnh_log_count()));
            break;
        case 5:
            t = vtnh_log_text(index_of(b, vtnh_log_count()));
            break;
        case 6:
            t = b & 1 ? vtnh_result_message() : vtnh_result_message_key();
            break;
        case 7:
            t = vtnh_required(index_of(b, vtnh_required_count()));
            a.from = kFromRequired;
            break;
        case 8:
            t = vtnh_missing(index_of(b, vtnh_missing_count()));
            break;
        case 9:
            t = vtnh_name(index_of(b, vtnh_count()));
            break;
        case 10:
            t = vtnh_context_get(kContext[b % (sizeof kContext / sizeof *kContext)]);
            break;
        case 11:
            t = once(kItemGet) ? vtnh_item_get(kKeys[b % (sizeof kKeys / sizeof *kKeys)])
                               : vtnh_last_error();
            break;
        case 12:
            if (once(kItemJson)) {
                t = vtnh_out_item_json();
                a.from = kFromItemJson;
            } else {
                t = vtnh_last_error();
            }
            break;
        case 13:
            if (once(kOutJson)) {
                t = vtnh_out_json();
                a.from = kFromOutJson;
            } else {
                t = vtnh_last_error();
            }
            break;
        case 14:
            t = once(kSummary) ? vtnh_result_json() : vtnh_last_error();
            break;
        case 15:
            t = vtnh_result_new_page();
            break;
        case 16:
            t = vtnh_result_item();
            break;
        case 17:
            t = vtnh_result_setting(index_of(b, vtnh_result_setting_count()));
            break;
        case 18:
            t = vtnh_known_name(index_of(b, vtnh_known_count()));
            break;
        case 19:
            t = vtnh_known_kind(vtnh_known_name(index_of(b, vtnh_known_count())));
            break;
        case 20:
            t = vtnh_strerror(-(b % 8));
            break;
        case 22:
            t = vtnh_alert(index_of(b, vtnh_alert_count()));
            break;
        case 23:
            t = vtnh_out_removed(index_of(b, vtnh_out_removed_count()));
            break;
        case 24:
            t = vtnh_result_error();
            break;
        default:
            t = vtnh_last_error();
    }
    a.p = t;
    a.null = !t;
    if (t) a.s = t;
    return a;
}

// A name or key: often one of a few known ones, sometimes NULL or a text
// of the library, else bytes.
template <size_t N>
Arg arg(const char *const (&known)[N], size_t max = 300) {
    uint8_t b = g_in->byte();
    Arg a;
    if (b < 0xC0) {
        const char *k = known[b % N];
        a.null = !k;
        if (k) a.s = k;
    } else if (b < 0xC8) {
        a.null = true;
    } else if (b < 0xD0) {
        a = owned();
    } else {
        a.s = g_in->text(max);
    }
    return a;
}

// A value: bytes, sometimes NULL or a text of the library.
Arg text_arg(size_t max = 4096) {
    Arg a;
    uint8_t b = g_in->byte() % 16;
    if (b == 0)
        a.null = true;
    else if (b == 15)
        a = owned();
    else
        a.s = g_in->text(max);
    return a;
}

bool name_ok(const char *name) { return name && *name && strlen(name) <= 1024; }

// The refusal of op while the run of g_frame is pending.
std::string pending_message(const char *op) {
    return std::string(op) + ": run of \"" + g_frame + "\" is pending (token " +
           std::to_string(g_pending) + ")";
}

void expect_error(int rc, const char *message) {
    FZ_CHECK(rc == VTNH_ERR_INVALID_ARG && strcmp(vtnh_last_error(), message) == 0,
             "%d \"%s\", want \"%s\"", rc, vtnh_last_error(), message);
}

// ---- callbacks ------------------------------------------------------------------

int handler_call(uint8_t which);

// Which callbacks are running; entering one that is fails the run.
struct Running {
    bool translate, alert, indicator, uuid, validation;
} g_running;
int g_callback_depth;
long g_callback_entries;  // callbacks entered so far

class Entered {
public:
    Entered(bool &flag, const char *name) : flag_(flag) {
        FZ_CHECK(!flag_, "the %s callback was entered again", name);
        flag_ = true;
        g_callback_depth++;
        g_callback_entries++;
    }
    ~Entered() {
        flag_ = false;
        g_callback_depth--;
    }
    Entered(const Entered &) = delete;
    Entered &operator=(const Entered &) = delete;

private:
    bool &flag_;
};

// A few calls of a running handler, made from inside a callback.
void calls_inside_callback() {
    for (int n = g_in->byte() % 4; n > 0 && !g_in->empty(); n--)
        fz::check_status("a callback's call", handler_call(g_in->byte()));
}

// A log line added while the translate callback runs is kept untranslated.
void log_untranslated() {
    Arg k = arg(kKeys), d = text_arg(300);
    int before = vtnh_log_count();
    int rc = vtnh_log_add(k.c(), d.c());
    fz::check_status("vtnh_log_add", rc);
    if (rc != 0) return;
    // (The log reads as empty while the frame's first run goes on.)
    if (vtnh_log_count() == 0) return;
    const char *key = k.copy() ? k.copy() : d.copy();
    const char *text = d.copy() ? d.copy() : k.copy();
    FZ_CHECK(vtnh_log_count() == before + 1);
    FZ_CHECK(strcmp(vtnh_log_key(before), key) == 0);
    FZ_CHECK(strcmp(vtnh_log_text(before), text) == 0, "\"%s\" logged as \"%s\"", text,
             vtnh_log_text(before));
}

// Minting while the uuid callback runs behaves as without the callback.
void mint_without_uuid() {
    const char *id = vtnh_in_get("ID");
    std::string stored = id ? id : "";
    if (g_in->byte() & 1) {
        const char *minted = vtnh_mint_id();
        if (stored.empty()) {
            static const char kNoCallback[] =
                "mint_id: no uuid callback installed (vtnh_set_uuid_cb)";
            FZ_CHECK(!minted && strcmp(vtnh_last_error(), kNoCallback) == 0, "minted \"%s\": %s",
                     minted ? minted : "", vtnh_last_error());
        } else {
            FZ_CHECK(minted && stored == minted);
        }
    } else {
        int rc = vtnh_commit_connection("RT", nullptr);
        if (stored.empty())
            FZ_CHECK(rc == VTNH_ERR_NO_CALLBACK &&
                         strcmp(vtnh_last_error(),
                                "commit_connection: no uuid callback to mint ID") == 0,
                     "%d %s", rc, vtnh_last_error());
        else  // (or refused when the settings are full)
            FZ_CHECK(rc == 0 ? strcmp(vtnh_in_get("RuntimeType"), "RT") == 0
                             : rc == VTNH_ERR_INVALID_ARG,
                     "%d %s", rc, vtnh_last_error());
    }
}

// What a callback is given stays as it was while the callback calls back.
void unchanged(const std::string &before, const char *now, const char *what) {
    FZ_CHECK(before == now, "the %s changed under the callback", what);
}

const char *translate(const char *key, const char *display, void *) {
    Entered running(g_running.translate, "translate");
    FZ_CHECK(key && display);
    if (!g_call_back) return g_translate ? g_translation : nullptr;
    std::string k = key, d = display;
    if (g_in->byte() & 1) log_untranslated();
    if (g_in->byte() & 1) {
        Arg mk = arg(kKeys), md = text_arg(300);
        fz::check_status("vtnh_result_set_message", vtnh_result_set_message(mk.c(), md.c()));
    }
    calls_inside_callback();
    unchanged(k, key, "key");
    unchanged(d, display, "display text");
    return g_translate ? g_translation : nullptr;
}

void alert(const char *text, void *) {
    Entered running(g_running.alert, "alert");
    FZ_CHECK(text != nullptr);
    std::string t = text;
    // Callbacks run inside the handler and meet its guards.
    expect_error(vtnh_invoke_begin("X"), "vtnh_invoke_begin inside a handler");
    if (!g_call_back) return;
    calls_inside_callback();
    unchanged(t, text, "alert text");
}

void indicator(int on, void *) {
    Entered running(g_running.indicator, "indicator");
    FZ_CHECK(on == 0 || on == 1);
    g_indicator_now = on;
    // Only the library's own calls count, not those of the callbacks.
    if (g_callback_depth == 1) (on ? g_on : g_off)++;
    if (g_ending) {
        // Hidden for a cancelled run, outside any handler: the run is over.
        FZ_CHECK(on == 0 && vtnh_pending() == 0);
        FZ_CHECK(vtnh_cancel(g_pending) == VTNH_ERR_INVALID_ARG);
        return;
    }
    if (!g_call_back) return;
    if (g_in->byte() & 1) FZ_CHECK(vtnh_indicator(!on) == 0);
    calls_inside_callback();
}

int uuid(char *buf, size_t cap, void *) {
    Entered running(g_running.uuid, "uuid");
    FZ_CHECK(cap == 255 && buf[0] == '\0');
    if (g_call_back) {
        if (g_in->byte() & 1) mint_without_uuid();
        calls_inside_callback();
        FZ_CHECK(buf[0] == '\0');
    }
    snprintf(buf, cap + 1, "%s", g_uuid);
    return g_uuid_rc;
}

int validation(const char *service, const char *request, char *buf, int cap, void *) {
    Entered running(g_running.validation, "validation");
    FZ_CHECK(service && request && cap >= 65536);
    if (g_call_back) {
        std::string s = service, r = request;
        calls_inside_callback();
        unchanged(s, service, "service name");
        unchanged(r, request, "request");
    }
    if (g_answer_later) {
        int rc = vtnh_defer(&g_token);
        FZ_CHECK(rc == VTNH_PENDING && g_token != 0);
        g_validation_deferred = true;
        return rc;
    }
    if (g_answer_rc) {
        int rc = g_answer_rc;
        if (rc > 0 && rc <= cap)
            rc = -1;  // once grown, answer
        else if (rc > 0)
            return rc;
        if (rc < 0) return rc;
    }
    snprintf(buf, static_cast<size_t>(cap) + 1, "%s", g_answer);
    return 0;
}

// ---- the test handler's calls ---------------------------------------------------

int refused_inside() {
    switch (g_in->byte() % 12) {
        case 0:
            expect_error(vtnh_init(), "vtnh_init inside a handler");
            break;
        case 1:
            expect_error(vtnh_register("H2", nullptr, nullptr), "vtnh_register inside a handler");
            break;
        case 2:
            expect_error(vtnh_unregister("H0"), "vtnh_unregister inside a handler");
            break;
        case 3:
            expect_error(vtnh_set_alert_cb(nullptr, nullptr), "callback change inside a handler");
            break;
        case 4:
            expect_error(vtnh_set_context("k", "v"), "vtnh_set_context inside a handler");
            break;
        case 5:
            expect_error(vtnh_invoke_begin("H0"), "vtnh_invoke_begin inside a handler");
            break;
        case 6:
            expect_error(vtnh_arg_set("k", "v"), "vtnh_arg_set inside a handler (use vtnh_set)");
            break;
        case 7:
            expect_error(vtnh_arg_set_json("{}"),
                         "vtnh_arg_set_json inside a handler (use vtnh_set)");
            break;
        case 8:
            expect_error(vtnh_arg_set_item("{}"),
                         "vtnh_arg_set_item inside a handler (use vtnh_set)");
            break;
        case 9:
            expect_error(vtnh_invoke(), "vtnh_invoke inside a handler (use vtnh_set)");
            break;
        case 10:
            expect_error(vtnh_set_validation_cb(nullptr, nullptr),
                         "callback change inside a handler");
            break;
        default: {
            int count = vtnh_count();
            vtnh_shutdown();
            FZ_CHECK(strcmp(vtnh_last_error(), "vtnh_shutdown inside a handler") == 0);
            FZ_CHECK(vtnh_count() == count);
        }
    }
    return 0;
}

// The setting reads back as written.
void expect_setting(const char *key, const char *value) {
    const char *now = vtnh_in_get(key);
    if (value)
        FZ_CHECK(now && strcmp(now, value) == 0, "setting \"%s\" reads \"%s\"", key,
                 now ? now : "(null)");
    else
        FZ_CHECK(!now, "setting \"%s\" reads \"%s\"", key, now);
}

// A log line: its key (the display text without one) and its text (the
// translation when the translate callback is installed, not running and
// answers, else the display text or the key).
bool g_translate_installed;
int log_line() {
    Arg k = arg(kKeys), d = text_arg(300);
    int before = vtnh_log_count();
    int rc = vtnh_log_add(k.c(), d.c());
    // (The log reads as empty while the frame's first run goes on.)
    if (rc != 0 || vtnh_log_count() == 0) return rc;
    const char *key = k.copy() ? k.copy() : d.copy();
    const char *text = d.copy() ? d.copy() : k.copy();
    if (g_translate_installed && !g_running.translate && g_translate) text = g_translation;
    // The translate callback may have logged lines of its own first.
    int last = vtnh_log_count() - 1;
    FZ_CHECK(last >= before);
    FZ_CHECK(strcmp(vtnh_log_key(last), key) == 0, "log key \"%s\", want \"%s\"",
             vtnh_log_key(last), key);
    FZ_CHECK(strcmp(vtnh_log_text(last), text) == 0, "log text \"%s\", want \"%s\"",
             vtnh_log_text(last), text);
    return 0;
}

// The message the running handler last failed its run with, when it did
// (fixed storage, so nothing is held).
bool g_failed;
char g_fail_message[1200];

int handler_call(uint8_t which) {
    switch (which % 18) {
        case 1: {
            Arg k = arg(kKeys), v = text_arg(300);
            int rc = vtnh_set(k.c(), v.c());
            if (rc == 0) expect_setting(k.copy(), v.copy());
            return rc;
        }
        case 2: {
            Arg k = arg(kKeys);
            const char *v = vtnh_in_get(k.c());
            if (v) FZ_CHECK(vtnh_out_value(k.copy()) == v);
            return 0;
        }
        case 3:
            return log_line();
        case 4:
            return vtnh_indicator(g_in->byte());
        case 5: {
            const char *id = vtnh_mint_id();
            if (id) FZ_CHECK(*id && strcmp(vtnh_in_get("ID"), id) == 0);
            return 0;
        }
        case 6: {
            Arg rt = arg(kKeys), url = text_arg(300);
            long entries = g_callback_entries;
            int rc = vtnh_commit_connection(rt.c(), url.c());
            // (A uuid callback, when it ran, may have changed them since.)
            if (rc == 0 && entries == g_callback_entries) {
                expect_setting("RuntimeType", rt.copy());
                if (url.copy()) expect_setting("URL", url.copy());
                FZ_CHECK(vtnh_in_get("ID") && *vtnh_in_get("ID"));
            }
            return rc;
        }
        case 7: {
            bool free_to_call = !(g_drawn & kItemGet);
            Arg path = arg(kKeys);
            if (free_to_call) {
                g_drawn |= kItemGet;
                vtnh_item_get(path.c());
            }
            return 0;
        }
        case 8: {
            Arg name = arg(kKeys), value = text_arg(300);
            int rc = vtnh_item_set(name.c(), value.c());
            // The member reads back as set (unless that read would replace
            // a text an argument of a call still running points to).
            if (rc == 0 && !(g_drawn & kItemGet)) {
                g_drawn |= kItemGet;
                const char *now = vtnh_item_get(name.copy());
                if (value.copy())
                    FZ_CHECK(now && strcmp(now, value.copy()) == 0, "item member \"%s\"",
                             name.copy());
                else
                    FZ_CHECK(!now);
            }
            return rc;
        }
        case 9: {
            uint8_t b = g_in->byte();
            if (b & 1) return vtnh_result_set_ok(b & 2);
            Arg name = arg(kIntents);
            return vtnh_result_set_intent(name.c(), b & 2);
        }
        case 10: {
            Arg k = arg(kKeys), d = text_arg(300);
            return vtnh_result_set_message(k.c(), d.c());
        }
        case 11: {
            uint8_t which = g_in->byte() % 3;
            Arg json = text_arg();
            return which == 0   ? vtnh_result_set_new_page(json.c())
                   : which == 1 ? vtnh_result_set_item(json.c())
                                : vtnh_result_add_setting(json.c());
        }
        case 12:
            return refused_inside();
        case 13: {
            Arg json = text_arg();
            int rc = vtnh_scan_template(json.c());
            return rc > 0 ? 0 : rc;
        }
        case 14: {
            Arg k = arg(kContext);
            vtnh_context_get(k.c());
            return 0;
        }
        case 17: {
            // The deferral, asked for again in the same handler call, keeps its token.
            vtnh_token before = g_token, t = 0;
            int rc = vtnh_defer(&t);
            FZ_CHECK(rc == VTNH_PENDING && t != 0);
            FZ_CHECK(before == 0 || t >= before);
            g_token = t;
            return rc;
        }
        case 16: {
            Arg message = text_arg(1100);
            int rc = vtnh_handler_fail(message.c());
            FZ_CHECK(rc == VTNH_ERR_HANDLER_FAILED, "vtnh_handler_fail returned %d", rc);
            g_failed = true;
            if (message.copy() && *message.copy())
                snprintf(g_fail_message, sizeof g_fail_message, "%s", message.copy());
            else
                snprintf(g_fail_message, sizeof g_fail_message,
                         "handler \"%s\": ERR_HANDLER_FAILED", g_frame);
            return 0;
        }
        default: {
            // Reading the result while the handler runs: the first run sees none.
            if (!(g_drawn & kSummary)) {
                g_drawn |= kSummary;
                vtnh_result_json();
            }
            return 0;
        }
    }
}

int test_handler(const char *name, void *user) {
    FZ_CHECK(name && user == nullptr);
    // The frame keeps the name it was opened with, whatever storage it came from.
    FZ_CHECK(strcmp(name, g_frame) == 0, "handler called as \"%s\", opened as \"%s\"", name,
             g_frame);
    for (int i = 0; i < 64 && !g_in->empty(); i++) {
        g_drawn = 0;
        uint8_t op = g_in->byte();
        if (op % 17 == 0) {
            static const int returns[] = {0,  -1, -2, -3, -4,           -5,
                                          -6, 7,  -7, 0,  VTNH_PENDING, VTNH_ERR_CANCELLED};
            return returns[g_in->byte() % 12];
        }
        int rc = handler_call(op);
        fz::check_status("a handler's call", rc);
        fz::check_state();
    }
    return 0;
}

// ---- the host's calls ---------------------------------------------------------------

void outside_handler() {
    static const char *const ops[] = {"vtnh_set",
                                      "vtnh_item_set",
                                      "vtnh_log_add",
                                      "vtnh_indicator",
                                      "vtnh_commit_connection",
                                      "vtnh_result_set_ok",
                                      "vtnh_result_add_setting"};
    int i = g_in->byte() % 8;
    int rc;
    switch (i) {
        case 0:
            rc = vtnh_set("k", "v");
            break;
        case 1:
            rc = vtnh_item_set("k", "v");
            break;
        case 2:
            rc = vtnh_log_add("k", "v");
            break;
        case 3:
            rc = vtnh_indicator(1);
            break;
        case 4:
            rc = vtnh_commit_connection("RT", nullptr);
            break;
        case 5:
            rc = vtnh_result_set_ok(1);
            break;
        case 6:
            rc = vtnh_result_add_setting("{}");
            break;
        default:
            FZ_CHECK(vtnh_mint_id() == nullptr);
            if (g_pending)
                expect_error(VTNH_ERR_INVALID_ARG, pending_message("vtnh_mint_id").c_str());
            else
                FZ_CHECK(strcmp(vtnh_last_error(), "vtnh_mint_id outside a handler") == 0);
            return;
    }
    if (g_pending) {
        expect_error(rc, pending_message(ops[i]).c_str());
        return;
    }
    char message[64];
    snprintf(message, sizeof message, "%s outside a handler", ops[i]);
    expect_error(rc, message);
}

void set_callbacks(uint8_t which) {
    g_translate_installed = which & 1;
    FZ_CHECK(vtnh_set_translate_cb(which & 1 ? translate : nullptr, nullptr) == 0);
    FZ_CHECK(vtnh_set_alert_cb(which & 2 ? alert : nullptr, nullptr) == 0);
    FZ_CHECK(vtnh_set_indicator_cb(which & 4 ? indicator : nullptr, nullptr) == 0);
    g_indicator_installed = which & 4;
    g_callbacks_set = true;
    FZ_CHECK(vtnh_set_uuid_cb(which & 8 ? uuid : nullptr, nullptr) == 0);
    FZ_CHECK(vtnh_set_validation_cb(which & 16 ? validation : nullptr, nullptr) == 0);
}

void copy_text(char *dst, size_t cap, const std::string &s) {
    size_t n = s.size() < cap - 1 ? s.size() : cap - 1;
    memcpy(dst, s.data(), n);
    dst[n] = '\0';
}

// The last error is want, or (past its 1023 bytes) a prefix of it cut at
// most one character short.
void expect_message(const std::string &want) {
    const char *e = vtnh_last_error();
    size_t n = strlen(e);
    FZ_CHECK(want.compare(0, n, e) == 0, "last error \"%s\", want \"%s\"", e, want.c_str());
    FZ_CHECK(want.size() <= 1023 ? n == want.size() : n >= 1020, "%zu of %zu bytes", n,
             want.size());
}

// What the host knows when a run may have started or ended.
void start_run() {
    g_failed = false;
    g_validation_deferred = false;
    g_token = 0;
}

// The checks after a call that ran or continued the run of g_frame and
// returned rc: pending again, or ended as vtnh_invoke ends a run.
void after_run(int rc, bool registered) {
    if (rc == VTNH_PENDING) {
        FZ_CHECK(g_token != 0 && vtnh_pending() == g_token, "pending %llu, token %llu",
                 vtnh_pending(), g_token);
        FZ_CHECK(!g_failed, "a run failed with vtnh_handler_fail is pending");
        g_pending = g_token;
        g_waiting_validation = g_validation_deferred;
        return;
    }
    FZ_CHECK(vtnh_pending() == 0);
    g_pending = 0;
    g_waiting_validation = false;
    fz::check_status("vtnh_invoke", rc);
    // A handler that failed its run with its own message: the run's
    // status, the last error and the run's failure message carry it.
    if (g_failed) {
        FZ_CHECK(rc == VTNH_ERR_HANDLER_FAILED, "a failed run returned %d", rc);
        expect_message(g_fail_message);
        FZ_CHECK(vtnh_result_error() && strcmp(vtnh_result_error(), vtnh_last_error()) == 0);
    }
    if (rc != 0 && rc != VTNH_ERR_INVALID_ARG && rc != VTNH_ERR_OOM)
        FZ_CHECK(vtnh_result_error() && strcmp(vtnh_result_error(), vtnh_last_error()) == 0,
                 "run error \"%s\", last error \"%s\"",
                 vtnh_result_error() ? vtnh_result_error() : "(null)", vtnh_last_error());
    if (rc == 0) FZ_CHECK(!vtnh_result_error());
    if (rc == VTNH_ERR_NOT_REGISTERED && !registered)
        expect_message(std::string("no handler registered as \"") + g_frame + "\"");
    // A run has a summary, which names the frame's handler (each
    // invalid UTF-8 sequence as U+FFFD).
    if (rc != VTNH_ERR_INVALID_ARG && rc != VTNH_ERR_OOM) {
        FZ_CHECK(vtnh_result_json(), "no summary of \"%s\"", g_frame);
        fz::Doc summary(vtnh_result_json());
        yyjson_val *handler = yyjson_obj_get(summary.root(), "handler");
        FZ_CHECK(fz::shows(handler, g_frame), "summary of \"%s\"", g_frame);
    }
    // A validation handler turns the indicator on and off once (through the
    // callback installed, unless the host replaced it while the run waited).
    if (rc != VTNH_ERR_INVALID_ARG && strncmp(g_frame, "Validate", 8) == 0 &&
        vtnh_is_builtin(g_frame) && !g_callbacks_set)
        FZ_CHECK(g_on == g_off && g_on <= 1, "indicator on %d, off %d", g_on, g_off);
}

// A token: the pending run's, the latest one given, or a forged one.
vtnh_token pick_token() {
    switch (g_in->byte() % 5) {
        case 0:
        case 1:
            return g_pending;
        case 2:
            return g_token;
        case 3:
            return g_pending + 1;
        default:
            return g_in->byte();
    }
}

// Host calls on a deferred run: resume, answer, cancel, or ask for it.
void deferred_call(uint8_t which) {
    vtnh_token t = pick_token(), was = g_pending;
    bool live = was != 0 && t == was;
    switch (which % 4) {
        case 0: {
            bool with_fn = g_in->byte() % 8 != 0;
            bool waiting = g_waiting_validation;
            start_run();
            int rc = vtnh_resume(t, with_fn ? test_handler : nullptr, nullptr);
            if (!live || waiting || !with_fn) {
                FZ_CHECK(rc == VTNH_ERR_INVALID_ARG && vtnh_pending() == was, "%d", rc);
                break;
            }
            after_run(rc, true);
            break;
        }
        case 1: {
            Arg answer = text_arg();
            bool waiting = g_waiting_validation;
            start_run();
            int rc = vtnh_validation_answer(t, answer.c());
            if (!live || !waiting) {
                FZ_CHECK(rc == VTNH_ERR_INVALID_ARG && vtnh_pending() == was, "%d", rc);
                break;
            }
            after_run(rc, true);
            break;
        }
        case 2: {
            g_ending = true;
            int rc = vtnh_cancel(t);
            g_ending = false;
            if (!live) {
                FZ_CHECK(rc == VTNH_ERR_INVALID_ARG && vtnh_pending() == was, "%d", rc);
                break;
            }
            FZ_CHECK(rc == 0 && vtnh_pending() == 0, "%d", rc);
            g_pending = 0;
            g_waiting_validation = false;
            if (strlen(g_frame) < 900)
                FZ_CHECK(vtnh_result_error() &&
                             std::string(vtnh_result_error()) ==
                                 std::string("handler \"") + g_frame + "\": run cancelled",
                         "cancelled with \"%s\"", vtnh_result_error());
            // The run's indicator is hidden when the host was shown it last.
            if (g_indicator_installed) FZ_CHECK(g_indicator_now == 0);
            break;
        }
        default:
            FZ_CHECK(vtnh_pending() == g_pending);
    }
}

void host_call() {
    g_drawn = 0;
    uint8_t op = g_in->byte();
    if (op % 26 >= 22) {
        deferred_call(op);
        return;
    }
    switch (op % 26) {
        case 0:
            g_ending = true;
            FZ_CHECK(vtnh_init() == 0);
            g_ending = false;
            g_translate_installed = false;
            g_indicator_installed = false;
            g_pending = 0;
            break;
        case 1:
            g_ending = true;
            vtnh_shutdown();
            g_ending = false;
            g_translate_installed = false;
            g_indicator_installed = false;
            g_pending = 0;
            FZ_CHECK(vtnh_count() == 0 && vtnh_out_count() == 0 && vtnh_warning_count() == 0);
            break;
        case 2: {
            Arg name = arg(kNames, 1100);
            int rc = vtnh_register(name.c(), test_handler, nullptr);
            FZ_CHECK(rc == (name_ok(name.copy()) ? 0 : VTNH_ERR_INVALID_ARG));
            if (rc == 0) FZ_CHECK(vtnh_is_registered(name.copy()) && !vtnh_is_builtin(name.copy()));
            break;
        }
        case 3: {
            Arg name = arg(kNames, 1100);
            int rc = vtnh_unregister(name.c());
            fz::check_status("vtnh_unregister", rc);
            if (rc == 0) FZ_CHECK(!vtnh_is_registered(name.copy()));
            if (rc == VTNH_ERR_NOT_REGISTERED)
                expect_message("\"" + std::string(name.copy()) + "\" is not registered");
            break;
        }
        case 4: {
            Arg key = arg(kContext), value = text_arg(2000);
            int rc = vtnh_set_context(key.c(), value.c());
            fz::check_status("vtnh_set_context", rc);
            if (rc == 0 && value.copy()) {
                const char *now = vtnh_context_get(key.copy());
                FZ_CHECK(now && strcmp(now, value.copy()) == 0);
            }
            if (rc == 0 && !value.copy()) FZ_CHECK(vtnh_context_get(key.copy()) == nullptr);
            break;
        }
        case 5: {
            Arg name = arg(kNames, 1100);
            int rc = vtnh_invoke_begin(name.c());
            if (g_pending) {
                expect_error(rc, pending_message("vtnh_invoke_begin").c_str());
                break;
            }
            FZ_CHECK(rc == (name_ok(name.copy()) ? 0 : VTNH_ERR_INVALID_ARG));
            if (rc == 0) copy_text(g_frame, sizeof g_frame, name.s);
            if (rc == 0)
                FZ_CHECK(vtnh_out_count() == 0 && vtnh_warning_count() == 0 &&
                         !vtnh_result_json() && !*vtnh_last_error());
            break;
        }
        case 6: {
            Arg key = arg(kKeys), value = text_arg(300);
            int rc = vtnh_arg_set(key.c(), value.c());
            fz::check_status("vtnh_arg_set", rc);
            if (rc == 0) {
                const char *now = vtnh_out_value(key.copy());
                if (value.copy())
                    FZ_CHECK(now && strcmp(now, value.copy()) == 0);
                else
                    FZ_CHECK(!now);
            }
            break;
        }
        case 7: {
            // The settings' own JSON merged back in changes none of them,
            // unless it showed invalid UTF-8 replaced.
            Arg json = text_arg();
            bool all_utf8 = true;
            for (int i = 0; i < vtnh_out_count(); i++) {
                const char *v = vtnh_out_value(vtnh_out_key(i));
                if (!fz::utf8_ok(vtnh_out_key(i)) || (v && !fz::utf8_ok(v))) all_utf8 = false;
            }
            int rc = vtnh_arg_set_json(json.c());
            fz::check_status("vtnh_arg_set_json", rc);
            if (rc == 0 && json.from == kFromOutJson && all_utf8) {
                const char *now = vtnh_out_json();
                FZ_CHECK(now && json.s == now, "merged \"%.200s\", now \"%.200s\"", json.s.c_str(),
                         now ? now : "(null)");
            }
            break;
        }
        case 8: {
            // The item's own JSON installed again is the same item.
            Arg json = text_arg();
            int rc = vtnh_arg_set_item(json.c());
            fz::check_status("vtnh_arg_set_item", rc);
            if (rc == 0 && json.from == kFromItemJson) {
                const char *now = vtnh_out_item_json();
                FZ_CHECK(now && json.s == now, "installed \"%.200s\", now \"%.200s\"",
                         json.s.c_str(), now ? now : "(null)");
            }
            break;
        }
        case 9: {
            if (g_pending) {
                expect_error(vtnh_invoke(), pending_message("vtnh_invoke").c_str());
                break;
            }
            g_on = g_off = 0;
            g_indicator_now = 0;
            g_callbacks_set = false;
            start_run();
            bool registered = vtnh_is_registered(g_frame);
            after_run(vtnh_invoke(), registered);
            break;
        }
        case 10: {
            Arg json = text_arg();
            if (!(g_in->byte() & 1) || !json.c()) {
                int rc = vtnh_scan_template(json.c());
                fz::check_status("vtnh_scan_template", rc > 0 ? 0 : rc);
                break;
            }
            // The located scan: one site per node counted, offsets inside
            // the text; a node's name, which lives in the sites, is scanned
            // in turn.
            const char *text = json.c();
            const vtnh_scan_site *sites = nullptr;
            int count = 0;
            for (int round = 0; round < 2 && text; round++) {
                size_t len =
                    round ? static_cast<size_t>(sites[count - 1].name_length) : strlen(text);
                // Every other round the structure scan, whose sites follow.
                bool structure = g_in->byte() & 1;
                int rc = structure ? vtnh_scan_structure(text, len, &sites, &count)
                                   : vtnh_scan_located(text, len, &sites, &count);
                fz::check_status(structure ? "vtnh_scan_structure" : "vtnh_scan_located",
                                 rc > 0 ? 0 : rc);
                if (rc < 0) {
                    FZ_CHECK(!sites && count == 0);
                    break;
                }
                int nodes = 0, last_structure = -1;
                for (int i = 0; i < count; i++) {
                    nodes += sites[i].kind == VTNH_SITE_NODE;
                    FZ_CHECK(sites[i].offset >= 0 && static_cast<size_t>(sites[i].offset) < len);
                    FZ_CHECK(sites[i].value_offset < static_cast<int>(len));
                    // The structure's sites come last, in text order.
                    if (sites[i].kind < VTNH_SITE_TYPED) {
                        FZ_CHECK(last_structure < 0);
                    } else {
                        FZ_CHECK(structure && sites[i].offset >= last_structure);
                        last_structure = sites[i].offset;
                    }
                }
                FZ_CHECK(nodes == rc, "%d node sites for %d nodes", nodes, rc);
                text = count && sites[count - 1].kind == VTNH_SITE_NODE ? sites[count - 1].text
                                                                        : nullptr;
            }
            break;
        }
        case 11:
            vtnh_scan_reset();
            FZ_CHECK(vtnh_required_count() == 0 && vtnh_scan_node_count() == 0);
            break;
        case 12: {
            Arg name = arg(kNames);
            int refs = vtnh_required_refs(name.c());
            FZ_CHECK(refs >= 0);
            // A required name is referred to.
            if (name.from == kFromRequired && name.p) FZ_CHECK(refs > 0);
            break;
        }
        case 13:
            set_callbacks(g_in->byte());
            break;
        case 14: {
            uint8_t b = g_in->byte();
            g_translate = b & 1;
            g_call_back = b & 4;
            copy_text(g_translation, sizeof g_translation, g_in->text(255));
            copy_text(g_uuid, sizeof g_uuid, g_in->text(299));
            g_uuid_rc = b & 2 ? 1 : 0;
            break;
        }
        case 15: {
            static const int rcs[] = {0, 0, 0, -1, 65536, 70000, 16777217, VTNH_PENDING};
            uint8_t b = g_in->byte();
            g_answer_rc = rcs[b % 8];
            g_answer_later = b & 8;
            copy_text(g_answer, sizeof g_answer, g_in->text(4095));
            break;
        }
        case 16:
            vtnh_item_get(arg(kKeys).c());
            break;
        case 17: {
            Arg name = arg(kIntents);
            int rc = vtnh_result_intent(name.c());
            FZ_CHECK(rc == 0 || rc == 1 || rc == VTNH_ERR_INVALID_ARG);
            break;
        }
        case 18:
            outside_handler();
            break;
        case 20: {
            // Only the warnings go; the last error and the settings stay.
            // (A pending run refuses the count, writing the last error.)
            int count = vtnh_out_count();
            std::string error = vtnh_last_error();
            FZ_CHECK(vtnh_warnings_clear() == 0);
            FZ_CHECK(vtnh_warning_count() == 0 && error == vtnh_last_error() &&
                     vtnh_out_count() == count);
            break;
        }
        case 21: {
            // The removed keys walked out of order read as in order.
            int n = vtnh_out_removed_count();
            if (g_pending) {
                FZ_CHECK(n == VTNH_ERR_INVALID_ARG && !vtnh_out_removed(0));
                break;
            }
            if (n == 0) {
                FZ_CHECK(!vtnh_out_removed(0));
                break;
            }
            int i = index_of(g_in->byte(), n), j = index_of(g_in->byte(), n);
            std::string first = vtnh_out_removed(i);
            vtnh_out_removed(j);
            FZ_CHECK(first == vtnh_out_removed(i));
            FZ_CHECK(vtnh_out_changed(first.c_str()) == 1 && !vtnh_out_value(first.c_str()));
            break;
        }
        default: {
            // Everything a getter hands out stays valid until its own next call.
            const char *out = vtnh_out_json(), *item = vtnh_out_item_json();
            std::string out_copy = out ? out : "", item_copy = item ? item : "";
            vtnh_result_json();
            vtnh_item_get("Key");
            if (out) FZ_CHECK(out_copy == out);
            if (item) FZ_CHECK(item_copy == item);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fz::HeldCheck held;
    {
        fz::Input in{data, size};
        g_in = &in;
        g_translate = false;
        g_call_back = false;
        g_uuid_rc = 0;
        g_answer_rc = 0;
        g_answer_later = false;
        g_ending = false;
        g_token = g_pending = 0;
        g_waiting_validation = g_validation_deferred = false;
        g_indicator_installed = false;
        g_indicator_now = 0;
        g_frame[0] = '\0';
        g_translate_installed = false;
        snprintf(g_uuid, sizeof g_uuid, "uuid");
        snprintf(g_answer, sizeof g_answer, "{\"IsOK\":true}");
        while (!in.empty()) {
            host_call();
            fz::check_state();
        }
    }
    g_ending = true;
    vtnh_shutdown();
    g_ending = false;
    held.after_shutdown();
    return 0;
}
