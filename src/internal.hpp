// The library's one state record and what its units share.
//
// Library code uses no exceptions, no RTTI and nothing of the C++ runtime:
// all memory comes from malloc/calloc/realloc/free, so that every allocation
// failure can be reported as -6 or NULL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <yyjson.h>

#include "vtnh.h"

#if YYJSON_VERSION_MAJOR != 0 || YYJSON_VERSION_MINOR != 12
#error "vtnh is built against yyjson 0.12.x"
#endif

#define VTNH_PRINTF(f, a) __attribute__((format(printf, f, a)))

namespace vtnh {

// Limits shared by the units.
inline constexpr size_t kMaxName = 1024;            // handler names
inline constexpr size_t kMaxKey = 65536;            // map and context keys
inline constexpr size_t kMaxValue = 16777216;       // values set one at a time
inline constexpr int kMaxEntries = 4096;            // entries of a map, result lists
inline constexpr size_t kMaxJson = 67108864;        // JSON texts read
inline constexpr int kMaxWarnings = 256;
inline constexpr size_t kWarningBuf = 512;          // a warning keeps 511 bytes
inline constexpr size_t kErrBuf = 1024;             // the last error keeps 1023 bytes

// Reader flags for host texts and templates: trailing commas, comments,
// Infinity/NaN, numbers as raw text, invalid UTF-8 taken as is, a BOM.
inline constexpr yyjson_read_flag kHostReadFlags =
    YYJSON_READ_ALLOW_TRAILING_COMMAS | YYJSON_READ_ALLOW_COMMENTS |
    YYJSON_READ_ALLOW_INF_AND_NAN | YYJSON_READ_NUMBER_AS_RAW |
    YYJSON_READ_ALLOW_INVALID_UNICODE | YYJSON_READ_ALLOW_BOM;
static_assert(kHostReadFlags == 380);

}  // namespace vtnh

// ---- Records -------------------------------------------------------------

struct KvEntry {
    char *key;    // never NULL, may be empty
    char *value;  // NULL for a key without a value
};

// Ordered string map with unique byte-compared keys.
struct StrMap {
    KvEntry *entries;
    int count;
    int capacity;
};

struct HandlerEntry {
    char *name;
    vtnh_handler_fn fn;
    void *user;
    int builtin;
};

struct RefSlot {
    char *name;  // NULL marks an empty slot
    int32_t refs;
    uint32_t len;  // strlen(name), kept in what would be padding
};
static_assert(sizeof(RefSlot) == 16 && vtnh::kMaxJson <= UINT32_MAX);

struct BuiltinRow {
    const char *name;
    vtnh_handler_fn fn;
};

struct State {
    int initialized;
    // registry
    HandlerEntry *handlers;
    int handler_count;
    int handler_capacity;
    int registry_generation;
    // host callbacks and context
    vtnh_alert_fn alert_cb;
    void *alert_user;
    vtnh_translate_fn translate_cb;
    void *translate_user;
    vtnh_indicator_fn indicator_cb;
    void *indicator_user;
    vtnh_uuid_fn uuid_cb;
    void *uuid_user;
    vtnh_validation_fn validation_cb;
    void *validation_user;
    StrMap context;
    // template inventory
    RefSlot *ref_slots;
    uint64_t ref_capacity;
    uint64_t ref_distinct;
    int32_t scan_node_count;
    int32_t scan_empty_count;
    int32_t scan_generation;
    char **required_names;
    int32_t required_count;
    int32_t required_built_scan;
    int required_valid;
    char **missing_names;
    int32_t missing_count;
    int32_t missing_built_registry;
    int32_t missing_built_scan;
    int missing_valid;
    // invocation frame
    int invocation_open;
    int in_handler;
    int invoked;
    int result_code;
    char *invocation_name;
    StrMap out;
    StrMap snapshot;
    yyjson_mut_doc *item_doc;
    // result record
    int intent_ok;
    int intent_dismiss;
    int intent_go_back;
    int intent_reload;
    int intent_close;
    int result_touched;
    char *message_key;
    char *message_text;
    char *new_page_json;
    char *item_json;
    char **setting_jsons;
    int setting_count;
    char **log_keys;
    char **log_texts;
    int log_count;
    char **alert_texts;
    int alert_count;
    // texts last handed to the host by the five caching getters
    char *result_json_cache;
    char *out_json_cache;
    char *out_item_json_cache;
    char *item_get_cache;
    char *minted_id_cache;
};

