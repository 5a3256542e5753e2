// SPDX-License-Identifier: MIT
// Template scan and the reference table of handler names.
#include <climits>
#include <cstdint>
#include <cstring>

#include "../base/counter.hpp"
#include "../base/json.hpp"
#include "inventory.hpp"
#include "places.hpp"

namespace vtnh_impl {

// The inventory's record (docs/internals.md lists every global).
Inventory g_inventory;

namespace {

constexpr int kMaxDepth = kMaxScanDepth;
constexpr uint64_t kHashSeed = 0x14650fb0739d0383ULL;
constexpr uint64_t kHashPrime = 0x100000001b3ULL;
constexpr char kHandlerType[] = "NativeHandler";
constexpr size_t kHandlerTypeLen = sizeof kHandlerType - 1;  // 13

// The scan's warnings, fixed texts.
constexpr char kWarnRoot[] = "scan: template root is not an object (legacy cannot load it)";
constexpr char kWarnDeep[] = "scan: nesting deeper than 512 skipped";
constexpr char kWarnContainer[] = "scan: DefaultValue is an object/array (legacy throws)";
constexpr char kWarnNul[] = "scan: handler name with embedded NUL ignored";
constexpr char kWarnLongName[] = "scan: handler name over 1024 bytes cannot be registered";
static_assert(kMaxName == 1024, "kWarnLongName names the limit");
static_assert(kMaxDepth == 512, "kWarnDeep names the depth");

// The sites a located scan gathers, in the order the scan meets them. While
// the scan runs, a node's name points into the document (or is a literal);
// finish() moves the names into one block. An offset is one of the scanned
// text, which the reader's copy (where strings point) keeps byte for byte.
class SiteList : public TextPlaces {
public:
    SiteList(const char *text, size_t len) : TextPlaces(text, len) {}

    // The sites so far, to which a structure walk appends its own after
    // finish().
    SiteArray &sites() { return sites_; }

    // Adds a node; false for lack of memory.
    bool node(yyjson_val *obj, yyjson_val *type, yyjson_val *dv, const char *name, size_t len) {
        vtnh_scan_site s{VTNH_SITE_NODE, string_at(obj + 1), string_at(type), -1, -1, 0, name};
        if (dv) {
            s.member_offset = string_at(dv - 1);  // a member's value follows its key
            s.value_offset = value_at(dv);
        }
        if (name) s.name_length = static_cast<int>(len);
        if (!sites_.add(s)) return false;
        if (name) name_bytes_ += len + 1;
        return true;
    }

    // Adds a warning about the value at offset; false for lack of memory.
    bool warning(int kind, const char *text, int offset) {
        return sites_.add(vtnh_scan_site{kind, offset, -1, -1, -1, 0, text});
    }

    // Adds count warnings about the values inside a container at the depth
    // limit, whose offsets finish() finds.
    bool too_deep(size_t count) {
        for (size_t i = 0; i < count; i++)
            if (!warning(VTNH_SITE_TOO_DEEP, kWarnDeep, -1)) return false;
        deep_ = deep_ || count;
        return true;
    }

    // The offset of the root value root (a value of the root has no member
    // name, and its offset comes from the text's start).
    int root_at(yyjson_val *root) const {
        int at = value_at(root);
        if (at >= 0) return at;
        size_t i = len_ >= 3 && memcmp(text_, "\xef\xbb\xbf", 3) == 0 ? 3 : 0;
        return static_cast<int>(skip_blank(i));
    }

