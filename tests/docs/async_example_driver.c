/* SPDX-License-Identifier: MIT */
/* Appended to the validation callback of docs/async.md and built with it:
 * the run is pending while the service is asked, the calling thread scans
 * meanwhile, and the worker's answer ends the run as the synchronous path
 * would; a run cancelled before its answer refuses the answer. */
#include <stdio.h>

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static int may_answer; /* the service answers once the test allows it */
static int reported;
static int status = 1;
static const char *service_answer;

char *post_to_service(const char *service, const char *request) {
    (void)service;
    (void)request;
    pthread_mutex_lock(&lock);
    while (!may_answer) pthread_cond_wait(&changed, &lock);
    pthread_mutex_unlock(&lock);
    return service_answer ? copy(service_answer) : NULL;
}

void report_status(int rc) {
    pthread_mutex_lock(&lock);
    status = rc;
    reported = 1;
    pthread_cond_broadcast(&changed);
    pthread_mutex_unlock(&lock);
}

static int uuid(char *buf, size_t cap, void *user) {
    (void)user;
    snprintf(buf, cap, "minted");
    return 0;
}

static int failures;
static void expect(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "async example: %s (last error \"%s\")\n", what, vtnh_last_error());
        failures++;
    }
}

/* Runs a validation to pending, then lets the service answer; the run's status. */
static int validate(const char *answer, int cancel_first) {
    pthread_mutex_lock(&lock);
    may_answer = 0;
    reported = 0;
    pthread_mutex_unlock(&lock);
    service_answer = answer;
    expect(vtnh_invoke_begin("ValidateMediaServerSettings") == 0, "vtnh_invoke_begin");
    expect(vtnh_arg_set("URL", "http://media") == 0, "vtnh_arg_set");
    expect(vtnh_invoke() == VTNH_PENDING, "the run is pending");
    expect(vtnh_pending() != 0, "vtnh_pending gives the token");
    /* The calling thread is free: the library answers it. */
    expect(vtnh_scan_template("{\"a\":{\"Type\":\"NativeHandler\",\"DefaultValue\":\"X\"}}") == 1,
           "a scan while the run is pending");
    if (cancel_first) expect(vtnh_cancel(vtnh_pending()) == 0, "vtnh_cancel");
    pthread_mutex_lock(&lock);
    may_answer = 1;
    pthread_cond_broadcast(&changed);
    while (!reported) pthread_cond_wait(&changed, &lock);
    int rc = status;
    pthread_mutex_unlock(&lock);
    return rc;
}

int main(void) {
    expect(vtnh_set_validation_cb(validation_later, NULL) == 0, "vtnh_set_validation_cb");
    expect(vtnh_set_uuid_cb(uuid, NULL) == 0, "vtnh_set_uuid_cb");

    expect(validate("{\"IsOK\":true,\"RuntimeSettings\":{\"Port\":\"8096\"}}", 0) == 0,
           "an accepting answer from the worker");
    expect(vtnh_out_value("Port") && strcmp(vtnh_out_value("Port"), "8096") == 0, "merged");
    expect(vtnh_out_value("ID") && strcmp(vtnh_out_value("ID"), "minted") == 0, "ID minted");

    expect(validate(NULL, 0) == VTNH_ERR_HANDLER_FAILED, "no answer");
    expect(strcmp(vtnh_result_error(),
                  "MEDIASERVERSETTINGS: validation service returned nothing") == 0,
           "no answer's message");

    expect(validate("{\"IsOK\":true}", 1) == VTNH_ERR_INVALID_ARG, "the answer after a cancel");
    expect(
        strcmp(vtnh_result_error(), "handler \"ValidateMediaServerSettings\": run cancelled") == 0,
        "cancelled");
    vtnh_shutdown();
    return failures ? 1 : 0;
}
