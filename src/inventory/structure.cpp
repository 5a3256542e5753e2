// SPDX-License-Identifier: MIT
// The structure scan's walk: the objects that carry a Type without being
// handler nodes, the members that a later member of the same name replaces,
// and the handler nodes inside replaced members, found in one pass over the
// read document's value array.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "places.hpp"

namespace vtnh_impl {
namespace {

// An object of more members than this finds its repeated names through a
// hash set of the folded names; a smaller one compares its names pairwise.
constexpr size_t kPairwiseMembers = 16;

inline const unsigned char *bytes_of(yyjson_val *str) {
    return reinterpret_cast<const unsigned char *>(unsafe_yyjson_get_str(str));
}

// The two member names are equal with ASCII letters folded to lower case,
// as the scan compares "Type" and "DefaultValue".
inline bool same_name(yyjson_val *a, yyjson_val *b) {
    return name_matches(unsafe_yyjson_get_str(a), unsafe_yyjson_get_len(a),
                        unsafe_yyjson_get_str(b), unsafe_yyjson_get_len(b));
}

// A byte with its 0x20 bit set: a letter and its capital give the same, so
// two names the same with letters folded give the same bytes (and only a
// few other pairs of bytes do, which a digest may share).
inline uint32_t loose(unsigned char c) { return c | 0x20u; }

uint64_t folded_hash(yyjson_val *key) {
    uint64_t h = 0xcbf29ce484222325ULL;
    const unsigned char *k = bytes_of(key);
    for (size_t i = 0, n = unsafe_yyjson_get_len(key); i < n; i++) {
        h ^= loose(k[i]);
        h *= 0x100000001b3ULL;
    }
    return h;
}

// A digest of a member name that two names the same with ASCII letters
// folded share: its length and its first, middle and last bytes, loosened.
inline uint32_t signature(yyjson_val *key) {
    size_t n = unsafe_yyjson_get_len(key);
    if (!n) return 0;
    const unsigned char *k = bytes_of(key);
    return static_cast<uint32_t>(n) << 24 ^ loose(k[0]) << 16 ^ loose(k[n / 2]) << 8 ^
           loose(k[n - 1]);
}

// The key after key in an object: its value follows it.
inline yyjson_val *next_key(yyjson_val *key) { return unsafe_yyjson_get_next(key + 1); }

// The value of a replaced member whose handler nodes are dead, with the
// offset of that member's key.
struct DeadRange {
    yyjson_val *start;
    yyjson_val *end;
    int key;
};

class Walk {
public:
    // out holds the scan's sites, which come before the walk's.
    Walk(const TextPlaces &places, SiteArray &out)
        : places_(places), scan_count_(out.count), out_(out) {}
    Walk(const Walk &) = delete;
    Walk &operator=(const Walk &) = delete;
    ~Walk() {
        free(ranges_);
        free(slots_);
    }

    // Visits every object of the document, in document order (yyjson keeps
    // a document's values in one array in that order, each container
    // followed by its subtree); false for lack of memory.
    bool run(yyjson_doc *doc) {
        yyjson_val *v = yyjson_doc_get_root(doc);
        yyjson_val *end = v + yyjson_doc_get_val_count(doc);
        while (v < end) {
            while (range_count_ && v >= ranges_[range_count_ - 1].end) range_count_--;
            if (!unsafe_yyjson_is_ctn(v)) {
                v++;
                continue;
            }
            size_t len = unsafe_yyjson_get_len(v);
            if (unsafe_yyjson_is_arr(v)) {
                // An array of scalars holds no object.
                yyjson_val *after = unsafe_yyjson_get_next(v);
                v = static_cast<size_t>(after - v) == 1 + len ? after : v + 1;
                continue;
            }
            if (!len) {
                v++;
            } else if (!object(v, len, &v)) {
                return false;
            }
        }
        // A member's site comes after the sites of the objects nested in
        // the members before it, which were met later.
        if (!ordered_)
            qsort(out_.items + scan_count_, static_cast<size_t>(out_.count - scan_count_),
                  sizeof *out_.items, text_order);
        return true;
    }

private:
    // The object obj of len members (1 or more). *next becomes its first
    // member value that is a container, or the value after it when none
    // is: the values between are scalars and member names.
    bool object(yyjson_val *obj, size_t len, yyjson_val **next) {
        yyjson_val *first = obj + 1;
        int at = places_.string_at(first);
        bool dead = range_count_ && obj >= ranges_[range_count_ - 1].start;
        bool node = is_node(at);
        if (node && dead &&
            !add({VTNH_SITE_DEAD, at, -1, ranges_[range_count_ - 1].key, -1, 0, nullptr}))
            return false;
        // One pass over the members: the last Type, the first container,
        // and in a small object whether two names may be the same (their
        // signatures are).
        bool small = len <= kPairwiseMembers;
        uint32_t sigs[kPairwiseMembers];
        uint64_t seen = 0;
        bool may_repeat = false;
        yyjson_val *type = nullptr, *inner = nullptr, *key = first;
        for (size_t i = 0; i < len; i++, key = next_key(key)) {
            if (unsafe_yyjson_get_len(key) == 4 && key_is_type(key)) type = key + 1;
            if (!inner && unsafe_yyjson_is_ctn(key + 1)) inner = key + 1;
            if (!small) continue;
            uint32_t sig = signature(key);
            uint64_t bit = uint64_t{1} << ((sig * 0x9e3779b1u) >> 26);
            if (seen & bit)
                for (size_t j = 0; j < i && !may_repeat; j++) may_repeat = sigs[j] == sig;
            seen |= bit;
            sigs[i] = sig;
        }
        *next = inner ? inner : key;
        if (!node && type && unsafe_yyjson_is_str(type) &&
            !add({VTNH_SITE_TYPED, at, places_.string_at(type), -1, -1, 0, nullptr}))
            return false;
        if (small && !may_repeat) return true;
        int pushed = range_count_;
        bool ok =
            small ? replaced_pairwise(first, len, sigs, dead) : replaced_hashed(first, len, dead);
        if (!ok) return false;
        // The ranges were pushed in text order; the nearest must be on top.
        for (int i = pushed, j = range_count_ - 1; i < j; i++, j--) {
            DeadRange t = ranges_[i];
            ranges_[i] = ranges_[j];
            ranges_[j] = t;
        }
        return true;
    }

