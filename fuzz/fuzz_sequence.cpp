// A sequence of interface calls: each input byte picks the next host call
// (initialise, shut down, register, set callbacks and context, open an
// invocation, pass arguments, run it, scan templates, read results) and its
// arguments come from the bytes after it. A test handler, when it runs,
// takes its own calls from the same bytes: the services, the item, the
// result setters, reads, and calls a running handler is refused. Built-in
// handlers run with callbacks whose answers also come from the input. The
// invariants of common.hpp are checked after every step; after the final
// vtnh_shutdown nothing may be held.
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
char g_uuid[300];
int g_uuid_rc;
char g_answer[4096];
int g_answer_rc;
int g_on, g_off;
char g_frame[1100];  // the handler name of the open invocation

const char *const kNames[] = {"H0", "H1", "StringReplacement_Version",
                              "StringReplacement_TotalUsers", "ResetAppSettings",
                              "SaveNewServer", "CancelNewServer", "NewServer", "EnterEditMode",
                              "ValidateDebridServiceSettings", "ValidateMediaServerSettings",
                              "Missing"};
const char *const kKeys[] = {"ID", "RuntimeType", "URL", "UserID", "ProfileID", "Key", "k", ""};
const char *const kContext[] = {"AppVersion", "Platform", "TotalUsers", "NewServerTemplate",
                                "UserID", "ProfileID", "x"};
const char *const kIntents[] = {"ok", "dismiss", "go_back", "reload", "close", "Reload", nullptr};

// A text argument: often one of a few known ones, sometimes NULL, else bytes.
struct Arg {
    std::string s;
    bool null = false;
    const char *c() const { return null ? nullptr : s.c_str(); }
};

template <size_t N>
Arg arg(const char *const (&known)[N], size_t max = 300) {
    uint8_t b = g_in->byte();
    Arg a;
    if (b < 0xC0) {
        const char *k = known[b % N];
        a.null = !k;
        if (k) a.s = k;
    } else if (b < 0xD0) {
        a.null = true;
    } else {
        a.s = g_in->text(max);
    }
    return a;
}

Arg text_arg(size_t max = 4096) {
    Arg a;
    if (g_in->byte() % 16 == 0)
        a.null = true;
    else
        a.s = g_in->text(max);
    return a;
}

bool name_ok(const char *name) { return name && *name && strlen(name) <= 1024; }

void expect_error(int rc, const char *message) {
    FZ_CHECK(rc == VTNH_ERR_INVALID_ARG && strcmp(vtnh_last_error(), message) == 0,
             "%d \"%s\", want \"%s\"", rc, vtnh_last_error(), message);
}

// ---- callbacks ------------------------------------------------------------------

const char *translate(const char *key, const char *display, void *) {
    FZ_CHECK(key && display);
    return g_translate ? g_translation : nullptr;
}

void alert(const char *text, void *) {
    FZ_CHECK(text != nullptr);
    // Callbacks run inside the handler and meet its guards.
    expect_error(vtnh_invoke_begin("X"), "vtnh_invoke_begin inside a handler");
}

void indicator(int on, void *) {
    FZ_CHECK(on == 0 || on == 1);
    (on ? g_on : g_off)++;
}

int uuid(char *buf, size_t cap, void *) {
    FZ_CHECK(cap == 255 && buf[0] == '\0');
    snprintf(buf, cap + 1, "%s", g_uuid);
    return g_uuid_rc;
}

int validation(const char *, const char *request, char *buf, int cap, void *) {
    FZ_CHECK(request && cap >= 65536);
    if (g_answer_rc) {
        int rc = g_answer_rc;
        if (rc > 0 && rc <= cap) rc = -1;  // once grown, answer
        else if (rc > 0) return rc;
        if (rc < 0) return rc;
    }
    snprintf(buf, static_cast<size_t>(cap) + 1, "%s", g_answer);
    return 0;
}

// ---- the test handler's calls ---------------------------------------------------

int refused_inside() {
    switch (g_in->byte() % 12) {
        case 0: expect_error(vtnh_init(), "vtnh_init inside a handler"); break;
        case 1: expect_error(vtnh_register("H2", nullptr, nullptr), "vtnh_register inside a handler"); break;
        case 2: expect_error(vtnh_unregister("H0"), "vtnh_unregister inside a handler"); break;
        case 3: expect_error(vtnh_set_alert_cb(nullptr, nullptr), "callback change inside a handler"); break;
        case 4: expect_error(vtnh_set_context("k", "v"), "vtnh_set_context inside a handler"); break;
        case 5: expect_error(vtnh_invoke_begin("H0"), "vtnh_invoke_begin inside a handler"); break;
        case 6: expect_error(vtnh_arg_set("k", "v"), "vtnh_arg_set inside a handler (use vtnh_set)"); break;
        case 7: expect_error(vtnh_arg_set_json("{}"), "vtnh_arg_set_json inside a handler (use vtnh_set)"); break;
        case 8: expect_error(vtnh_arg_set_item("{}"), "vtnh_arg_set_item inside a handler (use vtnh_set)"); break;
        case 9: expect_error(vtnh_invoke(), "vtnh_invoke inside a handler (use vtnh_set)"); break;
        case 10: expect_error(vtnh_set_validation_cb(nullptr, nullptr), "callback change inside a handler"); break;
        default: {
            int count = vtnh_count();
            vtnh_shutdown();
            FZ_CHECK(strcmp(vtnh_last_error(), "vtnh_shutdown inside a handler") == 0);
            FZ_CHECK(vtnh_count() == count);
        }
    }
    return 0;
}

