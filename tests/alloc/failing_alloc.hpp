// SPDX-License-Identifier: MIT
// A replacement of the C allocator for the whole process (glibc lets an
// executable define malloc, calloc, realloc and free). While armed it counts
// every allocation call, makes the k-th one fail (or every one from the k-th
// on) and tracks the blocks it handed out, so that a test can tell how many
// are still live. Disarmed, it only passes calls through (and still notices
// the release of a tracked block).
#pragma once

#include <cstddef>

namespace fa {

// Arms or disarms counting, failing and tracking; returns the previous state.
bool set_armed(bool on);
bool armed();

// The k-th armed allocation call from now on fails (k >= 1); with persistent,
// every call from the k-th on fails. k = 0 fails nothing. Resets the count.
void fail_at(long k, bool persistent);

long calls();       // armed allocation calls since fail_at
bool fired();       // the failure has been injected
long failures();    // armed calls that failed
long live();        // tracked blocks not yet released
void *fail_site();  // return address of the first failed call, or NULL

// Every distinct return address of an armed allocation call since fail_at,
// as long as there are at most max_sites of them.
int sites(void **out, int max);

// Runs f armed and restores the previous state afterwards.
template <typename F>
auto armed_call(F f) {
    bool was = set_armed(true);
    auto r = f();
    set_armed(was);
    return r;
}

// Disarmed for the lifetime of the guard.
struct Disarm {
    bool was;
    Disarm() : was(set_armed(false)) {}
    ~Disarm() { set_armed(was); }
    Disarm(const Disarm &) = delete;
    Disarm &operator=(const Disarm &) = delete;
};

}  // namespace fa
