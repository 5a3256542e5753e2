/* SPDX-License-Identifier: MIT */
/* The public header used from strict C11: every type and function is
 * reachable, and the status constants have their documented values. The
 * lists of functions and status codes come from the header itself
 * (header_walk.h, written by tests/header_walk.py at build time). */
#include "vtnh.h"

#include <stdio.h>
#include <string.h>

#include "header_walk.h"

#define COUNT(a) ((int)(sizeof(a) / sizeof((a)[0])))

/* Each function of the header links; each status code is the negated
 * index of its place in the header's list, vtnh_strerror names it, and the
 * code below the lowest one has no name. */
static int check_header_lists(void) {
    int i;
    for (i = 0; i < COUNT(header_functions); i++)
        if (!header_functions[i]) {
            printf("no %s\n", header_function_names[i]);
            return 1;
        }
    for (i = 0; i < COUNT(header_statuses); i++)
        if (header_statuses[i].code != -i ||
            strcmp(vtnh_strerror(header_statuses[i].code), header_statuses[i].name) != 0) {
            printf("status %s (%d): \"%s\"\n", header_statuses[i].name, header_statuses[i].code,
                   vtnh_strerror(header_statuses[i].code));
            return 1;
        }
    if (strcmp(vtnh_strerror(-COUNT(header_statuses)), "ERR_UNKNOWN") != 0) {
        printf("code %d has a name but no macro in the header\n", -COUNT(header_statuses));
        return 1;
    }
    printf("%d functions, %d status codes\n", COUNT(header_functions), COUNT(header_statuses));
    return 0;
}

static int handler(const char *name, void *user) {
    (void)name;
    (void)user;
    return VTNH_OK;
}

static int failing(const char *name, void *user) {
    (void)name;
    (void)user;
    /* The handler passes on whatever vtnh_handler_fail returns; main then expects
       VTNH_ERR_HANDLER_FAILED from vtnh_invoke and this text from vtnh_result_error. */
    return vtnh_handler_fail("from C");
}

/* The released codes keep their values. */
_Static_assert(VTNH_OK == 0 && VTNH_ERR_NOT_REGISTERED == -1 && VTNH_ERR_BAD_ARGS == -2 &&
                   VTNH_ERR_HANDLER_FAILED == -3 && VTNH_ERR_NO_CALLBACK == -4 &&
                   VTNH_ERR_INVALID_ARG == -5 && VTNH_ERR_OOM == -6,
               "status codes");
_Static_assert(VTNH_MAX_NAME_BYTES == 1024 && VTNH_MAX_KEY_BYTES == 65536 &&
                   VTNH_MAX_VALUE_BYTES == 16777216 && VTNH_MAX_MAP_ENTRIES == 4096 &&
                   VTNH_MAX_JSON_BYTES == 67108864 && VTNH_MAX_SCAN_DEPTH == 512 &&
                   VTNH_MAX_WARNINGS == 256 && VTNH_MAX_WARNING_BYTES == 511 &&
                   VTNH_MAX_ERROR_BYTES == 1023 && VTNH_MAX_LOG_LINES == 4096 &&
                   VTNH_MAX_ALERTS == 4096 && VTNH_MAX_SETTINGS == 4096 &&
                   VTNH_UUID_BUFFER_BYTES == 256 && VTNH_VALIDATION_FIRST_CAP == 65536 &&
                   VTNH_VALIDATION_MAX_CAP == 16777216,
               "limits");

_Static_assert(VTNH_SITE_NODE == 0 && VTNH_SITE_ROOT_NOT_OBJECT == 1 && VTNH_SITE_TOO_DEEP == 2 &&
                   VTNH_SITE_CONTAINER_NAME == 3 && VTNH_SITE_NUL_NAME == 4 &&
                   VTNH_SITE_LONG_NAME == 5,
               "site kinds");

int main(void) {
    if (check_header_lists() != 0) return 7;
    vtnh_handler_fn fn = handler;
    vtnh_alert_fn a = 0;
    vtnh_translate_fn t = 0;
    vtnh_indicator_fn i = 0;
    vtnh_uuid_fn u = 0;
    vtnh_validation_fn v = 0;
    (void)a;
    (void)t;
    (void)i;
    (void)u;
    (void)v;
    char version[32];
    snprintf(version, sizeof version, "%d.%d.%d", VTNH_VERSION_MAJOR, VTNH_VERSION_MINOR,
             VTNH_VERSION_PATCH);
    if (strcmp(vtnh_version(), VTNH_VERSION_STRING) != 0 ||
        strcmp(VTNH_VERSION_STRING, VTNH_TEST_PROJECT_VERSION) != 0 ||
        strcmp(version, VTNH_VERSION_STRING) != 0)
        return 1;
    if (vtnh_register("CHost", fn, NULL) != VTNH_OK) return 2;
    if (vtnh_invoke_begin("CHost") != VTNH_OK || vtnh_invoke() != VTNH_OK) return 3;
    const char *summary = vtnh_result_json();
    if (!summary || strstr(summary, "\"handler\":\"CHost\"") == NULL) return 4;
    puts(summary);
    /* The functions of 1.1. */
    if (vtnh_result_has_result() != 0 || vtnh_result_close() != 0 || vtnh_alert_count() != 0 ||
        vtnh_alert(0) != NULL || vtnh_out_removed(0) != NULL || vtnh_result_error() != NULL ||
        vtnh_warnings_clear() != VTNH_OK)
        return 5;
    /* The functions of 1.2. */
    {
        static const char page[] = "{\"Type\":\"NativeHandler\",\"DefaultValue\":\"C\"}";
        const vtnh_scan_site *sites = NULL;
        int count = 0;
        if (vtnh_scan_located(page, sizeof page - 1, &sites, &count) != 1 || count != 1 ||
            sites[0].kind != VTNH_SITE_NODE || sites[0].value_offset != 39 ||
            strcmp(sites[0].text, "C") != 0)
            return 7;
    }
    if (vtnh_register("CFails", failing, NULL) != VTNH_OK ||
        vtnh_invoke_begin("CFails") != VTNH_OK || vtnh_invoke() != VTNH_ERR_HANDLER_FAILED ||
        strcmp(vtnh_result_error(), "from C") != 0)
        return 6;
    vtnh_shutdown();
    return 0;
}
