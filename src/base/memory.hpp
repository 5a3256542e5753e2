// SPDX-License-Identifier: MIT
// Memory helpers. Library code uses no exceptions, no RTTI and nothing of the
// C++ runtime: all memory comes from malloc/calloc/realloc/free, so that
// every allocation failure can be reported as -6 or NULL.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace vtnh_impl {

// Resizes array to hold exactly `wanted` elements; false, with the array
// unchanged, for lack of memory.
template <typename T>
bool resize_array(T *&array, size_t wanted) {
    void *grown = realloc(array, sizeof(T) * wanted);
    if (!grown) return false;
    array = static_cast<T *>(grown);
    return true;
}

// Makes room for one more element in an array of `count` used and
// `capacity` allocated elements: a full array doubles, an empty one starts
// at `first`. False, with the array unchanged, for lack of memory.
template <typename T>
bool room_for_one(T *&array, int count, int &capacity, int first) {
    if (count < capacity) return true;
    if (capacity > INT_MAX / 2 || size_t(capacity) * 2 > SIZE_MAX / sizeof(T)) return false;
    int wanted = capacity ? capacity * 2 : first;
    if (!resize_array(array, static_cast<size_t>(wanted))) return false;
    capacity = wanted;
    return true;
}

// Owner of one object, freed with free_fn(p) on scope exit unless taken
// back with take(), which gives up ownership. free_fn must accept NULL.
template <typename T, void (*free_fn)(T *)>
struct Owner {
    T *p = nullptr;
    Owner() = default;
    explicit Owner(T *q) : p(q) {}
    Owner(const Owner &) = delete;
    Owner &operator=(const Owner &) = delete;
    ~Owner() { free_fn(p); }
    // Gives up ownership: the object is the caller's, the owner holds NULL.
    T *take() {
        T *q = p;
        p = nullptr;
        return q;
    }
    // Frees the object held and holds q instead.
    void reset(T *q) {
        free_fn(p);
        p = q;
    }
    T *get() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

template <typename T>
void free_block(T *p) {
    free(p);
}

// Owner of a malloc'd block.
template <typename T>
using MallocPtr = Owner<T, free_block<T>>;

}  // namespace vtnh_impl