extern State G;
extern char g_err[vtnh::kErrBuf];
extern char *g_warn[vtnh::kMaxWarnings];
extern int g_nwarn;

// JSON member names match when they have the same length in bytes and equal
// bytes after A-Z are folded to a-z; other bytes compare unchanged.
inline bool name_matches(const char *a, size_t alen, const char *b, size_t blen) {
    if (alen != blen) return false;
    for (size_t i = 0; i < alen; i++) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// ---- frame/status --------------------------------------------------------
int vtnh__fail(int code, const char *fmt, ...) VTNH_PRINTF(2, 3);
void set_err(const char *fmt, ...) VTNH_PRINTF(1, 2);
void warn(const char *fmt, ...) VTNH_PRINTF(1, 2);
void warnings_clear();
inline void err_clear() { g_err[0] = '\0'; }

// ---- frame/state ---------------------------------------------------------
// Initialises the library when it is not initialised; 0 or the failing status.
int ensure_init();
void state_free();
void scan_cache_drop();

// ---- frame/registry ------------------------------------------------------
char *xstrdup(const char *text);
char *xstrndup(const char *text, size_t len);
// Index of the handler entry with exactly that name, or -1.
int registry_find(const char *name);

// ---- frame/hooks ---------------------------------------------------------
const char *vtnh__ctx(const char *key);

// ---- invocation/maps -----------------------------------------------------
int kv_find(const StrMap *m, const char *key);
// Like kv_find, but tries index hint first (maps often share their order).
int kv_find_hint(const StrMap *m, const char *key, int hint);
int kv_set(StrMap *m, const char *key, const char *value);
void kv_clear(StrMap *m);
void kv_remove_at(StrMap *m, int index);
int kv_copy();
// The shared length limits of keys and values set one at a time: 0 with the
// length measured (up to one byte past the limit), or -5 with the message.
int check_key_length(const char *key, size_t *len);
int check_value_length(const char *value, size_t *len);
int map_set_checked(const char *key, const char *value);
// map_set_checked for a key whose index in `out` the caller has just looked
// up with kv_find (-1: absent), so that `out` is searched once.
int map_set_checked_at(const char *key, const char *value, int found);
yyjson_doc *parse_json(const char *text, const char *label);
char *scalar_text(yyjson_val *v, bool *null_or_absent, bool *not_scalar);
int vtnh__settings_merge_obj(yyjson_val *v);
char *map_json();
char *vtnh__settings_json();

// ---- invocation/json_write ------------------------------------------------
// Compact writes (flags 0) whose result is guaranteed valid UTF-8; NULL when
// the writer fails, memory runs out or a string is not valid UTF-8.
bool utf8_valid(const char *s, size_t len);
char *write_mut_doc(yyjson_mut_doc *doc);
char *write_mut_val(yyjson_mut_val *val);
char *write_doc(yyjson_doc *doc);
// A new mutable document whose root is an empty object; NULL for lack of memory.
yyjson_mut_doc *new_object_doc();

// ---- invocation/frame ----------------------------------------------------
void invocation_reset();
void result_reset();

// ---- invocation/output ----------------------------------------------------
// The change test of one name; hint is the index tried first in both maps.
int out_changed_at(const char *name, int hint);

// ---- invocation/services -------------------------------------------------
// The translation rule; returns a new copy of the text, or NULL for lack of memory.
char *translate_text(const char *key, const char *display);
void vtnh__alert(const char *key, const char *display);

// ---- builtin -------------------------------------------------------------
extern const BuiltinRow *const vtnh_builtin_tab;
extern const int vtnh_builtin_n;
int vtnh__clear_settings();
int vtnh__validation(const char *service, const char *request, char **response);

// ---- inventory/scan --------------------------------------------------------
// Frees the reference table and zeroes its counters (not the generation).
void ref_table_free();

// ---- inventory/catalogue -------------------------------------------------
struct KnownRow {
    const char *name;
    const char *kind;
};
extern const KnownRow *const vtnh_known_tab;
extern const int vtnh_known_n;

// Small owner of a malloc'd block, freed on scope exit.
template <typename T>
struct MallocPtr {
    T *p = nullptr;
    MallocPtr() = default;
    explicit MallocPtr(T *q) : p(q) {}
    MallocPtr(const MallocPtr &) = delete;
    MallocPtr &operator=(const MallocPtr &) = delete;
    ~MallocPtr() { free(p); }
    T *release() {
        T *q = p;
        p = nullptr;
        return q;
    }
    T *get() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};
