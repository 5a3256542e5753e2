// SPDX-License-Identifier: MIT
// Counters that only grow: they stop at INT_MAX instead of overflowing.
#pragma once

#include <climits>

namespace vtnh {

inline void count_up(int &counter) {
    if (counter < INT_MAX) counter++;
}

}  // namespace vtnh