int handler_call(uint8_t which) {
    switch (which % 16) {
        case 1: {
            Arg k = arg(kKeys), v = text_arg(300);
            return vtnh_set(k.c(), v.c());
        }
        case 2: {
            Arg k = arg(kKeys);
            const char *v = vtnh_in_get(k.c());
            if (v) FZ_CHECK(vtnh_out_value(k.c()) == v);
            return 0;
        }
        case 3: {
            Arg k = arg(kKeys), d = text_arg(300);
            return vtnh_log_add(k.c(), d.c());
        }
        case 4: return vtnh_indicator(g_in->byte());
        case 5: {
            const char *id = vtnh_mint_id();
            if (id) FZ_CHECK(*id && strcmp(vtnh_in_get("ID"), id) == 0);
            return 0;
        }
        case 6: {
            Arg rt = arg(kKeys), url = text_arg(300);
            return vtnh_commit_connection(rt.c(), url.c());
        }
        case 7: {
            Arg path = arg(kKeys);
            vtnh_item_get(path.c());
            return 0;
        }
        case 8: {
            Arg name = arg(kKeys), value = text_arg(300);
            int rc = vtnh_item_set(name.c(), value.c());
            if (rc == 0 && value.c()) FZ_CHECK(vtnh_item_get(name.c()) != nullptr);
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
        case 12: return refused_inside();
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
        default: {
            // Reading the result while the handler runs: the first run sees none.
            vtnh_result_json();
            return 0;
        }
    }
}

int test_handler(const char *name, void *user) {
    FZ_CHECK(name && user == nullptr);
    for (int i = 0; i < 64 && !g_in->empty(); i++) {
        uint8_t op = g_in->byte();
        if (op % 17 == 0) {
            static const int returns[] = {0, -1, -2, -3, -4, -5, -6, 7, -7, 0};
            return returns[g_in->byte() % 10];
        }
        int rc = handler_call(op);
        fz::check_status("a handler's call", rc);
        fz::check_state();
    }
    return 0;
}

// ---- the host's calls ---------------------------------------------------------------

void outside_handler() {
    static const char *const ops[] = {"vtnh_set", "vtnh_item_set", "vtnh_log_add",
                                      "vtnh_indicator", "vtnh_commit_connection",
                                      "vtnh_result_set_ok", "vtnh_result_add_setting"};
    int i = g_in->byte() % 8;
    int rc;
    switch (i) {
        case 0: rc = vtnh_set("k", "v"); break;
        case 1: rc = vtnh_item_set("k", "v"); break;
        case 2: rc = vtnh_log_add("k", "v"); break;
        case 3: rc = vtnh_indicator(1); break;
        case 4: rc = vtnh_commit_connection("RT", nullptr); break;
        case 5: rc = vtnh_result_set_ok(1); break;
        case 6: rc = vtnh_result_add_setting("{}"); break;
        default:
            FZ_CHECK(vtnh_mint_id() == nullptr);
            FZ_CHECK(strcmp(vtnh_last_error(), "vtnh_mint_id outside a handler") == 0);
            return;
    }
    char message[64];
    snprintf(message, sizeof message, "%s outside a handler", ops[i]);
    expect_error(rc, message);
}

void set_callbacks(uint8_t which) {
    FZ_CHECK(vtnh_set_translate_cb(which & 1 ? translate : nullptr, nullptr) == 0);
    FZ_CHECK(vtnh_set_alert_cb(which & 2 ? alert : nullptr, nullptr) == 0);
    FZ_CHECK(vtnh_set_indicator_cb(which & 4 ? indicator : nullptr, nullptr) == 0);
    FZ_CHECK(vtnh_set_uuid_cb(which & 8 ? uuid : nullptr, nullptr) == 0);
    FZ_CHECK(vtnh_set_validation_cb(which & 16 ? validation : nullptr, nullptr) == 0);
}

void copy_text(char *dst, size_t cap, const std::string &s) {
    size_t n = s.size() < cap - 1 ? s.size() : cap - 1;
    memcpy(dst, s.data(), n);
    dst[n] = '\0';
}

void host_call() {
    switch (g_in->byte() % 20) {
        case 0: FZ_CHECK(vtnh_init() == 0); break;
        case 1:
            vtnh_shutdown();
            FZ_CHECK(vtnh_count() == 0 && vtnh_out_count() == 0 && vtnh_warning_count() == 0);
            break;
        case 2: {
            Arg name = arg(kNames, 1100);
            int rc = vtnh_register(name.c(), test_handler, nullptr);
            FZ_CHECK(rc == (name_ok(name.c()) ? 0 : VTNH_ERR_INVALID_ARG));
            if (rc == 0) FZ_CHECK(vtnh_is_registered(name.c()) && !vtnh_is_builtin(name.c()));
            break;
        }
        case 3: {
            Arg name = arg(kNames, 1100);
            int rc = vtnh_unregister(name.c());
            fz::check_status("vtnh_unregister", rc);
            if (rc == 0) FZ_CHECK(!vtnh_is_registered(name.c()));
            break;
        }
        case 4: {
            Arg key = arg(kContext), value = text_arg(2000);
            int rc = vtnh_set_context(key.c(), value.c());
            fz::check_status("vtnh_set_context", rc);
            if (rc == 0 && value.c()) FZ_CHECK(strcmp(vtnh_context_get(key.c()), value.c()) == 0);
            if (rc == 0 && !value.c()) FZ_CHECK(vtnh_context_get(key.c()) == nullptr);
            break;
        }
        case 5: {
            Arg name = arg(kNames, 1100);
            int rc = vtnh_invoke_begin(name.c());
            FZ_CHECK(rc == (name_ok(name.c()) ? 0 : VTNH_ERR_INVALID_ARG));
            if (rc == 0) copy_text(g_frame, sizeof g_frame, name.s);
            if (rc == 0)
                FZ_CHECK(vtnh_out_count() == 0 && vtnh_warning_count() == 0 &&
                         !vtnh_result_json() && !*vtnh_last_error());
            break;
        }
        case 6: {
            Arg key = arg(kKeys), value = text_arg(300);
            fz::check_status("vtnh_arg_set", vtnh_arg_set(key.c(), value.c()));
            break;
        }
        case 7: fz::check_status("vtnh_arg_set_json", vtnh_arg_set_json(text_arg().c())); break;
        case 8: fz::check_status("vtnh_arg_set_item", vtnh_arg_set_item(text_arg().c())); break;
        case 9: {
            g_on = g_off = 0;
            int rc = vtnh_invoke();
            fz::check_status("vtnh_invoke", rc);
            // A validation handler turns the indicator on and off once.
            if (rc != VTNH_ERR_INVALID_ARG && strncmp(g_frame, "Validate", 8) == 0 &&
                vtnh_is_builtin(g_frame))
                FZ_CHECK(g_on == g_off && g_on <= 1, "indicator on %d, off %d", g_on, g_off);
            break;
        }
        case 10: {
            Arg json = text_arg();
            int rc = vtnh_scan_template(json.c());
            fz::check_status("vtnh_scan_template", rc > 0 ? 0 : rc);
            break;
        }
        case 11:
            vtnh_scan_reset();
            FZ_CHECK(vtnh_required_count() == 0 && vtnh_scan_node_count() == 0);
            break;
        case 12: FZ_CHECK(vtnh_required_refs(arg(kNames).c()) >= 0); break;
        case 13: set_callbacks(g_in->byte()); break;
        case 14: {
            uint8_t b = g_in->byte();
            g_translate = b & 1;
            copy_text(g_translation, sizeof g_translation, g_in->text(255));
            copy_text(g_uuid, sizeof g_uuid, g_in->text(299));
            g_uuid_rc = b & 2 ? 1 : 0;
            break;
        }
        case 15: {
            static const int rcs[] = {0, 0, 0, -1, 65536, 70000, 16777217};
            g_answer_rc = rcs[g_in->byte() % 7];
            copy_text(g_answer, sizeof g_answer, g_in->text(4095));
            break;
        }
        case 16: vtnh_item_get(arg(kKeys).c()); break;
        case 17: {
            Arg name = arg(kIntents);
            int rc = vtnh_result_intent(name.c());
            FZ_CHECK(rc == 0 || rc == 1 || rc == VTNH_ERR_INVALID_ARG);
            break;
        }
        case 18: outside_handler(); break;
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
        g_uuid_rc = 0;
        g_answer_rc = 0;
        g_frame[0] = '\0';
        snprintf(g_uuid, sizeof g_uuid, "uuid");
        snprintf(g_answer, sizeof g_answer, "{\"IsOK\":true}");
        while (!in.empty()) {
            host_call();
            fz::check_state();
        }
    }
    vtnh_shutdown();
    held.after_shutdown();
    return 0;
}