    // Moves the names into one block and fills the offsets still missing;
    // false for lack of memory.
    bool finish(char **names) {
        *names = nullptr;
        int node_value = -1;  // of the node before, which a warning after it is about
        for (int i = 0; i < sites_.count; i++) {
            vtnh_scan_site &s = sites_.items[i];
            if (s.kind == VTNH_SITE_NODE) {
                if (s.member_offset >= 0 && s.value_offset < 0)
                    s.value_offset = static_cast<int>(after_member_name(s.member_offset));
                node_value = s.value_offset;
            } else if (s.kind != VTNH_SITE_TOO_DEEP && s.offset < 0) {
                s.offset = node_value;
            }
        }
        if (deep_) fill_deep_offsets();
        if (!name_bytes_) return true;
        char *block = static_cast<char *>(malloc(name_bytes_));
        if (!block) return false;
        char *at = block;
        for (int i = 0; i < sites_.count; i++) {
            vtnh_scan_site &s = sites_.items[i];
            if (s.kind != VTNH_SITE_NODE || !s.text) continue;
            memcpy(at, s.text, static_cast<size_t>(s.name_length));
            at[s.name_length] = '\0';
            s.text = at;
            at += s.name_length + 1;
        }
        *names = block;
        return true;
    }

    // Hands the sites over (the caller frees them).
    vtnh_scan_site *release(int *count) {
        *count = sites_.count;
        vtnh_scan_site *items = sites_.items;
        sites_.items = nullptr;
        sites_.count = sites_.capacity = 0;
        return items;
    }

private:
    // The offsets of the values inside the containers at the depth limit,
    // in text order, which is the order in which the sweep warned about
    // them. The text is one the reader accepted, so only strings, comments
    // and the members' names need care.
    void fill_deep_offsets() {
        int next = 0;
        auto record = [&](size_t at) {
            while (next < sites_.count && sites_.items[next].kind != VTNH_SITE_TOO_DEEP) next++;
            if (next < sites_.count) sites_.items[next++].offset = static_cast<int>(at);
        };
        size_t depth = 0;
        bool in_object = false, want_name = false;  // of the container at the limit
        size_t i = skip_blank(len_ >= 3 && memcmp(text_, "\xef\xbb\xbf", 3) == 0 ? 3 : 0);
        while (i < len_) {
            char c = text_[i];
            bool inside = depth == size_t{kMaxDepth} + 1;
            if (c == '{' || c == '[') {
                if (inside) record(i);
                if (depth == size_t{kMaxDepth}) {
                    in_object = c == '{';
                    want_name = in_object;
                }
                depth++;
                i++;
            } else if (c == '}' || c == ']') {
                depth--;
                i++;
            } else if (c == ',' || c == ':') {
                if (inside && in_object) want_name = c == ',';
                i++;
            } else if (c == '"') {
                if (inside && !(in_object && want_name)) record(i);
                i = after_string(i);
            } else {
                if (inside) record(i);
                while (i < len_ && !strchr(" \t\r\n{}[],:\"/", text_[i])) i++;
            }
            i = skip_blank(i);
        }
    }

