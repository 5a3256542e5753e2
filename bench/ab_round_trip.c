/* SPDX-License-Identifier: MIT */
/*
 * The invocation round trip of two builds of libvtnh side by side, in one
 * process: both libraries are loaded (RTLD_LOCAL, so each calls its own
 * functions) and timed in alternating batches, so that the load of a shared
 * machine falls on both alike. Prints each library's median time per round
 * trip and the median of the batch-by-batch ratios B / A.
 *
 *     cc -O2 -o ab_round_trip bench/ab_round_trip.c -ldl
 *     ./ab_round_trip A/libvtnh.so.1 B/libvtnh.so.1 [BATCHES [ROUND_TRIPS]]
 *
 * The round trip is vtnh_bench's round_trip/SaveNewServer: begin, eight
 * arguments, the item, invoke "SaveNewServer", the summary.
 */
#define _POSIX_C_SOURCE 200809L
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "round_trip.h"

struct lib {
    int (*init)(void);
    void (*shutdown)(void);
    int (*invoke_begin)(const char *);
    int (*arg_set)(const char *, const char *);
    int (*arg_set_item)(const char *);
    int (*invoke)(void);
    const char *(*result_json)(void);
};

static void *sym(void *handle, const char *name) {
    void *p = dlsym(handle, name);
    if (!p) {
        fprintf(stderr, "ab_round_trip: %s: %s\n", name, dlerror());
        exit(2);
    }
    return p;
}

static void load(struct lib *l, const char *path) {
    void *h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        fprintf(stderr, "ab_round_trip: %s\n", dlerror());
        exit(2);
    }
    *(void **)&l->init = sym(h, "vtnh_init");
    *(void **)&l->shutdown = sym(h, "vtnh_shutdown");
    *(void **)&l->invoke_begin = sym(h, "vtnh_invoke_begin");
    *(void **)&l->arg_set = sym(h, "vtnh_arg_set");
    *(void **)&l->arg_set_item = sym(h, "vtnh_arg_set_item");
    *(void **)&l->invoke = sym(h, "vtnh_invoke");
    *(void **)&l->result_json = sym(h, "vtnh_result_json");
}

static const char *round_trip(const struct lib *l) {
    l->invoke_begin("SaveNewServer");
    for (size_t i = 0; i < sizeof round_trip_args / sizeof round_trip_args[0]; i++)
        l->arg_set(round_trip_args[i][0], round_trip_args[i][1]);
    l->arg_set_item(round_trip_item);
    l->invoke();
    return l->result_json();
}

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

/* Seconds per round trip over n round trips. */
static double batch(const struct lib *l, long n) {
    double start = now();
    for (long i = 0; i < n; i++)
        if (!round_trip(l)) exit(3);
    return (now() - start) / n;
}

static int cmp(const void *a, const void *b) {
    double x = *(const double *)a, y = *(const double *)b;
    return x < y ? -1 : x > y;
}

static double median(double *v, int n) {
    qsort(v, (size_t)n, sizeof *v, cmp);
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s LIB_A LIB_B [BATCHES [ROUND_TRIPS]]\n", argv[0]);
        return 2;
    }
    int batches = argc > 3 ? atoi(argv[3]) : 200;
    long per = argc > 4 ? atol(argv[4]) : 2000;
    if (batches < 1 || per < 1) return 2;
    struct lib a, b;
    load(&a, argv[1]);
    load(&b, argv[2]);
    a.init();
    b.init();
    const char *ja = round_trip(&a), *jb = round_trip(&b);
    if (!ja || !jb || strcmp(ja, jb) != 0) {
        fprintf(stderr, "ab_round_trip: the two libraries give different summaries\n");
        return 3;
    }
    batch(&a, per);
    batch(&b, per);
    double *ta = malloc(sizeof(double) * (size_t)batches);
    double *tb = malloc(sizeof(double) * (size_t)batches);
    double *ratio = malloc(sizeof(double) * (size_t)batches);
    if (!ta || !tb || !ratio) return 2;
    for (int i = 0; i < batches; i++) {
        /* The order alternates, so that neither library always goes first. */
        if (i % 2) {
            tb[i] = batch(&b, per);
            ta[i] = batch(&a, per);
        } else {
            ta[i] = batch(&a, per);
            tb[i] = batch(&b, per);
        }
        ratio[i] = tb[i] / ta[i];
    }
    double r = median(ratio, batches);
    double q1 = ratio[batches / 4], q3 = ratio[(3 * batches) / 4];
    printf("A %s: %.3f us per round trip (median of %d batches of %ld)\n", argv[1],
           median(ta, batches) * 1e6, batches, per);
    printf("B %s: %.3f us per round trip\n", argv[2], median(tb, batches) * 1e6);
    printf("B / A: median %.4f, middle half %.4f to %.4f\n", r, q1, q3);
    a.shutdown();
    b.shutdown();
    free(ta);
    free(tb);
    free(ratio);
    return 0;
}
