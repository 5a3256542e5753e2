/* SPDX-License-Identifier: MIT */
/*
 * A complete C host of vtnh: all five callbacks, a handler of its own, a
 * template scan that registers the handlers the page needs, a built-in
 * handler that reaches the (simulated) validation service, and the summary
 * of every run.
 *
 * Build it against an installed vtnh with pkg-config (see the Makefile):
 *
 *     cc -o host host.c $(pkg-config --cflags --libs vtnh)
 *
 * It prints what it does and exits with 0 when every step gave what it
 * expects, else with the number of the step that did not.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vtnh.h>

/* ---- The five callbacks ---------------------------------------------------- */

/* Alerts: a real host shows a dialog; the text is valid during the call only. */
static void on_alert(const char *text, void *user) {
    (void)user;
    printf("alert: %s\n", text);
}

/* Translations: the answer must stay valid until the next call; a table of
 * constant texts is. NULL keeps the display text. */
static const char *on_translate(const char *key, const char *display, void *user) {
    (void)display;
    (void)user;
    static const char *const table[][2] = {
        {"Success", "Settings checked"},
        {"Greeting", "Hello"},
    };
    for (size_t i = 0; i < sizeof table / sizeof table[0]; i++)
        if (strcmp(key, table[i][0]) == 0) return table[i][1];
    return NULL;
}

static void on_indicator(int on, void *user) {
    (void)user;
    printf("busy indicator %s\n", on ? "on" : "off");
}

/* Identifiers: at most cap bytes and a NUL into buf; 0 for success. A real
 * host returns a random UUID; this one counts, so that its output is the
 * same on every run. */
static int on_uuid(char *buf, size_t cap, void *user) {
    int *next = user;
    int n = snprintf(buf, cap + 1, "host-id-%d", ++*next);
    return n > 0 && (size_t)n <= cap ? 0 : 1;
}

/* The validation service, as a real host reaches it over the network; here
 * an answer that accepts the settings and sends some back. */
static char *post_to_service(const char *service, const char *request) {
    (void)request;
    const char *answer =
        strcmp(service, "mediaserver") == 0
            ? "{\"IsOK\":true,\"RuntimeSettings\":{\"ServerName\":\"Living room\","
              "\"ServerVersion\":\"10.8.13\"}}"
            : "{\"IsOK\":false,\"Message\":{\"Key\":\"Refused\",\"DisplayName\":\"Refused\"}}";
    size_t len = strlen(answer);
    char *copy = malloc(len + 1);
    if (copy) memcpy(copy, answer, len + 1);
    return copy;
}

/* The buffer protocol: the answer goes into buf when it fits (cap bytes);
 * otherwise the callback returns the size it needs and is called once more
 * with a buffer of exactly that size. The first call of every exchange has
 * cap 65536 and reaches the service; the answer is kept only until the
 * larger buffer comes. */
struct pending {
    char *answer;
};

static int on_validation(const char *service, const char *request, char *buf, int cap, void *user) {
    struct pending *p = user;
    if (cap <= 65536 || !p->answer) {
        free(p->answer);
        p->answer = post_to_service(service, request);
        if (!p->answer) return -1; /* no answer: the run fails with "Failed." */
    }
    size_t len = strlen(p->answer);
    if (len > 16777216) {
        free(p->answer);
        p->answer = NULL;
        return -1;
    }
    if (len > (size_t)cap) return (int)len; /* called once more with cap = len */
    memcpy(buf, p->answer, len);
    free(p->answer);
    p->answer = NULL;
    return 0;
}

/* ---- The host's own handler ------------------------------------------------- */

/* "Greet": reads an argument and the selected item, logs, and answers. */
static int greet(const char *name, void *user) {
    (void)name;
    (void)user;
    const char *who = vtnh_in_get("Name");
    if (!who || !*who) return VTNH_ERR_BAD_ARGS;
    const char *server = vtnh_item_get("Server.Host");
    char line[256];
    snprintf(line, sizeof line, "%s on %s", who, server ? server : "no server");
    int rc = vtnh_log_add("GreetLine", line);
    if (rc == VTNH_OK) rc = vtnh_set("Greeted", who);
    if (rc == VTNH_OK) rc = vtnh_result_set_message("Greeting", NULL);
    if (rc == VTNH_OK) rc = vtnh_result_set_ok(1);
    return rc;
}

/* The handlers the page needs that the host has not written yet. */
static int not_yet(const char *name, void *user) {
    (void)user;
    printf("not yet implemented: %s\n", name);
    return VTNH_OK;
}

/* ---- Running ---------------------------------------------------------------------- */