    // Whether the object whose first key is at offset at is one of the
    // scan's handler nodes; the objects come in the order of the nodes.
    bool is_node(int at) {
        // By index: the array grows, and may move, as the walk adds to it.
        const vtnh_scan_site *scan = out_.items;
        while (next_node_ < scan_count_ &&
               (scan[next_node_].kind != VTNH_SITE_NODE || scan[next_node_].offset < at))
            next_node_++;
        return next_node_ < scan_count_ && scan[next_node_].offset == at;
    }

    // The member key is replaced by last, the last member of its name.
    // Outside a dead range, the handler nodes of its value become dead.
    bool replaced(yyjson_val *key, yyjson_val *last, bool dead) {
        vtnh_scan_site s{VTNH_SITE_REPLACED,
                         places_.string_at(key),
                         places_.member_value_at(last),
                         places_.string_at(last),
                         places_.member_value_at(key),
                         0,
                         nullptr};
        if (!add(s)) return false;
        yyjson_val *value = key + 1;
        if (dead || !unsafe_yyjson_is_ctn(value)) return true;
        if (!room_for_one(ranges_, range_count_, range_capacity_, 16)) return false;
        ranges_[range_count_++] = {value, unsafe_yyjson_get_next(value), s.offset};
        return true;
    }

    // The replaced members of a small object, whose names' signatures are
    // sigs: names compared where their signatures are the same.
    bool replaced_pairwise(yyjson_val *first, size_t len, const uint32_t *sigs, bool dead) {
        yyjson_val *key = first;
        for (size_t i = 0; i + 1 < len; i++, key = next_key(key)) {
            yyjson_val *last = nullptr, *other = next_key(key);
            for (size_t j = i + 1; j < len; j++, other = next_key(other))
                if (sigs[j] == sigs[i] && same_name(key, other)) last = other;
            if (last && !replaced(key, last, dead)) return false;
        }
        return true;
    }

    // The set maps each folded name to its latest member: a first pass
    // fills it, and only when some name repeats does a second pass report
    // the members that are not the latest of their name.
    bool replaced_hashed(yyjson_val *first, size_t len, bool dead) {
        size_t want = 32;
        while (want < 2 * len) want *= 2;
        if (want > slot_capacity_) {
            free(slots_);
            slots_ = static_cast<yyjson_val **>(malloc(want * sizeof *slots_));
            slot_capacity_ = slots_ ? want : 0;
            if (!slots_) return false;
        }
        memset(slots_, 0, want * sizeof *slots_);
        size_t mask = want - 1;
        bool repeats = false;
        yyjson_val *key = first;
        for (size_t i = 0; i < len; i++, key = next_key(key)) {
            size_t j = static_cast<size_t>(folded_hash(key)) & mask;
            while (slots_[j] && !same_name(slots_[j], key)) j = (j + 1) & mask;
            repeats = repeats || slots_[j];
            slots_[j] = key;
        }
        if (!repeats) return true;
        key = first;
        for (size_t i = 0; i < len; i++, key = next_key(key)) {
            size_t j = static_cast<size_t>(folded_hash(key)) & mask;
            while (!same_name(slots_[j], key)) j = (j + 1) & mask;
            if (slots_[j] != key && !replaced(key, slots_[j], dead)) return false;
        }
        return true;
    }

    bool add(const vtnh_scan_site &s) {
        if (out_.count > scan_count_ && text_order(&out_.items[out_.count - 1], &s) > 0)
            ordered_ = false;
        return out_.add(s);
    }

    // By offset, and at one offset an object's site before its first
    // member's (no two sites share both).
    static int text_order(const void *a, const void *b) {
        const vtnh_scan_site *x = static_cast<const vtnh_scan_site *>(a);
        const vtnh_scan_site *y = static_cast<const vtnh_scan_site *>(b);
        if (x->offset != y->offset) return x->offset < y->offset ? -1 : 1;
        return (x->kind == VTNH_SITE_REPLACED) - (y->kind == VTNH_SITE_REPLACED);
    }

    const TextPlaces &places_;
    int scan_count_;  // the scan's sites, at the start of out_
    SiteArray &out_;
    bool ordered_ = true;  // the sites so far are in text order
    int next_node_ = 0;    // the first of the scan's sites not before the current object
    // The dead ranges ahead and around the current value, the nearest last.
    DeadRange *ranges_ = nullptr;
    int range_count_ = 0;
    int range_capacity_ = 0;
    yyjson_val **slots_ = nullptr;  // the hash set of a large object
    size_t slot_capacity_ = 0;
};

}  // namespace

bool structure_sites(yyjson_doc *doc, const TextPlaces &places, SiteArray &sites) {
    Walk walk(places, sites);
    return walk.run(doc);
}

}  // namespace vtnh_impl
