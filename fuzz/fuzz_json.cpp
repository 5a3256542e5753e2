// SPDX-License-Identifier: MIT
// The JSON the host passes: the input goes through every JSON entry point of
// an invocation — the settings merge, the selected item and the three JSON
// setters of the result — and a handler reads and edits the item. Acceptance
// must be what yyjson says under the same reader flags, and what is stored
// must be its compact form.
#include <strings.h>

#include "../src/base/read_flags.hpp"
#include "common.hpp"

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    fz::count_blocks(argv);
    return 0;
}

namespace {

constexpr yyjson_read_flag kHostFlags = vtnh_impl::kHostReadFlags;

// What yyjson makes of the text.
struct Reading {
    bool reads = false, object = false;
    bool nonfinite = false;   // it holds NaN or Infinity, which the result setters refuse
    std::string compact;      // the object written compact, "" when it cannot be
    std::string first;        // the name of the first member (cut at a NUL)
    std::string first_value;  // what vtnh_item_get(first) gives
    bool first_null = false;  // ... when that is NULL
};

// The value of the last member whose name matches, ASCII letters folded.
yyjson_val *member_ci(yyjson_val *obj, const char *name, size_t len) {
    yyjson_val *found = nullptr, *k, *v;
    size_t i, n;
    yyjson_obj_foreach(obj, i, n, k, v) {
        if (yyjson_get_len(k) == len && strncasecmp(yyjson_get_str(k), name, len) == 0) {
            bool same = true;  // strncasecmp also folds bytes outside A-Z in some locales
            for (size_t j = 0; j < len; j++) {
                unsigned char a = static_cast<unsigned char>(yyjson_get_str(k)[j]);
                unsigned char b = static_cast<unsigned char>(name[j]);
                if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a + 32);
                if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
                if (a != b) same = false;
            }
            if (same) found = v;
        }
    }
    return found;
}

Reading read(const std::string &text) {
    Reading r;
    fz::Doc d(text.c_str(), kHostFlags);
    r.reads = d.doc != nullptr;
    r.object = yyjson_is_obj(d.root());
    if (!r.object) return r;
    // Read again without NaN and Infinity: only such a number fails it.
    r.nonfinite = !fz::Doc(text.c_str(), kHostFlags & ~YYJSON_READ_ALLOW_INF_AND_NAN).doc;
    if (char *w = yyjson_write(d.doc, 0, nullptr)) {
        if (fz::utf8_ok(w)) r.compact = w;
        free(w);
    }
    r.first_null = true;
    if (yyjson_obj_size(d.root())) {
        yyjson_obj_iter it = yyjson_obj_iter_with(d.root());
        r.first = yyjson_get_str(yyjson_obj_iter_next(&it));
    }
    // What the getter gives for that path: no path through a '.', and the
    // matching member's value as text.
    if (r.first.find('.') != std::string::npos) return r;
    yyjson_val *v = member_ci(d.root(), r.first.c_str(), r.first.size());
    if (!v || yyjson_is_null(v)) return r;
    r.first_null = false;
    if (yyjson_is_str(v) || yyjson_is_raw(v)) {
        r.first_value.assign(unsafe_yyjson_get_str(v), yyjson_get_len(v));
        r.first_value.resize(strlen(r.first_value.c_str()));
    } else if (yyjson_is_bool(v)) {
        r.first_value = yyjson_get_bool(v) ? "true" : "false";
    } else {
        char *w = yyjson_val_write(v, 0, nullptr);
        r.first_null = !w || !fz::utf8_ok(w);
        if (!r.first_null) r.first_value = w;
        free(w);
    }
    return r;
}

const std::string *g_text;
const Reading *g_read;
int g_run;  // the handler's run in this invocation

int handler(const char *, void *) {
    g_run++;
    const std::string &t = *g_text;
    const Reading &r = *g_read;
    // A text that holds NaN or Infinity, or cannot be written back (not
    // valid UTF-8), is refused as such, in that order.
    int want = !r.object || r.nonfinite || r.compact.empty() ? VTNH_ERR_INVALID_ARG : 0;
    FZ_CHECK(vtnh_result_set_new_page(t.c_str()) == want, "%s", vtnh_last_error());
    if (r.object && r.nonfinite)
        FZ_CHECK(strcmp(vtnh_last_error(), "new_page: NaN and Infinity are not JSON") == 0, "%s",
                 vtnh_last_error());
    else if (r.object && r.compact.empty())
        FZ_CHECK(strcmp(vtnh_last_error(), "new_page: text is not valid UTF-8") == 0, "%s",
                 vtnh_last_error());
    FZ_CHECK(vtnh_result_set_item(t.c_str()) == want, "%s", vtnh_last_error());
    FZ_CHECK(vtnh_result_add_setting(t.c_str()) == want, "%s", vtnh_last_error());
    // Read the item along paths made of its own first member name; on the
    // first run the top-level member must come back as yyjson gives it.
    std::string paths[] = {r.first + "." + r.first, "", ".", r.first + "."};
    for (const std::string &p : paths) vtnh_item_get(p.c_str());
    const char *got = vtnh_item_get(r.first.c_str());
    if (g_run == 1 && r.object) {
        std::string want = r.first_value;
        FZ_CHECK(r.first_null ? !got : got && want == got, "item_get(%s): %s, want %s",
                 r.first.c_str(), got ? got : "NULL", want.c_str());
    }
    int rc = vtnh_item_set("fuzz", t.c_str());
    FZ_CHECK(rc == (r.object ? 0 : VTNH_ERR_BAD_ARGS), "%d: %s", rc, vtnh_last_error());
    if (!r.first.empty() && !strchr(r.first.c_str(), '.')) vtnh_item_set(r.first.c_str(), nullptr);
    fz::check_state();
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fz::HeldCheck held;
    {
        std::string text(reinterpret_cast<const char *>(data), size);
        text.resize(strlen(text.c_str()));
        Reading r = read(text);
        g_text = &text;
        g_read = &r;
        g_run = 0;

        FZ_CHECK(vtnh_register("Json", handler, nullptr) == 0);
        FZ_CHECK(vtnh_invoke_begin("Json") == 0);
        int rc = vtnh_arg_set_json(text.c_str());
        fz::check_status("vtnh_arg_set_json", rc);
        if (!r.reads)
            FZ_CHECK(rc == VTNH_ERR_INVALID_ARG &&
                     strncmp(vtnh_last_error(), "arg_set_json: invalid JSON at byte ", 35) == 0);
        else
            FZ_CHECK(rc == 0 ? r.object : rc == VTNH_ERR_INVALID_ARG, "%d: %s", rc,
                     vtnh_last_error());
        fz::check_state();

        rc = vtnh_arg_set_item(text.c_str());
        FZ_CHECK(rc == (r.object ? 0 : VTNH_ERR_INVALID_ARG), "%d: %s", rc, vtnh_last_error());
        if (r.object) {
            const char *item = vtnh_out_item_json();
            FZ_CHECK(r.compact.empty() ? !item : item && r.compact == item);
        }
        FZ_CHECK(vtnh_invoke() == 0);
        if (!r.compact.empty() && !r.nonfinite) {
            FZ_CHECK(r.compact == vtnh_result_new_page());
            FZ_CHECK(r.compact == vtnh_result_setting(0));
        }
        fz::check_state();
        FZ_CHECK(vtnh_invoke() == 0);  // again, on the edited item
        fz::check_state();
    }
    vtnh_shutdown();
    held.after_shutdown();
    return 0;
}