static const char page[] =
    "{\"Type\":\"Page\",\"Key\":\"Servers\",\n"
    " // a comment, as template files have them\n"
    " \"OnLoad\":{\"Type\":\"NativeHandler\",\"DefaultValue\":\"Greet\"},\n"
    " \"Toolbar\":[{\"Type\":\"Button\",\"Command\":"
    "{\"Type\":\"NativeHandler\",\"DefaultValue\":\"NetworkPageReload\"}},\n"
    "  {\"Type\":\"Button\",\"Command\":"
    "{\"Type\":\"NativeHandler\",\"DefaultValue\":\"ValidateMediaServerSettings\"}},\n"
    "  {\"Type\":\"Button\",\"Command\":"
    "{\"Type\":\"NativeHandler\",\"DefaultValue\":\"NetworkPageBackup\"}}]}";

/* Prints a failure with the library's message and returns step. */
static int failed(int step, const char *what, int rc) {
    fprintf(stderr, "step %d: %s: %s (%d): %s\n", step, what, vtnh_strerror(rc), rc,
            vtnh_last_error());
    return step;
}

int main(void) {
    static struct pending pending;
    static int next_id;
    int rc;

    printf("vtnh %s\n", vtnh_version());
    /* Callbacks and context first: each setter initialises the library. */
    if ((rc = vtnh_set_alert_cb(on_alert, NULL)) != VTNH_OK ||
        (rc = vtnh_set_translate_cb(on_translate, NULL)) != VTNH_OK ||
        (rc = vtnh_set_indicator_cb(on_indicator, NULL)) != VTNH_OK ||
        (rc = vtnh_set_uuid_cb(on_uuid, &next_id)) != VTNH_OK ||
        (rc = vtnh_set_validation_cb(on_validation, &pending)) != VTNH_OK)
        return failed(1, "callbacks", rc);
    if ((rc = vtnh_set_context("UserID", "anna")) != VTNH_OK ||
        (rc = vtnh_set_context("ProfileID", "7")) != VTNH_OK)
        return failed(1, "context", rc);
    if ((rc = vtnh_register("Greet", greet, NULL)) != VTNH_OK) return failed(1, "register", rc);

    /* The page's template: which handlers does it need, which are missing? */
    rc = vtnh_scan_template(page);
    if (rc < 0) return failed(2, "scan", rc);
    printf("scan: %d handler nodes, %d names required, %d missing\n", rc, vtnh_required_count(),
           vtnh_missing_count());
    /* Registering a missing name takes it off the missing list at its next
     * read, so the list is walked from its end: the names before index i
     * keep their places. */
    for (int i = vtnh_missing_count() - 1; i >= 0; i--) {
        const char *name = vtnh_missing(i);
        printf("registering %s\n", name);
        if ((rc = vtnh_register(name, not_yet, NULL)) != VTNH_OK)
            return failed(2, "register missing", rc);
    }
    if (vtnh_missing_count() != 0) return failed(2, "missing names left", -1);

    /* The host's handler, with an argument and the selected item. */
    if ((rc = vtnh_invoke_begin("Greet")) != VTNH_OK) return failed(3, "invoke_begin", rc);
    if ((rc = vtnh_arg_set("Name", "Anna")) != VTNH_OK ||
        (rc = vtnh_arg_set_item("{\"Server\":{\"Host\":\"media.example.org\"}}")) != VTNH_OK)
        return failed(3, "arguments", rc);
    if ((rc = vtnh_invoke()) != VTNH_OK) return failed(3, "Greet", rc);
    printf("Greet: %s, log \"%s\", Greeted=%s\n", vtnh_result_message(), vtnh_log_text(0),
           vtnh_out_value("Greeted"));
    printf("summary: %s\n", vtnh_result_json());

    /* A built-in: the media-server settings checked by the service. */
    if ((rc = vtnh_invoke_begin("ValidateMediaServerSettings")) != VTNH_OK)
        return failed(4, "invoke_begin", rc);
    if ((rc = vtnh_arg_set_json("{\"URL\":\"http://media.example.org:8096\","
                                "\"UserName\":\"anna\"}")) != VTNH_OK)
        return failed(4, "arguments", rc);
    if ((rc = vtnh_invoke()) != VTNH_OK) return failed(4, "ValidateMediaServerSettings", rc);
    printf("validated: RuntimeType=%s ID=%s ServerName=%s (%s), %d settings\n",
           vtnh_out_value("RuntimeType"), vtnh_out_value("ID"), vtnh_out_value("ServerName"),
           vtnh_out_changed("ServerName") == 1 ? "new" : "unchanged", vtnh_out_count());
    printf("summary: %s\n", vtnh_result_json());

    free(pending.answer);
    vtnh_shutdown();
    return 0;
}
