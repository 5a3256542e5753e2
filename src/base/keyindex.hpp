// SPDX-License-Identifier: MIT
// A hash index beside an ordered array of records whose first member is
// their key text (char *, compared byte for byte): it finds the position of
// a key without walking the array. The array stays what counts: order,
// positions and contents are its own, and the index only mirrors them. It is
// built lazily, by the first search of an array that holds more than
// kLinearMax records, and kept up to date by the array's appends and
// removals. An index that cannot get memory is dropped and the array walked
// instead, so that its lack of memory never shows: no operation fails, and
// none answers differently, because of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vtnh_impl {

// Arrays of at most this many records are walked; past it, a search builds
// the index.
constexpr int kLinearMax = 8;

struct KeySlot {
    uint32_t hash;
    uint32_t pos1;  // the record's position + 1; 0 marks an empty slot
};

// A plain record, zeroed when there is no index, so that it can live in the
// state record beside its array.
struct KeyIndex {
    KeySlot *slots;  // a power of two of them, or NULL
    uint32_t mask;   // slots - 1
};

// The array an index mirrors: count records of stride bytes from base, each
// starting with its key pointer (the caller asserts that it is the first
// member).
struct KeyArray {
    const void *base;
    uint32_t stride;
    int count;
};

template <typename T>
KeyArray key_array(const T *records, int count) {
    static_assert(sizeof(T) <= UINT32_MAX);
    return KeyArray{records, sizeof(T), count};
}

inline const char *key_at(KeyArray a, int pos) {
    const char *record =
        static_cast<const char *>(a.base) + size_t{a.stride} * static_cast<size_t>(pos);
    const char *key;
    memcpy(&key, record, sizeof key);
    return key;
}

// The search and the append of an array that has an index or needs one.
int key_find_indexed(KeyIndex *ix, KeyArray a, const char *key);
void key_add(KeyIndex *ix, KeyArray a);

// Position of the record whose key equals key byte for byte, or -1.
inline int key_find(KeyIndex *ix, KeyArray a, const char *key) {
    if (ix->slots || a.count > kLinearMax) return key_find_indexed(ix, a, key);
    // The first bytes settle most records without a call.
    for (int i = 0; i < a.count; i++) {
        const char *k = key_at(a, i);
        if (k[0] == key[0] && strcmp(k, key) == 0) return i;
    }
    return -1;
}
// The record at a.count - 1 was appended.
inline void key_appended(KeyIndex *ix, KeyArray a) {
    if (ix->slots) key_add(ix, a);
}
// The record at pos was removed and the later ones moved one place forward.
// Allocates nothing.
void key_removed(KeyIndex *ix, int pos);
// Frees the index; the record is zero afterwards.
inline void key_index_free(KeyIndex *ix) {
    if (!ix->slots) return;
    free(ix->slots);
    *ix = KeyIndex{};
}

// The index of a local array, freed on scope exit.
struct ScopedKeyIndex {
    KeyIndex ix{};
    ScopedKeyIndex() = default;
    ScopedKeyIndex(const ScopedKeyIndex &) = delete;
    ScopedKeyIndex &operator=(const ScopedKeyIndex &) = delete;
    ~ScopedKeyIndex() { key_index_free(&ix); }
};

}  // namespace vtnh_impl
