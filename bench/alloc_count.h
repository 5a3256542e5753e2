/* SPDX-License-Identifier: MIT */
/* Counts the calls of the C allocator made by the whole process (the library,
 * yyjson and the benchmark itself). The executable's malloc, calloc, realloc
 * and free replace the C library's and forward to its own entry points. */
#ifndef VTNH_BENCH_ALLOC_COUNT_H
#define VTNH_BENCH_ALLOC_COUNT_H

#ifdef __cplusplus
extern "C" {
#endif

struct alloc_totals {
    unsigned long long allocs; /* malloc, calloc and realloc calls */
    unsigned long long frees;  /* free calls with a non-NULL pointer */
    unsigned long long bytes;  /* bytes asked for by those allocation calls */
};

/* 1 when the counting allocator is linked in (it is left out under the
 * sanitizers, which bring their own allocator). */
int alloc_counting(void);
struct alloc_totals alloc_totals_now(void);

#ifdef __cplusplus
}
#endif

#endif
