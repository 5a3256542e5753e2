// SPDX-License-Identifier: MIT
// Template scan and the reference table of handler names.
#include <cstdint>
#include <cstring>

#include "../base/counter.hpp"
#include "../base/json.hpp"
#include "inventory.hpp"

namespace vtnh {

// The inventory's record (docs/internals.md lists every global).
Inventory g_inventory;

namespace {

constexpr int kMaxDepth = kMaxScanDepth;
constexpr uint64_t kHashSeed = 0x14650fb0739d0383ULL;
constexpr uint64_t kHashPrime = 0x100000001b3ULL;
constexpr char kHandlerType[] = "NativeHandler";
constexpr size_t kHandlerTypeLen = sizeof kHandlerType - 1;  // 13

uint64_t name_hash(const char *name, size_t len) {
    uint64_t h = kHashSeed;
    for (size_t i = 0; i < len; i++) {
        h ^= static_cast<unsigned char>(name[i]);
        h *= kHashPrime;
    }
    return h;
}

// The slot holds exactly the len bytes at name.
inline bool slot_is(const RefSlot &slot, const char *name, size_t len) {
    return slot.name && slot.len == len && memcmp(slot.name, name, len) == 0;
}

// Grows the table (256 slots first, then doubling) and re-homes every name.
bool table_grow() {
    uint64_t cap = g_inventory.ref_capacity ? g_inventory.ref_capacity * 2 : 256;
    // The slot count is 64-bit on every target; where size_t is narrower a
    // table beyond it cannot be allocated, which is lack of memory.
    if (cap > SIZE_MAX / sizeof(RefSlot)) return false;
    RefSlot *slots = static_cast<RefSlot *>(calloc(static_cast<size_t>(cap), sizeof(RefSlot)));
    if (!slots) return false;
    for (uint64_t i = 0; i < g_inventory.ref_capacity; i++) {
        RefSlot &old = g_inventory.ref_slots[i];
        if (!old.name) continue;
        uint64_t j = name_hash(old.name, old.len) & (cap - 1);
        while (slots[j].name) j = (j + 1) & (cap - 1);
        slots[j] = old;
    }
    free(g_inventory.ref_slots);
    g_inventory.ref_slots = slots;
    g_inventory.ref_capacity = cap;
    return true;
}

// Where recently counted names were found in the table, by a cheap digest of
// the name: a hint only, always checked against the slot, so that it may be
// stale (after growth or a reset) without harm. A hit spares the name's hash
// and probe; what the table holds and when it grows do not depend on it.
// 4096 entries, 16 KiB of static storage.
constexpr int kHintBits = 12;
uint32_t g_slot_hint[size_t{1} << kHintBits];

inline size_t hint_index(const char *name, size_t len) {
    uint64_t a, b;
    if (len >= 8) {
        memcpy(&a, name, 8);
        memcpy(&b, name + len - 8, 8);
    } else if (len >= 4) {
        uint32_t x, y;
        memcpy(&x, name, 4);
        memcpy(&y, name + len - 4, 4);
        a = x;
        b = y;
    } else {
        a = static_cast<unsigned char>(name[0]) | static_cast<unsigned char>(name[len / 2]) << 8 |
            static_cast<unsigned char>(name[len - 1]) << 16;
        b = 0;
    }
    uint64_t x = (a ^ (b * 0x9e3779b97f4a7c15ULL) ^ len) * 0xbf58476d1ce4e5b9ULL;
    return static_cast<size_t>(x >> (64 - kHintBits));
}

// Counts one more reference to the name of len bytes (1 or more) if the
// table holds it where the hint says; a name found there holds no NUL.
inline bool hinted_inc(const char *name, size_t len, size_t hint) {
    uint32_t j = g_slot_hint[hint];
    if (j >= g_inventory.ref_capacity || !slot_is(g_inventory.ref_slots[j], name, len))
        return false;
    count_up(g_inventory.ref_slots[j].refs);
    return true;
}

// The slot of a table that has slots which holds the name of len bytes whose
// hash is h, or else the empty slot where that name would go.
inline uint64_t probe(const char *name, size_t len, uint64_t h) {
    uint64_t j = h & (g_inventory.ref_capacity - 1);
    while (g_inventory.ref_slots[j].name && !slot_is(g_inventory.ref_slots[j], name, len))
        j = (j + 1) & (g_inventory.ref_capacity - 1);
    return j;
}

// Counts one reference to the name of len bytes (1 or more, no NUL);
// false for lack of memory.
bool hm_inc(const char *name, size_t len, size_t hint) {
    uint64_t h = name_hash(name, len);
    if (g_inventory.ref_capacity) {
        uint64_t j = probe(name, len, h);
        if (g_inventory.ref_slots[j].name) {
            count_up(g_inventory.ref_slots[j].refs);
            g_slot_hint[hint] = static_cast<uint32_t>(j);
            return true;
        }
    }
    if (g_inventory.ref_capacity < 2 * g_inventory.ref_distinct + 2 && !table_grow()) return false;
    uint64_t j = probe(name, len, h);
    char *copy = xstrndup(name, len);
    if (!copy) return false;
    g_inventory.ref_slots[j] = RefSlot{copy, 1, static_cast<uint32_t>(len)};
    g_inventory.ref_distinct++;
    g_slot_hint[hint] = static_cast<uint32_t>(j);
    return true;
}

inline uint32_t word32(const char *p) {
    uint32_t w;
    memcpy(&w, p, sizeof w);
    return w;
}

inline uint64_t word64(const char *p) {
    uint64_t w;
    memcpy(&w, p, sizeof w);
    return w;
}

// The two member names the scan looks for, matched as name_matches does
// (A-Z folded to a-z, other bytes unchanged) a word at a time: both are all
// letters, and a byte folds to a lower-case letter exactly when setting its
// 0x20 bit gives that letter (only the letter and its capital do).
inline bool key_is_type(yyjson_val *key) {
    return (word32(unsafe_yyjson_get_str(key)) | 0x20202020u) == word32("type");
}

inline bool key_is_default_value(yyjson_val *key) {
    const char *k = unsafe_yyjson_get_str(key);
    return (word64(k) | 0x2020202020202020u) == word64("defaultv") &&
           (word32(k + 8) | 0x20202020u) == word32("alue");
}

// Counts one handler node and its name; false for lack of memory. Kept out
// of the sweep, which then keeps its state in registers.
__attribute__((noinline)) bool handle_node(yyjson_val *dv, int *per_call) {
    count_up(g_inventory.scan_node_count);
    count_up(*per_call);
    if (!dv || yyjson_is_null(dv)) {
        count_up(g_inventory.scan_empty_count);
        return true;
    }
    if (yyjson_is_arr(dv) || yyjson_is_obj(dv)) {
        warn("scan: DefaultValue is an object/array (legacy throws)");
        count_up(g_inventory.scan_empty_count);
        return true;
    }
    const char *text;
    size_t len;
    if (yyjson_is_str(dv) || yyjson_is_raw(dv)) {
        text = unsafe_yyjson_get_str(dv);
        len = unsafe_yyjson_get_len(dv);
    } else if (yyjson_is_bool(dv)) {
        bool b = unsafe_yyjson_get_bool(dv);
        text = b ? "true" : "false";
        len = b ? 4 : 5;
    } else {
        return true;  // typed numbers do not occur: numbers are read as raw text
    }
    if (len == 0) {
        count_up(g_inventory.scan_empty_count);
        return true;
    }
    // Counted as required like any other name, but no handler can have it.
    if (len > kMaxName && !memchr(text, '\0', len))
        warn("scan: handler name over %zu bytes cannot be registered", kMaxName);
    size_t hint = hint_index(text, len);
    if (hinted_inc(text, len, hint)) return true;
    // A NUL anywhere, the first byte included, makes the name unusable.
    if (memchr(text, '\0', len)) {
        warn("scan: handler name with embedded NUL ignored");
        count_up(g_inventory.scan_empty_count);
        return true;
    }
    return hm_inc(text, len, hint);
}

// The value after v in the document's value array: v's next sibling, or
// the end of the container that holds v.
inline yyjson_val *after(yyjson_val *v) { return unsafe_yyjson_get_next(v); }

// Handles the non-empty object obj if it is a handler node: its last "Type"
// and "DefaultValue" members, found along the sibling chain. leaf says that
// no member value is a container, so that every member takes two slots.
inline bool check_object(yyjson_val *obj, size_t len, bool leaf, int *per_call) {
    yyjson_val *type = nullptr, *dv = nullptr;
    yyjson_val *key = obj + 1;
    for (size_t i = 0; i < len; i++) {
        size_t klen = unsafe_yyjson_get_len(key);
        yyjson_val *val = key + 1;
        if (klen == 4 && key_is_type(key))
            type = val;
        else if (klen == 12 && key_is_default_value(key))
            dv = val;
        key = leaf ? val + 1 : after(val);
    }
    if (type && yyjson_is_str(type) && unsafe_yyjson_get_len(type) >= kHandlerTypeLen &&
        memcmp(unsafe_yyjson_get_str(type), kHandlerType, kHandlerTypeLen) == 0)
        return handle_node(dv, per_call);
    return true;
}

// Visits every value of the document from root in document order (keys are
// strings and count for nothing), with no recursion. yyjson keeps a
// document's values in one array in that order, each container followed by
// its subtree. top is the end of the innermost container entered (at first
// the end of the document) and ends[] holds the ends of the containers around
// it, so depth, the number of containers entered, is the depth of the value
// at v. A handler node is handled when its object is reached, before
// anything inside it. A container whose subtree is one slot per element (two
// per member) holds no non-empty container and is stepped over in one move.
// The values inside a container at depth 512 are each reported and not
// examined. False for lack of memory, which ends the sweep at once.
bool scan_walk(yyjson_val *root, int *per_call) {
    yyjson_val *ends[kMaxDepth];
    int depth = 0;
    yyjson_val *v = root, *top = after(root);
    for (;;) {
        if (!unsafe_yyjson_is_ctn(v)) {
            v++;
        } else {
            size_t len = unsafe_yyjson_get_len(v);
            yyjson_val *end = after(v);
            bool obj = unsafe_yyjson_is_obj(v);
            size_t span = static_cast<size_t>(end - v);
            bool leaf = span == 1 + (obj ? 2 * len : len);
            if (obj && len && !check_object(v, len, leaf, per_call)) return false;
            if (depth == kMaxDepth) {
                for (size_t i = 0; i < len; i++)
                    warn("scan: nesting deeper than %d skipped", kMaxDepth);
                v = end;
            } else if (leaf) {
                v = end;
            } else {
                ends[depth++] = top;
                top = end;
                v++;
                continue;  // a container that is not a leaf holds a value
            }
        }
        while (v == top) {
            if (!depth) return true;
            top = ends[--depth];
        }
    }
}

}  // namespace

void ref_table_free() {
    if (g_inventory.ref_slots) {
        for (uint64_t i = 0; i < g_inventory.ref_capacity; i++) free(g_inventory.ref_slots[i].name);
        free(g_inventory.ref_slots);
    }
    g_inventory.ref_slots = nullptr;
    g_inventory.ref_capacity = 0;
    g_inventory.ref_distinct = 0;
    g_inventory.scan_node_count = 0;
    g_inventory.scan_empty_count = 0;
}

int scan_template(const char *json) {
    if (!json) return fail(VTNH_ERR_INVALID_ARG, "scan: NULL template");
    int per_call = 0;
    {
        ReadDoc doc;
        if (int rc = parse_json(json, "scan", &doc.p)) return rc;
        yyjson_val *root = doc.root();
        if (!yyjson_is_obj(root))
            warn("scan: template root is not an object (legacy cannot load it)");
        if (!scan_walk(root, &per_call)) return oom();
    }
    g_inventory.scan_generation++;
    return per_call;
}

}  // namespace vtnh

using namespace vtnh;

extern "C" {

VTNH_API void vtnh_scan_reset(void) {
    VTNH_THREAD_GUARD();
    ref_table_free();
    g_inventory.scan_generation++;
    scan_cache_drop();
    warnings_clear();
}

VTNH_API int vtnh_scan_node_count(void) {
    VTNH_THREAD_GUARD(kBusy);
    return g_inventory.scan_node_count;
}

VTNH_API int vtnh_scan_empty_count(void) {
    VTNH_THREAD_GUARD(kBusy);
    return g_inventory.scan_empty_count;
}

VTNH_API int vtnh_required_refs(const char *name) {
    VTNH_THREAD_GUARD(kBusy);
    if (!name || !g_inventory.ref_capacity) return 0;
    size_t len = strlen(name);
    const RefSlot &slot = g_inventory.ref_slots[probe(name, len, name_hash(name, len))];
    return slot.name ? slot.refs : 0;
}

}  // extern "C"
