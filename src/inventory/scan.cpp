// Template scan and the reference table of handler names.
#include "../internal.hpp"

namespace {

constexpr int kMaxDepth = 512;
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

// Slot text equals the len bytes at name (which hold no NUL).
bool slot_is(const char *slot, const char *name, size_t len) {
    return strncmp(slot, name, len) == 0 && slot[len] == '\0';
}

// Grows the table (256 slots first, then doubling) and re-homes every name.
bool table_grow() {
    uint64_t cap = G.ref_capacity ? G.ref_capacity * 2 : 256;
    RefSlot *slots = static_cast<RefSlot *>(calloc(cap, sizeof(RefSlot)));
    if (!slots) return false;
    for (uint64_t i = 0; i < G.ref_capacity; i++) {
        RefSlot &old = G.ref_slots[i];
        if (!old.name) continue;
        uint64_t j = name_hash(old.name, strlen(old.name)) & (cap - 1);
        while (slots[j].name) j = (j + 1) & (cap - 1);
        slots[j] = old;
    }
    free(G.ref_slots);
    G.ref_slots = slots;
    G.ref_capacity = cap;
    return true;
}

// Counts one reference to the name of len bytes; false for lack of memory.
bool hm_inc(const char *name, size_t len) {
    uint64_t h = name_hash(name, len);
    if (G.ref_capacity) {
        for (uint64_t j = h & (G.ref_capacity - 1); G.ref_slots[j].name;
             j = (j + 1) & (G.ref_capacity - 1)) {
            if (slot_is(G.ref_slots[j].name, name, len)) {
                G.ref_slots[j].refs++;
                return true;
            }
        }
    }
    if (G.ref_capacity < 2 * G.ref_distinct + 2 && !table_grow()) return false;
    uint64_t j = h & (G.ref_capacity - 1);
    while (G.ref_slots[j].name) j = (j + 1) & (G.ref_capacity - 1);
    char *copy = xstrndup(name, len);
    if (!copy) return false;
    G.ref_slots[j] = RefSlot{copy, 1};
    G.ref_distinct++;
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

// Counts one handler node and its name; false for lack of memory.
bool handle_node(yyjson_val *dv, int *per_call) {
    G.scan_node_count++;
    (*per_call)++;
    if (!dv || yyjson_is_null(dv)) {
        G.scan_empty_count++;
        return true;
    }
    if (yyjson_is_arr(dv) || yyjson_is_obj(dv)) {
        warn("scan: DefaultValue is an object/array (legacy throws)");
        G.scan_empty_count++;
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
        G.scan_empty_count++;
        return true;
    }
    // A NUL anywhere, the first byte included, makes the name unusable.
    if (memchr(text, '\0', len)) {
        warn("scan: handler name with embedded NUL ignored");
        G.scan_empty_count++;
        return true;
    }
    return hm_inc(text, len);
}

bool scan_walk(yyjson_val *v, int depth, int *per_call);

// Walks one element or member value at depth. A scalar within the depth
// limit holds nothing to count, so only containers, and any value past the
// limit (which is reported), cost a call.
inline bool walk_child(yyjson_val *child, int depth, int *per_call) {
    if (depth <= kMaxDepth && !yyjson_is_ctn(child)) return true;
    return scan_walk(child, depth, per_call);
}

// Pre-order walk; values deeper than 512 are reported once each, not entered.
bool scan_walk(yyjson_val *v, int depth, int *per_call) {
    if (depth > kMaxDepth) {
        warn("scan: nesting deeper than %d skipped", kMaxDepth);
        return true;
    }
    yyjson_val *key, *val;
    size_t idx, max;
    if (yyjson_is_arr(v)) {
        yyjson_arr_foreach(v, idx, max, val) {
            if (!walk_child(val, depth + 1, per_call)) return false;
        }
        return true;
    }
    if (!yyjson_is_obj(v) || unsafe_yyjson_get_len(v) == 0) return true;

    yyjson_val *type = nullptr, *dv = nullptr;
    // Member values at the depth limit are all reported; below it only the
    // containers among them are walked, so an object without any is done
    // after this first pass.
    bool walk_members = depth + 1 > kMaxDepth;
    yyjson_obj_foreach(v, idx, max, key, val) {
        size_t klen = unsafe_yyjson_get_len(key);
        if (klen == 4 && key_is_type(key))
            type = val;
        else if (klen == 12 && key_is_default_value(key))
            dv = val;
        walk_members |= yyjson_is_ctn(val);
    }
    if (type && yyjson_is_str(type) && unsafe_yyjson_get_len(type) >= kHandlerTypeLen &&
        memcmp(unsafe_yyjson_get_str(type), kHandlerType, kHandlerTypeLen) == 0) {
        if (!handle_node(dv, per_call)) return false;
    }
    if (!walk_members) return true;
    yyjson_obj_foreach(v, idx, max, key, val) {
        if (!walk_child(val, depth + 1, per_call)) return false;
    }
    return true;
}

}  // namespace

void ref_table_free() {
    if (G.ref_slots) {
        for (uint64_t i = 0; i < G.ref_capacity; i++) free(G.ref_slots[i].name);
        free(G.ref_slots);
    }
    G.ref_slots = nullptr;
    G.ref_capacity = 0;
    G.ref_distinct = 0;
    G.scan_node_count = 0;
    G.scan_empty_count = 0;
}

extern "C" {

VTNH_API int vtnh_scan_template(const char *json) {
    if (!json) return vtnh__fail(VTNH_ERR_INVALID_ARG, "scan: NULL template");
    yyjson_doc *doc = parse_json(json, "scan");
    if (!doc) return VTNH_ERR_INVALID_ARG;
    yyjson_val *root = yyjson_doc_get_root(doc);
    if (!yyjson_is_obj(root)) warn("scan: template root is not an object (legacy cannot load it)");
    int per_call = 0;
    bool ok = scan_walk(root, 0, &per_call);
    yyjson_doc_free(doc);
    if (!ok) return vtnh__fail(VTNH_ERR_OOM, "out of memory");
    G.scan_generation++;
    return per_call;
}

VTNH_API void vtnh_scan_reset(void) {
    ref_table_free();
    G.scan_generation++;
    scan_cache_drop();
    warnings_clear();
}

VTNH_API int vtnh_scan_node_count(void) { return G.scan_node_count; }

VTNH_API int vtnh_scan_empty_count(void) { return G.scan_empty_count; }

VTNH_API int vtnh_required_refs(const char *name) {
    if (!name || !G.ref_capacity) return 0;
    size_t len = strlen(name);
    for (uint64_t j = name_hash(name, len) & (G.ref_capacity - 1); G.ref_slots[j].name;
         j = (j + 1) & (G.ref_capacity - 1))
        if (strcmp(G.ref_slots[j].name, name) == 0) return G.ref_slots[j].refs;
    return 0;
}

}  // extern "C"
