/* SPDX-License-Identifier: MIT */
/* Preloaded before the library, this stands in for the functions whose
 * failure a test cannot bring about through the program's inputs: each
 * fails, as it does when memory runs out, when the environment variable
 * VTNH_CLI_FAIL names it, and calls the library's own function otherwise. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

static int failing(const char *name) {
    const char *list = getenv("VTNH_CLI_FAIL");
    return list && strstr(list, name) != NULL;
}

static void *next(const char *name) {
    void *fn = dlsym(RTLD_NEXT, name);
    if (!fn) abort();
    return fn;
}

int vtnh_required_count(void) {
    if (failing("vtnh_required_count")) return -6;
    return ((int (*)(void))next("vtnh_required_count"))();
}

const char *vtnh_required(int index) {
    if (failing("vtnh_required_entry")) return NULL;
    return ((const char *(*)(int))next("vtnh_required"))(index);
}

int vtnh_missing_count(void) {
    if (failing("vtnh_missing_count")) return -6;
    return ((int (*)(void))next("vtnh_missing_count"))();
}

const char *vtnh_result_json(void) {
    if (failing("vtnh_result_json")) return NULL;
    return ((const char *(*)(void))next("vtnh_result_json"))();
}

/* A folder whose name begins with "unreadable" cannot be listed, as for a
 * user without the right to, whoever runs the tests. */
DIR *opendir(const char *path) {
    const char *slash = strrchr(path, '/');
    const char *name = slash ? slash + 1 : path;
    if (failing("opendir") && strncmp(name, "unreadable", 10) == 0) {
        errno = EACCES;
        return NULL;
    }
    return ((DIR * (*)(const char *)) next("opendir"))(path);
}

/* With "site_kind", every warning of a located or structure scan is of a
 * kind no program knows yet, as from a newer library. */
#include "vtnh.h"
typedef int (*located_fn)(const char *, size_t, const vtnh_scan_site **, int *);
static int located(const char *name, const char *json, size_t length, const vtnh_scan_site **sites,
                   int *count) {
    int n = ((located_fn)next(name))(json, length, sites, count);
    if (failing("site_kind") && sites && *sites)
        for (int i = 0; i < *count; i++)
            if ((*sites)[i].kind > VTNH_SITE_NODE && (*sites)[i].kind < VTNH_SITE_TYPED)
                ((vtnh_scan_site *)*sites)[i].kind = 99;
    return n;
}
int vtnh_scan_located(const char *json, size_t length, const vtnh_scan_site **sites, int *count) {
    return located("vtnh_scan_located", json, length, sites, count);
}
int vtnh_scan_structure(const char *json, size_t length, const vtnh_scan_site **sites, int *count) {
    return located("vtnh_scan_structure", json, length, sites, count);
}
