/* SPDX-License-Identifier: MIT */
/* A minimal host built against an installed copy of the library. */
#include <stdio.h>
#include <string.h>
#include <vtnh.h>

static int hello(const char *name, void *user) {
    (void)name;
    (void)user;
    return vtnh_result_set_message("Hello", "Hello from a host");
}

int main(void) {
    if (vtnh_register("Hello", hello, NULL) != VTNH_OK) return 1;
    if (vtnh_invoke_begin("Hello") != VTNH_OK) return 2;
    if (vtnh_invoke() != VTNH_OK) return 3;
    const char *msg = vtnh_result_message();
    if (!msg || strcmp(msg, "Hello from a host") != 0) return 4;
    puts(vtnh_result_json());
    vtnh_shutdown();
    return 0;
}
