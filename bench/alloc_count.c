/* SPDX-License-Identifier: MIT */
/* The process-wide allocation counter: malloc, calloc, realloc and free that
 * count each call and forward to the C library's own entry points. */
#include "alloc_count.h"

#include <stddef.h>

#ifndef VTNH_BENCH_NO_ALLOC_COUNT

/* glibc's own allocator entry points. */
extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t n, size_t size);
extern void *__libc_realloc(void *p, size_t size);
extern void __libc_free(void *p);

static unsigned long long n_allocs, n_frees, n_bytes;

static void count(size_t bytes) {
    __atomic_fetch_add(&n_allocs, 1, __ATOMIC_RELAXED);
    __atomic_fetch_add(&n_bytes, (unsigned long long)bytes, __ATOMIC_RELAXED);
}

void *malloc(size_t size) {
    count(size);
    return __libc_malloc(size);
}

void *calloc(size_t n, size_t size) {
    count(n * size);
    return __libc_calloc(n, size);
}

void *realloc(void *p, size_t size) {
    count(size);
    return __libc_realloc(p, size);
}

void free(void *p) {
    if (p) __atomic_fetch_add(&n_frees, 1, __ATOMIC_RELAXED);
    __libc_free(p);
}

int alloc_counting(void) { return 1; }

struct alloc_totals alloc_totals_now(void) {
    struct alloc_totals t;
    t.allocs = __atomic_load_n(&n_allocs, __ATOMIC_RELAXED);
    t.frees = __atomic_load_n(&n_frees, __ATOMIC_RELAXED);
    t.bytes = __atomic_load_n(&n_bytes, __ATOMIC_RELAXED);
    return t;
}

#else

int alloc_counting(void) { return 0; }

struct alloc_totals alloc_totals_now(void) {
    struct alloc_totals t = {0, 0, 0};
    return t;
}

#endif
