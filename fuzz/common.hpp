// SPDX-License-Identifier: MIT
// What the fuzz targets share: a reader of the fuzzer's bytes, a count of
// the live heap blocks (through the sanitizer's malloc and free hooks), and
// the invariants checked after every step:
//   - a non-NULL summary or output map text reads as strict JSON, and the
//     summary has its 19 members in order, each of its type, agreeing with
//     the getters; the item and the stored result texts read with numbers as
//     raw text (they keep the host's NaN) and are compact;
//   - the output map is written as JSON exactly when all its texts are UTF-8;
//   - every count is within its limit and every index getter ends there;
//   - the required list is sorted and holds the missing list;
//   - after vtnh_shutdown no block is held that was not held before.
// A broken invariant aborts with a message, which the fuzzer reports.
#pragma once

#include <sanitizer/allocator_interface.h>
#include <yyjson.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <pthread.h>
#include <unistd.h>

#include "vtnh.h"

namespace fz {

[[noreturn]] inline void fail_at(const char *file, int line, const char *cond, const char *fmt,
                                 ...) {
    va_list ap;
    va_start(ap, fmt);
    fprintf(stderr, "\ninvariant broken at %s:%d: %s: ", file, line, cond);
    vfprintf(stderr, fmt, ap);
    fprintf(stderr, "\n");
    va_end(ap);
    abort();
}

// FZ_CHECK(cond) or FZ_CHECK(cond, "format", args...).
#define FZ_CHECK(cond, ...)                                                    \
    do {                                                                       \
        if (!(cond)) ::fz::fail_at(__FILE__, __LINE__, #cond, "" __VA_ARGS__); \
    } while (0)

// ---- live heap blocks ------------------------------------------------------------

// Only the fuzzing thread counts: libFuzzer's own threads allocate and free
// at any time (a new thread frees its start state when it begins).
inline long g_live;
inline pthread_t g_fuzzing_thread;
inline void on_malloc(const volatile void *p, size_t) {
    if (p && pthread_equal(pthread_self(), g_fuzzing_thread)) g_live++;
}
inline void on_free(const volatile void *p) {
    if (p && pthread_equal(pthread_self(), g_fuzzing_thread)) g_live--;
}
// Called from LLVMFuzzerInitialize. The dynamic loader allocates when it
// binds a symbol lazily, on the first call through it, which would count as
// a held block: the target runs itself again with every symbol bound at load.
inline void count_blocks(char ***argv) {
    if (!getenv("LD_BIND_NOW")) {
        setenv("LD_BIND_NOW", "1", 1);
        execv("/proc/self/exe", *argv);
        fail_at(__FILE__, __LINE__, "execv", "cannot run again with LD_BIND_NOW set");
    }
    g_fuzzing_thread = pthread_self();
    __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
}

// Checks that vtnh_shutdown leaves no block of the run behind.
struct HeldCheck {
    long before = g_live;
    void after_shutdown() const {
        FZ_CHECK(g_live == before, "%ld blocks still held after vtnh_shutdown", g_live - before);
    }
};

// ---- reading the fuzzer's bytes ---------------------------------------------------

struct Input {
    const uint8_t *p;
    size_t n;

    bool empty() const { return n == 0; }
    uint8_t byte() {
        if (!n) return 0;
        n--;
        return *p++;
    }
    uint32_t u16() { return static_cast<uint32_t>(byte()) | static_cast<uint32_t>(byte()) << 8; }
    // A text of a length read first (one byte, or two after 0xff), up to max.
    std::string text(size_t max = 65535) {
        size_t len = byte();
        if (len == 0xff) len = u16();
        if (len > max) len = max;
        if (len > n) len = n;
        std::string s(reinterpret_cast<const char *>(p), len);
        p += len;
        n -= len;
        return s;
    }
    std::string rest() { return text_of(n); }
    std::string text_of(size_t len) {
        if (len > n) len = n;
        std::string s(reinterpret_cast<const char *>(p), len);
        p += len;
        n -= len;
        return s;
    }
    // One of the given texts, or NULL.
    template <size_t N>
    const char *pick(const char *const (&list)[N]) {
        return list[byte() % N];
    }
};

// ---- checks -----------------------------------------------------------------------

inline bool utf8_ok(const char *s) {
    const unsigned char *u = reinterpret_cast<const unsigned char *>(s);
    while (*u) {
        unsigned c = *u;
        int n = c < 0x80                 ? 0
                : c >= 0xC2 && c <= 0xDF ? 1
                : c >= 0xE0 && c <= 0xEF ? 2
                : c >= 0xF0 && c <= 0xF4 ? 3
                                         : -1;
        if (n < 0) return false;
        unsigned lo = 0x80, hi = 0xBF;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
        for (int i = 1; i <= n; i++) {
            unsigned b = u[i];
            if (i == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) return false;
        }
        u += n + 1;
    }
    return true;
}

// A parsed strict JSON text that frees itself.
struct Doc {
    yyjson_doc *doc;
    explicit Doc(const char *text, yyjson_read_flag flags = 0)
        : doc(text ? yyjson_read(text, strlen(text), flags) : nullptr) {}
    ~Doc() { yyjson_doc_free(doc); }
    Doc(const Doc &) = delete;
    Doc &operator=(const Doc &) = delete;
    yyjson_val *root() const { return yyjson_doc_get_root(doc); }
};

inline bool str_is(yyjson_val *v, const char *s) {
    return s ? yyjson_is_str(v) && strcmp(yyjson_get_str(v), s) == 0 : yyjson_is_null(v);
}

// s as the library writes it into JSON: each invalid UTF-8 sequence (a byte
// that cannot begin a character, else the longest start of one that breaks
// off) as U+FFFD.
inline std::string shown(const char *s) {
    const unsigned char *u = reinterpret_cast<const unsigned char *>(s);
    std::string out;
    size_t len = strlen(s), i = 0;
    while (i < len) {
        unsigned c = u[i];
        int n = c < 0x80                 ? 0
                : c >= 0xC2 && c <= 0xDF ? 1
                : c >= 0xE0 && c <= 0xEF ? 2
                : c >= 0xF0 && c <= 0xF4 ? 3
                                         : -1;
        if (n < 0) {
            out += "\xEF\xBF\xBD";
            i++;
            continue;
        }
        unsigned lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
        unsigned hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
        int k = 1;
        while (k <= n && i + k < len &&
               (k == 1 ? u[i + 1] >= lo && u[i + 1] <= hi : (u[i + k] & 0xC0) == 0x80))
            k++;
        if (k == n + 1)
            out.append(s + i, static_cast<size_t>(k));
        else
            out += "\xEF\xBF\xBD";
        i += static_cast<size_t>(k);
    }
    return out;
}

// v is the string s as the library writes it, or null for NULL.
inline bool shows(yyjson_val *v, const char *s) {
    return s ? yyjson_is_str(v) && yyjson_get_str(v) == shown(s) : yyjson_is_null(v);
}

// The summary, if any, against the getters.
inline void check_summary() {
    const char *text = vtnh_result_json();
    if (!text) return;
    // Strict JSON; a number beyond what a double holds is JSON too, and the
    // summary keeps such a number's own digits.
    Doc d(text, YYJSON_READ_BIGNUM_AS_RAW);
    FZ_CHECK(d.doc, "the summary is not strict JSON: %.200s", text);
    yyjson_val *root = d.root();
    static const char *const names[] = {"handler",
                                        "code",
                                        "status",
                                        "has_result",
                                        "ok",
                                        "message_key",
                                        "message",
                                        "dismiss",
                                        "go_back",
                                        "reload",
                                        "close",
                                        "new_page",
                                        "item",
                                        "settings",
                                        "log",
                                        "alerts",
                                        "runtime_settings",
                                        "changed",
                                        "removed",
                                        "error"};
    constexpr int kMembers = sizeof names / sizeof names[0];
    FZ_CHECK(yyjson_obj_size(root) == kMembers, "%zu summary members", yyjson_obj_size(root));
    yyjson_val *m[kMembers];
    yyjson_obj_iter it = yyjson_obj_iter_with(root);
    for (int i = 0; i < kMembers; i++) {
        yyjson_val *k = yyjson_obj_iter_next(&it);
        FZ_CHECK(strcmp(yyjson_get_str(k), names[i]) == 0, "member %d is %s", i, yyjson_get_str(k));
        m[i] = yyjson_obj_iter_get_val(k);
    }
    FZ_CHECK(yyjson_is_str(m[0]) && utf8_ok(yyjson_get_str(m[0])));
    FZ_CHECK(yyjson_is_int(m[1]));
    int code = static_cast<int>(yyjson_get_sint(m[1]));
    FZ_CHECK(str_is(m[2], vtnh_strerror(code)));
    FZ_CHECK(yyjson_get_bool(m[3]) == (vtnh_result_has_result() != 0));
    FZ_CHECK(yyjson_get_bool(m[4]) == (vtnh_result_ok() != 0));
    FZ_CHECK(shows(m[5], vtnh_result_message_key()));
    FZ_CHECK(shows(m[6], vtnh_result_message()));
    FZ_CHECK(yyjson_get_bool(m[7]) == (vtnh_result_dismiss() != 0));
    FZ_CHECK(yyjson_get_bool(m[8]) == (vtnh_result_go_back() != 0));
    FZ_CHECK(yyjson_get_bool(m[9]) == (vtnh_result_reload() != 0));
    FZ_CHECK(yyjson_get_bool(m[10]) == (vtnh_result_intent("close") != 0));
    FZ_CHECK(vtnh_result_close() == vtnh_result_intent("close"));
    FZ_CHECK(yyjson_is_null(m[11]) || yyjson_is_obj(m[11]));
    FZ_CHECK(vtnh_result_new_page() || yyjson_is_null(m[11]));
    FZ_CHECK(yyjson_is_null(m[12]) || yyjson_is_obj(m[12]));
    FZ_CHECK(vtnh_result_item() || yyjson_is_null(m[12]));
    FZ_CHECK(yyjson_arr_size(m[13]) == static_cast<size_t>(vtnh_result_setting_count()));
    FZ_CHECK(yyjson_arr_size(m[14]) == static_cast<size_t>(vtnh_log_count()));
    size_t i, n;
    yyjson_val *v;
    yyjson_arr_foreach(m[14], i, n, v) {
        FZ_CHECK(yyjson_obj_size(v) == 2);
        FZ_CHECK(shows(yyjson_obj_get(v, "key"), vtnh_log_key(static_cast<int>(i))));
        FZ_CHECK(shows(yyjson_obj_get(v, "text"), vtnh_log_text(static_cast<int>(i))));
    }
    // "alerts": what vtnh_alert gives, in order.
    FZ_CHECK(yyjson_is_arr(m[15]) && yyjson_arr_size(m[15]) <= VTNH_MAX_ALERTS);
    FZ_CHECK(yyjson_arr_size(m[15]) == static_cast<size_t>(vtnh_alert_count()));
    FZ_CHECK(!vtnh_alert(vtnh_alert_count()) && !vtnh_alert(-1));
    yyjson_arr_foreach(m[15], i, n, v) FZ_CHECK(shows(v, vtnh_alert(static_cast<int>(i))));
    // Only lack of memory keeps the settings from being written.
    FZ_CHECK(yyjson_obj_size(m[16]) == static_cast<size_t>(vtnh_out_count()));
    yyjson_obj_iter rs = yyjson_obj_iter_with(m[16]);
    for (int k = 0; k < vtnh_out_count(); k++) {
        yyjson_val *key = yyjson_obj_iter_next(&rs);
        FZ_CHECK(shows(key, vtnh_out_key(k)), "runtime_settings key %d", k);
        FZ_CHECK(shows(yyjson_obj_iter_get_val(key), vtnh_out_value(vtnh_out_key(k))),
                 "runtime_settings value %d", k);
    }
    // "changed": the keys of `settings` that changed, in order.
    size_t c = 0;
    for (int k = 0; k < vtnh_out_count(); k++) {
        if (vtnh_out_changed(vtnh_out_key(k)) != 1) continue;
        FZ_CHECK(shows(yyjson_arr_get(m[17], c), vtnh_out_key(k)), "changed[%zu]", c);
        c++;
    }
    FZ_CHECK(yyjson_arr_size(m[17]) == c);
    // "removed": what vtnh_out_removed gives, in order.
    FZ_CHECK(yyjson_arr_size(m[18]) == static_cast<size_t>(vtnh_out_removed_count()));
    yyjson_arr_foreach(m[18], i, n, v)
        FZ_CHECK(shows(v, vtnh_out_removed(static_cast<int>(i))), "removed[%zu]", i);
    FZ_CHECK(!vtnh_out_removed(vtnh_out_removed_count()) && !vtnh_out_removed(-1));
    // "error": the failure message of a failed run, none of a successful one.
    FZ_CHECK(shows(m[19], vtnh_result_error()));
    FZ_CHECK(code == 0 ? yyjson_is_null(m[19]) : yyjson_get_len(m[19]) > 0, "code %d, error %s",
             code, vtnh_result_error() ? vtnh_result_error() : "null");
}

// The output map: always written, each invalid UTF-8 sequence as U+FFFD.
inline void check_out() {
    int count = vtnh_out_count();
    FZ_CHECK(count >= 0 && count <= VTNH_MAX_MAP_ENTRIES, "%d settings", count);
    FZ_CHECK(!vtnh_out_key(count) && !vtnh_out_key(-1));
    bool all_utf8 = true;
    for (int i = 0; i < count; i++) {
        const char *k = vtnh_out_key(i);
        FZ_CHECK(k != nullptr);
        const char *v = vtnh_out_value(k);
        if (!utf8_ok(k) || (v && !utf8_ok(v))) all_utf8 = false;
    }
    const char *json = vtnh_out_json();
    // Each invalid UTF-8 sequence is written as U+FFFD: only a closed
    // invocation gives no text.
    if (!json) {
        FZ_CHECK(count == 0, "the output map is not written");
        return;
    }
    Doc d(json);
    FZ_CHECK(d.doc && yyjson_obj_size(d.root()) == static_cast<size_t>(count),
             "the output map text is not its %d entries: %.200s", count, json);
    if (all_utf8) {
        yyjson_obj_iter it = yyjson_obj_iter_with(d.root());
        for (int i = 0; i < count; i++)
            FZ_CHECK(str_is(yyjson_obj_iter_next(&it), vtnh_out_key(i)), "key %d", i);
    }
}

// A stored compact text (a result's JSON, the item) is valid UTF-8, reads
// with numbers as raw text, and is a fixed point of reading and writing.
inline void check_stored(const char *text) {
    if (!text) return;
    Doc d(text, YYJSON_READ_NUMBER_AS_RAW | YYJSON_READ_ALLOW_INF_AND_NAN |
                    YYJSON_READ_ALLOW_INVALID_UNICODE);
    FZ_CHECK(d.doc && yyjson_is_obj(d.root()), "stored text does not read: %.200s", text);
    char *again = yyjson_write(d.doc, 0, nullptr);
    FZ_CHECK(again && strcmp(again, text) == 0, "stored text is not compact: %.200s", text);
    free(again);
    FZ_CHECK(utf8_ok(text));
}

inline void check_state() {
    FZ_CHECK(strlen(vtnh_last_error()) <= VTNH_MAX_ERROR_BYTES);
    int nw = vtnh_warning_count();
    FZ_CHECK(nw >= 0 && nw <= VTNH_MAX_WARNINGS, "%d warnings", nw);
    for (int i = 0; i < nw; i++)
        FZ_CHECK(vtnh_warning(i) && strlen(vtnh_warning(i)) <= VTNH_MAX_WARNING_BYTES);
    FZ_CHECK(!vtnh_warning(nw) && !vtnh_warning(-1));

    int nh = vtnh_count();
    FZ_CHECK(nh >= 0 && !vtnh_name(nh) && !vtnh_name(-1));
    for (int i = 0; i < nh && i < 64; i++) {
        size_t len = strlen(vtnh_name(i));
        FZ_CHECK(len >= 1 && len <= VTNH_MAX_NAME_BYTES);
        FZ_CHECK(vtnh_is_registered(vtnh_name(i)));
    }

    if (vtnh_pending() != 0) {
        // A pending run refuses the calls on the invocation.
        FZ_CHECK(vtnh_out_count() == VTNH_ERR_INVALID_ARG && !vtnh_out_json() &&
                 vtnh_log_count() == VTNH_ERR_INVALID_ARG && !vtnh_result_json() &&
                 !vtnh_out_item_json());
    } else {
        check_out();
        int logs = vtnh_log_count(), settings = vtnh_result_setting_count();
        FZ_CHECK(logs >= 0 && logs <= VTNH_MAX_LOG_LINES && !vtnh_log_key(logs) &&
                 !vtnh_log_text(logs));
        FZ_CHECK(settings >= 0 && settings <= VTNH_MAX_SETTINGS && !vtnh_result_setting(settings));
        for (int i = 0; i < settings; i++) check_stored(vtnh_result_setting(i));
        check_stored(vtnh_result_new_page());
        check_stored(vtnh_result_item());
        // The item keeps its numbers as the host wrote them (NaN too): it
        // reads with the library's own flags and is its own compact form.
        check_stored(vtnh_out_item_json());
        check_summary();
    }

    int req = vtnh_required_count(), miss = vtnh_missing_count();
    FZ_CHECK(req >= 0 && miss >= 0 && miss <= req, "%d required, %d missing", req, miss);
    for (int i = 1; i < req; i++) FZ_CHECK(strcmp(vtnh_required(i - 1), vtnh_required(i)) < 0);
    for (int i = 0; i < miss; i++) {
        const char *name = vtnh_missing(i);
        FZ_CHECK(name && !vtnh_is_registered(name) && vtnh_required_refs(name) > 0);
    }
    FZ_CHECK(!vtnh_required(req) && !vtnh_missing(miss));
    FZ_CHECK(vtnh_scan_node_count() >= vtnh_scan_empty_count() && vtnh_scan_empty_count() >= 0);
}

// A status code of the library (a deferral's too).
inline void check_status(const char *what, int rc) {
    FZ_CHECK((rc <= 0 && rc >= -6) || rc == VTNH_PENDING, "%s returned %d", what, rc);
}

}  // namespace fz
