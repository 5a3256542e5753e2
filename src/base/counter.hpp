// SPDX-License-Identifier: MIT
// Counters that only grow: the counts the interface hands out, which stop at
// INT_MAX instead of overflowing; and the generations of the caches.
#pragma once

#include <climits>
#include <cstdint>

namespace vtnh_impl {

inline void count_up(int &counter) {
    if (counter < INT_MAX) counter++;
}

// A generation: raised on every change of what it stands for, and only
// compared for equality with a value recorded earlier, by a cache built from
// that state. It is unsigned and 64 bits wide on every target, so that
// raising it is never undefined and it cannot come back to a recorded value:
// 2^64 raises take centuries even at one per nanosecond, where a 32-bit
// counter repeats after 2^32 changes, which a long-lived host can reach.
using Generation = uint64_t;
static_assert(Generation{0} - 1 == UINT64_MAX, "generations are unsigned 64-bit");

}  // namespace vtnh_impl
