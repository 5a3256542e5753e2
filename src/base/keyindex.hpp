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

namespace vtnh {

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
    size_t stride;
    int count;
};

template <typename T>
KeyArray key_array(const T *records, int count) {
    return KeyArray{records, sizeof(T), count};
}

// Position of the record whose key equals key byte for byte, or -1.
int key_find(KeyIndex *ix, KeyArray a, const char *key);
// The record at a.count - 1 was appended.
void key_appended(KeyIndex *ix, KeyArray a);
// The record at pos was removed and the later ones moved one place forward.
// Allocates nothing.
void key_removed(KeyIndex *ix, int pos);
// Frees the index; the record is zero afterwards.
void key_index_free(KeyIndex *ix);

}  // namespace vtnh
