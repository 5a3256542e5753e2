// SPDX-License-Identifier: MIT
// The hash index beside an ordered array: open addressing with linear
// probing, at most half full, each slot holding a record's position and its
// key's hash. Removal shifts the slots after a removed one back, so that the
// table needs no markers for removed keys.
#include "keyindex.hpp"

#include <cstdlib>
#include <cstring>

namespace vtnh_impl {

namespace {

constexpr uint32_t kFirstSlots = 32;
// More slots than this are never asked for: the array is walked instead.
constexpr size_t kMaxSlots = size_t{1} << 30;

uint64_t load64(const char *p) {
    uint64_t w;
    memcpy(&w, p, 8);
    return w;
}

uint32_t load32(const char *p) {
    uint32_t w;
    memcpy(&w, p, 4);
    return w;
}

uint64_t mix(uint64_t h, uint64_t w) {
    h = (h ^ w) * 0x9e3779b97f4a7c15ULL;
    return h ^ (h >> 29);
}

// The key's bytes eight at a time (the last word overlapping the one before
// it), folded into a seed that holds the length, then mixed.
uint32_t key_hash(const char *key) {
    size_t len = strlen(key);
    uint64_t h = 0xff51afd7ed558ccdULL ^ len;
    if (len >= 8) {
        const char *last = key + len - 8;
        for (const char *p = key; p < last; p += 8) h = mix(h, load64(p));
        h = mix(h, load64(last));
    } else if (len >= 4) {
        h = mix(h, load32(key) | uint64_t{load32(key + len - 4)} << 32);
    } else if (len) {
        auto byte = [&](size_t i) { return uint64_t{static_cast<unsigned char>(key[i])}; };
        h = mix(h, byte(0) | byte(len / 2) << 8 | byte(len - 1) << 16);
    }
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return static_cast<uint32_t>(h);
}

void put(KeySlot *slots, uint32_t mask, KeySlot s) {
    uint32_t j = s.hash & mask;
    while (slots[j].pos1) j = (j + 1) & mask;
    slots[j] = s;
}

int walk(KeyArray a, const char *key) {
    for (int i = 0; i < a.count; i++)
        if (strcmp(key_at(a, i), key) == 0) return i;
    return -1;
}

// Builds the index of the whole array; false, with no index, for lack of
// memory.
bool build(KeyIndex *ix, KeyArray a) {
    size_t want = 2 * static_cast<size_t>(a.count), n = kFirstSlots;
    while (n < want && n < kMaxSlots) n *= 2;
    if (n < want) return false;
    auto *slots = static_cast<KeySlot *>(calloc(n, sizeof(KeySlot)));
    if (!slots) return false;
    uint32_t mask = static_cast<uint32_t>(n - 1);
    for (int i = 0; i < a.count; i++)
        put(slots, mask, KeySlot{key_hash(key_at(a, i)), static_cast<uint32_t>(i) + 1});
    ix->slots = slots;
    ix->mask = mask;
    return true;
}

}  // namespace

int key_find_indexed(KeyIndex *ix, KeyArray a, const char *key) {
    if (!ix->slots && !build(ix, a)) return walk(a, key);
    uint32_t h = key_hash(key);
    for (uint32_t j = h & ix->mask; ix->slots[j].pos1; j = (j + 1) & ix->mask) {
        const KeySlot &s = ix->slots[j];
        if (s.hash == h && strcmp(key_at(a, static_cast<int>(s.pos1 - 1)), key) == 0)
            return static_cast<int>(s.pos1 - 1);
    }
    return -1;
}

void key_add(KeyIndex *ix, KeyArray a) {
    size_t n = size_t{ix->mask} + 1;
    if (2 * static_cast<size_t>(a.count) > n) {
        // Twice the slots, filled from the stored hashes.
        KeySlot *grown =
            n < kMaxSlots ? static_cast<KeySlot *>(calloc(2 * n, sizeof(KeySlot))) : nullptr;
        if (!grown) {
            key_index_free(ix);
            return;
        }
        uint32_t mask = static_cast<uint32_t>(2 * n - 1);
        for (size_t j = 0; j < n; j++)
            if (ix->slots[j].pos1) put(grown, mask, ix->slots[j]);
        free(ix->slots);
        ix->slots = grown;
        ix->mask = mask;
    }
    int pos = a.count - 1;
    put(ix->slots, ix->mask, KeySlot{key_hash(key_at(a, pos)), static_cast<uint32_t>(pos) + 1});
}

void key_removed(KeyIndex *ix, int pos) {
    if (!ix->slots) return;
    const uint32_t gone = static_cast<uint32_t>(pos) + 1, mask = ix->mask;
    KeySlot *slots = ix->slots;
    uint32_t hole = 0;
    bool found = false;
    for (uint32_t j = 0; j <= mask; j++) {
        if (slots[j].pos1 == gone) {
            hole = j;
            found = true;
        } else if (slots[j].pos1 > gone) {
            slots[j].pos1--;
        }
    }
    if (!found) {
        // Not the array's mirror: the array is walked until a search
        // builds the index again.
        key_index_free(ix);
        return;
    }
    // Every later slot of the probe run that may move into the hole moves:
    // one whose home slot is not between the hole and itself.
    for (;;) {
        slots[hole] = KeySlot{0, 0};
        uint32_t k = hole;
        for (;;) {
            k = (k + 1) & mask;
            if (!slots[k].pos1) return;
            uint32_t home = slots[k].hash & mask;
            if (((k - home) & mask) >= ((k - hole) & mask)) break;
        }
        slots[hole] = slots[k];
        hole = k;
    }
}

}  // namespace vtnh_impl
