// SPDX-License-Identifier: MIT
// A list of owned entries whose array doubles when full.
#pragma once

#include <cstdlib>

#include "memory.hpp"
#include "text.hpp"

namespace vtnh_impl {

// index names an entry of a list of count entries.
constexpr bool in_range(int index, int count) { return index >= 0 && index < count; }

// Frees an owned text of a list.
inline void free_entry(char *text) { free(text); }

// An array of entries the list owns, each freed with free_entry, an
// overload found for the entry type. It is a plain record, zeroed when empty,
// so that it can live in the state record; ScopedList owns a local one.
template <typename T>
struct OwnedList {
    T *items;
    int count;
    int capacity;  // entries allocated: 0, then 8, doubling when full

    // Appends entry, which the list owns from then on; false, with the list
    // and the entry's ownership unchanged, for lack of memory.
    bool append(const T &entry) {
        if (!room_for_one(items, count, capacity, 8)) return false;
        items[count++] = entry;
        return true;
    }
    // Frees every entry and the array; the list is empty afterwards.
    void clear() {
        for (int i = 0; i < count; i++) free_entry(items[i]);
        if (items) free(items);
        *this = OwnedList{};
    }
    // Gives the entries to `to`, whose own entries are freed first.
    void move_to(OwnedList &to) {
        to.clear();
        to = *this;
        *this = OwnedList{};
    }
};

using TextList = OwnedList<char *>;

// Appends a copy of text; false, with the list unchanged, for lack of memory.
inline bool append_copy(TextList &list, const char *text) {
    MallocPtr<char> copy(xstrdup(text));
    if (!copy || !list.append(copy.get())) return false;
    copy.take();
    return true;
}

// A local list, cleared on scope exit unless its entries were moved on.
template <typename T>
struct ScopedList : OwnedList<T> {
    ScopedList() : OwnedList<T>{nullptr, 0, 0} {}
    ScopedList(const ScopedList &) = delete;
    ScopedList &operator=(const ScopedList &) = delete;
    ~ScopedList() { this->clear(); }
};

}  // namespace vtnh_impl