    SiteArray sites_;
    size_t name_bytes_ = 0;
    bool deep_ = false;
};

uint64_t name_hash(const char *name, size_t len) {
    uint64_t h = kHashSeed;
    for (size_t i = 0; i < len; i++) {
        h ^= static_cast<unsigned char>(name[i]);
        h *= kHashPrime;
    }
    return h;
}

// The len bytes at a and at b are the same: a word at a time from 8 bytes
// on, the last word ending at the last byte.
inline bool same_bytes(const char *a, const char *b, size_t len) {
    if (len < 8) return memcmp(a, b, len) == 0;
    for (size_t i = 0; i + 8 < len; i += 8)
        if (word64(a + i) != word64(b + i)) return false;
    return word64(a + len - 8) == word64(b + len - 8);
}

// The slot holds exactly the len bytes at name.
inline bool slot_is(const RefSlot &slot, const char *name, size_t len) {
    return slot.name && slot.len == len && same_bytes(slot.name, name, len);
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
bool count_reference(const char *name, size_t len, size_t hint) {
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

// The node's name as the scan counts it, of *len bytes; NULL for a node that
// counts none, with the kind of the warning it gives (or VTNH_SITE_NODE for
// none) in *warning.
inline const char *node_name(yyjson_val *dv, size_t *len, int *warning) {
    *warning = VTNH_SITE_NODE;
    *len = 0;
    if (!dv || yyjson_is_null(dv)) return nullptr;
    if (yyjson_is_arr(dv) || yyjson_is_obj(dv)) {
        *warning = VTNH_SITE_CONTAINER_NAME;
        return nullptr;
    }
    const char *text;
    if (yyjson_is_str(dv) || yyjson_is_raw(dv)) {
        text = unsafe_yyjson_get_str(dv);
        *len = unsafe_yyjson_get_len(dv);
    } else if (yyjson_is_bool(dv)) {
        bool b = unsafe_yyjson_get_bool(dv);
        text = b ? "true" : "false";
        *len = b ? 4 : 5;
    } else {
        return nullptr;  // typed numbers do not occur: numbers are read as raw text
    }
    return *len ? text : nullptr;
}

// Counts the handler node whose DefaultValue is dv at once if it is the
// common kind: its name a string of 1 to kMaxName bytes that the hint finds
// in the table (so that it holds no NUL and gives no warning). False, having
// changed nothing, for every other node, which handle_node counts.
inline bool counted_by_hint(yyjson_val *dv, int *per_call) {
    if (!dv || !unsafe_yyjson_is_str(dv)) return false;
    size_t len = unsafe_yyjson_get_len(dv);
    if (len - 1 >= size_t{kMaxName}) return false;
    const char *name = unsafe_yyjson_get_str(dv);
    if (!hinted_inc(name, len, hint_index(name, len))) return false;
    count_up(g_inventory.scan_node_count);
    count_up(*per_call);
    return true;
}

// Counts one handler node, the object obj whose handler type is type, and
// its name; false for lack of memory. Kept out of the sweep, which then
// keeps its state in registers. sites, when not NULL, gathers the node and
// its warning.
__attribute__((noinline)) bool handle_node(yyjson_val *obj, yyjson_val *type, yyjson_val *dv,
                                           int *per_call, SiteList *sites) {
    count_up(g_inventory.scan_node_count);
    count_up(*per_call);
    size_t len;
    int warning;
    const char *text = node_name(dv, &len, &warning);
    if (text) {
        // Counted as required like any other name, but no handler can have it.
        if (len > kMaxName && !memchr(text, '\0', len)) warning = VTNH_SITE_LONG_NAME;
        size_t hint = hint_index(text, len);
        if (hinted_inc(text, len, hint)) {
            // counted; a name found in the table holds no NUL
        } else if (memchr(text, '\0', len)) {
            // A NUL anywhere, the first byte included, makes the name unusable.
            warning = VTNH_SITE_NUL_NAME;
            text = nullptr;
        } else if (!count_reference(text, len, hint)) {
            return false;
        }
    }
    if (!text) count_up(g_inventory.scan_empty_count);
    const char *warning_text = warning == VTNH_SITE_CONTAINER_NAME ? kWarnContainer
                               : warning == VTNH_SITE_NUL_NAME     ? kWarnNul
                               : warning == VTNH_SITE_LONG_NAME    ? kWarnLongName
                                                                   : nullptr;
    if (warning_text) warn("%s", warning_text);
    if (!sites) return true;
    // The warning is about the node's value, whose offset finish() may find.
    return sites->node(obj, type, dv, text, len) &&
           (!warning_text || sites->warning(warning, warning_text, -1));
}

// The value after v in the document's value array: v's next sibling, or
// the end of the container that holds v.
inline yyjson_val *after(yyjson_val *v) { return unsafe_yyjson_get_next(v); }

// Handles the non-empty object obj if it is a handler node: its last "Type"
// and "DefaultValue" members, found along the sibling chain. leaf says that
// no member value is a container, so that every member takes two slots.
// Otherwise *inner becomes obj's first member value that is a container and
// *inner_end the end of the last one's subtree: outside them obj holds only
// names and scalars, which a sweep need not visit.
inline bool check_object(yyjson_val *obj, size_t len, bool leaf, int *per_call, SiteList *sites,
                         yyjson_val **inner, yyjson_val **inner_end) {
    yyjson_val *type = nullptr, *dv = nullptr;
    auto member = [&](yyjson_val *key) {
        size_t klen = unsafe_yyjson_get_len(key);
        if (klen == 4 && key_is_type(key))
            type = key + 1;
        else if (klen == 12 && key_is_default_value(key))
            dv = key + 1;
    };
    if (leaf) {
        for (yyjson_val *key = obj + 1, *end = key + 2 * len; key != end; key += 2) member(key);
    } else {
        yyjson_val *key = obj + 1;
        for (size_t i = 0; i < len; i++) {
            member(key);
            yyjson_val *value = key + 1;
            key = after(value);
            if (unsafe_yyjson_is_ctn(value)) {
                if (!*inner) *inner = value;
                *inner_end = key;
            }
        }
    }
    if (type && yyjson_is_str(type) && unsafe_yyjson_get_len(type) >= kHandlerTypeLen &&
        memcmp(unsafe_yyjson_get_str(type), kHandlerType, kHandlerTypeLen) == 0)
        return (!sites && counted_by_hint(dv, per_call)) ||
               handle_node(obj, type, dv, per_call, sites);
    return true;
}

// Handles every handler node among the values from v up to end, which hold
// no value nested past the depth limit, in one pass over the value array
// without the depth bookkeeping: a container whose subtree is one slot per
// element (two per member) is stepped over in one move. False for lack of
// memory.
inline bool flat_sweep(yyjson_val *v, yyjson_val *end, int *per_call, SiteList *sites) {
    while (v < end) {
        if (!unsafe_yyjson_is_ctn(v)) {
            v++;
            continue;
        }
        size_t len = unsafe_yyjson_get_len(v);
        yyjson_val *next = after(v);
        bool obj = unsafe_yyjson_is_obj(v);
        bool leaf = static_cast<size_t>(next - v) == 1 + (obj ? 2 * len : len);
        yyjson_val *inner = nullptr, *inner_end = nullptr;
        if (obj && len && !check_object(v, len, leaf, per_call, sites, &inner, &inner_end))
            return false;
        v = leaf ? next : inner ? inner : v + 1;
    }
    return true;
}

// Visits every value of the document from root in document order (keys are
// strings and count for nothing), with no recursion. yyjson keeps a
// document's values in one array in that order, each container followed by
// its subtree. top is the end of the innermost container entered (at first
// the end of the document; for an object, the end of its last container
// member's subtree) and ends[] holds the tops around it, so depth, the number
// of containers entered, is the depth of every container at v. A handler
// node is handled when its object is reached, before anything inside it. A
// container whose subtree is one slot per element (two per member) holds no
// non-empty container and is stepped over in one move. The values inside a
// container at depth 512 are each reported and not examined. A container that
// takes no more slots than the levels left below the limit cannot hold a
// value past it (each level takes a slot), and is swept flat. False for lack
// of memory, which ends the sweep at once. sites, when not NULL, gathers the
// nodes and warnings.
bool scan_walk(yyjson_val *root, int *per_call, SiteList *sites) {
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
            if (span <= static_cast<size_t>(kMaxDepth + 1 - depth)) {
                if (!flat_sweep(v, end, per_call, sites)) return false;
                v = end;
            } else {
                yyjson_val *inner = nullptr, *inner_end = nullptr;
                if (obj && len && !check_object(v, len, leaf, per_call, sites, &inner, &inner_end))
                    return false;
                if (depth == kMaxDepth) {
                    for (size_t i = 0; i < len; i++) warn("%s", kWarnDeep);
                    if (sites && !sites->too_deep(len)) return false;
                    v = end;
                } else if (leaf) {
                    v = end;
                } else {
                    // An object is entered at its first container member and
                    // left after the last one's subtree; its scalars after
                    // that are stepped over at the depth around it, where
                    // scalars count for nothing either.
                    ends[depth++] = top;
                    top = inner ? inner_end : end;
                    v = inner ? inner : v + 1;
                    continue;  // a container that is not a leaf holds a value
                }
            }
        }
        while (v == top) {
            if (!depth) return true;
            top = ends[--depth];
        }
    }
}

}  // namespace

void sites_free() {
    free(g_inventory.sites);
    free(g_inventory.site_names);
    g_inventory.sites = nullptr;
    g_inventory.site_names = nullptr;
    g_inventory.site_count = 0;
}

void ref_table_free() {
    sites_free();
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

namespace {

// The scan of a read document; sites, when not NULL, gathers its sites.
int scan_doc(yyjson_doc *doc, SiteList *sites) {
    int per_call = 0;
    yyjson_val *root = yyjson_doc_get_root(doc);
    if (!yyjson_is_obj(root)) {
        warn("%s", kWarnRoot);
        if (sites && !sites->warning(VTNH_SITE_ROOT_NOT_OBJECT, kWarnRoot, sites->root_at(root)))
            return oom();
    }
    if (!scan_walk(root, &per_call, sites)) return oom();
    g_inventory.scan_generation++;
    return per_call;
}

// The located scan: the scan, and its sites (with structure, the structure
// sites after them) installed in place of the earlier ones, which are freed
// only now, since the text may be one of them.
int scan_with_sites(const char *json, size_t len, bool structure, const vtnh_scan_site **sites,
                    int *site_count) {
    SiteList list(json, len);
    char *names = nullptr;
    int rc;
    {
        ReadDoc doc;
        rc = parse_json(json, len, "scan", &doc.p);
        if (rc == 0) {
            list.set_pool(doc.p->str_pool);
            rc = scan_doc(doc.p, &list);
        }
        // The names still point into the document.
        if (rc >= 0 && !list.finish(&names)) rc = oom();
        if (rc >= 0 && structure && !structure_sites(doc.p, list, list.sites())) rc = oom();
    }
    sites_free();
    if (rc < 0) {
        free(names);
        return rc;
    }
    g_inventory.sites = list.release(&g_inventory.site_count);
    g_inventory.site_names = names;
    *sites = g_inventory.sites;
    *site_count = g_inventory.site_count;
    return rc;
}

}  // namespace

int scan_template(const char *json) {
    if (!json) return fail(VTNH_ERR_INVALID_ARG, "scan: NULL template");
    ReadDoc doc;
    if (int rc = parse_json(json, "scan", &doc.p)) return rc;
    return scan_doc(doc.p, nullptr);
}

int scan_located(const char *json, size_t len, bool structure, const vtnh_scan_site **sites,
                 int *site_count) {
    if (sites) {
        *sites = nullptr;
        if (!site_count) return fail(VTNH_ERR_INVALID_ARG, "scan: sites without site_count");
        *site_count = 0;
    }
    if (!json) return fail(VTNH_ERR_INVALID_ARG, "scan: NULL template");
    if (sites) return scan_with_sites(json, len, structure, sites, site_count);
    ReadDoc doc;
    if (int rc = parse_json(json, len, "scan", &doc.p)) return rc;
    return scan_doc(doc.p, nullptr);
}

void scan_reset() {
    ref_table_free();
    g_inventory.scan_generation++;
    scan_cache_drop();
    warnings_clear();
}

int scan_node_count() { return g_inventory.scan_node_count; }

int scan_empty_count() { return g_inventory.scan_empty_count; }

int required_refs(const char *name) {
    if (!name || !g_inventory.ref_capacity) return 0;
    size_t len = strlen(name);
    const RefSlot &slot = g_inventory.ref_slots[probe(name, len, name_hash(name, len))];
    return slot.name ? slot.refs : 0;
}

}  // namespace vtnh_impl
