// SPDX-License-Identifier: MIT
// The string map: an ordered list of {key, value} texts with unique,
// byte-compared keys and at most kMaxEntries entries; and the length limits
// of keys and values set one at a time.
#pragma once

#include <cstddef>

#include "counter.hpp"
#include "keyindex.hpp"
#include "vtnh.h"

namespace vtnh_impl {

struct KvEntry {
    char *key;    // never NULL, may be empty
    char *value;  // NULL for a key without a value
    // The value lies in the key's allocation, after the key's NUL, and is
    // freed with it (an entry appended by kv_put_copy_at).
    bool value_inline;
    // The key (and its inline value) lies in the map's text block, freed
    // with the map.
    bool in_block;
};

// A plain record, zeroed when empty, so that it can live in the state record.
struct StrMap {
    KvEntry *entries;
    int count;
    int capacity;  // doubles from 16 when full, never shrinks until cleared
    // The entries and all their texts are one allocation (a copy made by
    // kv_copy_map), which is only read and cleared, never set or removed.
    int packed;
    // Finds a key's entry in a map of more than a handful; built by the
    // first search that needs it, which a const search may be.
    mutable KeyIndex index;
    // One block of kTextBlockBytes for the texts of the first entries that
    // kv_put_copy_at appends, so that a handful of settings takes one
    // allocation for their texts; NULL until the first such entry. Its
    // bytes are used once: a removed entry's stay until the map is cleared.
    char *block;
    int block_used;
};

// The size of a map's text block; a text that does not fit takes an
// allocation of its own.
constexpr int kTextBlockBytes = 1024;

// The outcome of storing into a map. The map writes no message and returns
// no status: its caller turns a failure into its own status and message
// (what is full, "out of memory").
enum class Stored : int { ok, no_memory, full };

// Index of the entry with exactly that key, or -1.
int kv_find(const StrMap *m, const char *key);
// Like kv_find, but tries index hint first (maps often share their order).
int kv_find_hint(const StrMap *m, const char *key, int hint);
// Stores a copy of value (may be NULL) under a copy of key: in place when the
// key is present, else appended. Stored::ok, no_memory or full.
Stored kv_set(StrMap *m, const char *key, const char *value);
// Stores an owned value (may be NULL) under key, whose index the caller has
// looked up with kv_find (-1: absent): in place when present, else appended
// with a copy of key. Stored::ok, no_memory or full; the value is freed on
// failure.
Stored kv_put_at(StrMap *m, int index, const char *key, char *value);
// The same with a copy of the vlen bytes at value (may be NULL) under key, of
// klen bytes (its strlen): a new entry keeps its key and value together.
Stored kv_put_copy_at(StrMap *m, int index, const char *key, size_t klen, const char *value,
                      size_t vlen);
void kv_remove_at(StrMap *m, int index);
// Frees every entry and the array; the map is empty afterwards.
void kv_clear(StrMap *m);
// Advances whenever a key is added to or removed from any map (values being
// replaced do not count); only compared for equality, by the caches that
// hold positions in a map.
Generation kv_key_changes();
// Makes to a read-only copy of from, its entries and texts in one
// allocation; false for lack of memory, with to empty.
bool kv_copy_map(StrMap *to, const StrMap *from);
// The map as a compact JSON object, values NULL as null; NULL when memory
// runs out. A key or value that is not valid UTF-8 makes it NULL too, or,
// with replace_invalid, is written with each invalid sequence as U+FFFD.
char *kv_map_json(const StrMap *m, bool replace_invalid);

// The shared length limits of keys and values set one at a time: 0 with the
// length measured (up to one byte past the limit), or -5 with the message.
int check_key_length(const char *key, size_t *len);
int check_value_length(const char *value, size_t *len);

}  // namespace vtnh_impl
