// SPDX-License-Identifier: MIT
// Where the values of a read template stand in its text, the two member
// names the scan looks for, and the walk of its objects' structure that a
// structure scan adds to the located scan.
#pragma once

#include <cstdint>
#include <cstring>

#include "../base/json.hpp"
#include "vtnh.h"

namespace vtnh_impl {

inline uint64_t word64(const char *p) {
    uint64_t w;
    memcpy(&w, p, sizeof w);
    return w;
}

inline uint32_t word32(const char *p) {
    uint32_t w;
    memcpy(&w, p, sizeof w);
    return w;
}

// The two member names the scan looks for, matched as name_matches does
// (A-Z folded to a-z, other bytes unchanged) a word at a time: both are all
// letters, and a byte folds to a lower-case letter exactly when setting its
// 0x20 bit gives that letter (only the letter and its capital do). The
// caller has checked the key's length: 4 and 12 bytes.
inline bool key_is_type(yyjson_val *key) {
    return (word32(unsafe_yyjson_get_str(key)) | 0x20202020u) == word32("type");
}

inline bool key_is_default_value(yyjson_val *key) {
    const char *k = unsafe_yyjson_get_str(key);
    return (word64(k) | 0x2020202020202020u) == word64("defaultv") &&
           (word32(k + 8) | 0x20202020u) == word32("alue");
}

// Byte offsets in the scanned text of the values of the document read from
// it. Strings and raw numbers point into the reader's copy of the text,
// which keeps it byte for byte; the others are found from the text.
class TextPlaces {
public:
    TextPlaces(const char *text, size_t len) : text_(text), len_(len) {}

    void set_pool(const char *pool) { pool_ = pool; }

    // The offset of the string str (its opening quote).
    int string_at(yyjson_val *str) const {
        return static_cast<int>(unsafe_yyjson_get_str(str) - pool_) - 1;
    }

    // The offset of the value v (string or raw number); -1 for another
    // kind, whose offset comes from the member name before it.
    int value_at(yyjson_val *v) const {
        if (unsafe_yyjson_is_str(v)) return string_at(v);
        if (unsafe_yyjson_is_raw(v)) return static_cast<int>(unsafe_yyjson_get_raw(v) - pool_);
        return -1;
    }

    // The offset of the value of the member whose name is key.
    int member_value_at(yyjson_val *key) const {
        int at = value_at(key + 1);
        return at >= 0 ? at : static_cast<int>(after_member_name(string_at(key)));
    }

protected:
    // The first byte at or after i that is neither white space nor part of
    // a comment.
    size_t skip_blank(size_t i) const {
        for (;;) {
            while (i < len_ &&
                   (text_[i] == ' ' || text_[i] == '\t' || text_[i] == '\n' || text_[i] == '\r'))
                i++;
            if (i + 1 >= len_ || text_[i] != '/') return i;
            if (text_[i + 1] == '/') {
                // A line comment ends at a line feed or a carriage return.
                i += 2;
                while (i < len_ && text_[i] != '\n' && text_[i] != '\r') i++;
            } else {
                i += 2;
                while (i + 1 < len_ && !(text_[i] == '*' && text_[i + 1] == '/')) i++;
                i += 2;
            }
        }
    }

    // The byte after the string whose opening quote is at i.
    size_t after_string(size_t i) const {
        for (i++; i < len_ && text_[i] != '"'; i++)
            if (text_[i] == '\\') i++;
        return i + 1;
    }

    // The offset of the value of the member whose name's quote is at i.
    size_t after_member_name(int i) const {
        size_t colon = skip_blank(after_string(static_cast<size_t>(i)));
        return skip_blank(colon + 1);
    }

    const char *text_;
    size_t len_;
    const char *pool_ = nullptr;
};

// A growing array of sites (16 first, then doubling), freed with it.
struct SiteArray {
    vtnh_scan_site *items = nullptr;
    int count = 0;
    int capacity = 0;
    SiteArray() = default;
    SiteArray(const SiteArray &) = delete;
    SiteArray &operator=(const SiteArray &) = delete;
    ~SiteArray() { free(items); }
    // Appends site; false for lack of memory.
    bool add(const vtnh_scan_site &site) {
        if (count == capacity && !grow()) return false;
        items[count++] = site;
        return true;
    }
    // Out of line: one place in the library grows the sites.
    __attribute__((noinline)) bool grow() { return room_for_one(items, count, capacity, 16); }
};

// The structure sites of the read document doc (VTNH_SITE_TYPED,
// VTNH_SITE_REPLACED, VTNH_SITE_DEAD) appended to sites, ordered by offset
// and at one offset an object's site before its first member's. sites holds
// the located scan's sites of the same document, whose nodes tell which
// objects are handler nodes. False for lack of memory.
bool structure_sites(yyjson_doc *doc, const TextPlaces &places, SiteArray &sites);

}  // namespace vtnh_impl
