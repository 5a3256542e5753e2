// SPDX-License-Identifier: MIT
// The process-wide allocator replacement of failing_alloc.hpp. It forwards
// to glibc's own entry points (__libc_malloc and friends) and keeps its
// bookkeeping in static tables, so that it never allocates itself.
#include "failing_alloc.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t n, size_t size);
void *__libc_realloc(void *p, size_t size);
void __libc_free(void *p);
}

namespace {

bool g_armed;
long g_fail_k;
bool g_persistent;
long g_calls;
long g_failures;
void *g_fail_site;
long g_live;

[[noreturn]] void die(const char *msg) {
    ssize_t r = write(2, msg, strlen(msg));
    (void)r;
    _exit(97);
}

// Open-addressing set of pointers, linear probing, backward-shift deletion.
constexpr size_t kSlots = size_t{1} << 21;
void *g_set[kSlots];

size_t home(const void *p, size_t mask) {
    uint64_t x = reinterpret_cast<uintptr_t>(p) >> 4;
    x *= 0x9E3779B97F4A7C15ULL;
    return static_cast<size_t>(x >> 20) & mask;
}

void set_add(void *p) {
    if (static_cast<size_t>(g_live) >= kSlots / 2) die("failing_alloc: too many live blocks\n");
    size_t mask = kSlots - 1;
    size_t i = home(p, mask);
    while (g_set[i]) {
        if (g_set[i] == p) die("failing_alloc: block tracked twice\n");
        i = (i + 1) & mask;
    }
    g_set[i] = p;
    g_live++;
}

bool set_remove(void *p) {
    size_t mask = kSlots - 1;
    size_t i = home(p, mask);
    while (g_set[i] != p) {
        if (!g_set[i]) return false;
        i = (i + 1) & mask;
    }
    // Backward shift: move later members of the cluster into the hole when
    // their home slot does not lie cyclically between the hole and them.
    size_t hole = i;
    size_t j = i;
    for (;;) {
        j = (j + 1) & mask;
        if (!g_set[j]) break;
        size_t h = home(g_set[j], mask);
        bool between = hole <= j ? (hole < h && h <= j) : (hole < h || h <= j);
        if (between) continue;
        g_set[hole] = g_set[j];
        hole = j;
    }
    g_set[hole] = nullptr;
    g_live--;
    return true;
}

// Distinct return addresses of armed calls.
constexpr int kMaxSites = 4096;
void *g_sites[kMaxSites];
int g_nsites;

void note_site(void *ra) {
    for (int i = 0; i < g_nsites; i++)
        if (g_sites[i] == ra) return;
    if (g_nsites < kMaxSites) g_sites[g_nsites++] = ra;
}

// Counts one armed call; true when it is to fail.
bool should_fail(void *ra) {
    note_site(ra);
    long n = ++g_calls;
    if (g_fail_k == 0) return false;
    if (n == g_fail_k || (g_persistent && n > g_fail_k)) {
        if (!g_fail_site) g_fail_site = ra;
        g_failures++;
        return true;
    }
    return false;
}

}  // namespace

namespace fa {

bool set_armed(bool on) {
    bool was = g_armed;
    g_armed = on;
    return was;
}
bool armed() { return g_armed; }

void fail_at(long k, bool persistent) {
    g_fail_k = k;
    g_persistent = persistent;
    g_calls = 0;
    g_failures = 0;
    g_fail_site = nullptr;
    g_nsites = 0;
}

long calls() { return g_calls; }
bool fired() { return g_failures > 0; }
long failures() { return g_failures; }
long live() { return g_live; }
void *fail_site() { return g_fail_site; }

int sites(void **out, int max) {
    int n = g_nsites < max ? g_nsites : max;
    for (int i = 0; i < n; i++) out[i] = g_sites[i];
    return n;
}

}  // namespace fa

extern "C" {

void *malloc(size_t size) {
    if (!g_armed) return __libc_malloc(size);
    if (should_fail(__builtin_return_address(0))) {
        errno = ENOMEM;
        return nullptr;
    }
    void *p = __libc_malloc(size);
    if (p) set_add(p);
    return p;
}

void *calloc(size_t n, size_t size) {
    if (!g_armed) return __libc_calloc(n, size);
    if (should_fail(__builtin_return_address(0))) {
        errno = ENOMEM;
        return nullptr;
    }
    void *p = __libc_calloc(n, size);
    if (p) set_add(p);
    return p;
}

void *realloc(void *old, size_t size) {
    if (g_armed && should_fail(__builtin_return_address(0))) {
        errno = ENOMEM;
        return nullptr;  // the old block stays as it was
    }
    bool tracked = old && set_remove(old);
    void *p = __libc_realloc(old, size);
    if (!p) {
        // glibc frees the old block for a zero size; otherwise it stays.
        if (tracked && size != 0) set_add(old);
        return nullptr;
    }
    if (g_armed || tracked) set_add(p);
    return p;
}

void free(void *p) {
    if (!p) return;
    set_remove(p);
    __libc_free(p);
}

}  // extern "C"
