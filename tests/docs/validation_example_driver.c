/* SPDX-License-Identifier: MIT */
/* Appended to the validation callback of docs/validation.md ("The buffer
 * protocol") and built with it: the example must reach the service again
 * after a failed attempt with the same settings, and deliver an answer
 * larger than the first buffer with one call of the service. */
#include <stdio.h>

static int attempts;
static int fail_next = 1;
static size_t pad;

char *post_to_service(const char *service, const char *request) {
    (void)service;
    (void)request;
    attempts++;
    if (fail_next) {
        fail_next = 0;
        return NULL;
    }
    const char *head = "{\"IsOK\":true,\"RuntimeSettings\":{\"Pad\":\"";
    const char *tail = "\"}}";
    char *answer = malloc(strlen(head) + pad + strlen(tail) + 1);
    if (!answer) return NULL;
    strcpy(answer, head);
    memset(answer + strlen(head), 'p', pad);
    strcpy(answer + strlen(head) + pad, tail);
    return answer;
}

static int uuid(char *buf, size_t cap, void *user) {
    (void)cap;
    (void)user;
    strcpy(buf, "id-1");
    return 0;
}

static int run(void) {
    if (vtnh_invoke_begin("ValidateDebridServiceSettings") != VTNH_OK) return -100;
    if (vtnh_arg_set("Host", "h") != VTNH_OK) return -100;
    return vtnh_invoke();
}

#define CHECK(c)                                                                            \
    do {                                                                                    \
        if (!(c)) {                                                                         \
            fprintf(stderr, "failed: %s (line %d): %s\n", #c, __LINE__, vtnh_last_error()); \
            return 1;                                                                       \
        }                                                                                   \
    } while (0)

int main(void) {
    static struct pending pending;
    CHECK(vtnh_set_validation_cb(validation, &pending) == VTNH_OK);
    CHECK(vtnh_set_uuid_cb(uuid, NULL) == VTNH_OK);
    pad = 10;
    /* No answer the first time; the same settings again reach the service. */
    CHECK(run() == VTNH_ERR_HANDLER_FAILED);
    CHECK(strcmp(vtnh_last_error(), "DEBRIDSETTINGS: validation service returned nothing") == 0);
    CHECK(attempts == 1);
    CHECK(run() == VTNH_OK);
    CHECK(attempts == 2);
    /* An answer larger than the first buffer: one call of the service. */
    pad = 200000;
    CHECK(run() == VTNH_OK);
    CHECK(attempts == 3);
    CHECK(strlen(vtnh_out_value("Pad")) == pad);
    CHECK(pending.answer == NULL);
    vtnh_shutdown();
    puts("validation example: retries after a failed attempt, one call per answer");
    return 0;
}
