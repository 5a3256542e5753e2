// SPDX-License-Identifier: MIT
// The invocation frame: open, fill with arguments, run, reset.
#include <cstring>

#include "../base/json.hpp"
#include "invocation.hpp"

namespace vtnh {

char g_run_err[kErrBuf];

namespace {

// The guards shared by the four frame functions, in their order.
int frame_guard(const char *op) {
    if (int rc = refuse_inside_handler(op, " (use vtnh_set)")) return rc;
    if (!G.invocation_open)
        return vtnh__fail(VTNH_ERR_INVALID_ARG, "%s before vtnh_invoke_begin", op);
    return 0;
}

// Copies `out` into `snapshot`. A run counts as done only once its snapshot
// is whole: a failed copy leaves the getters, the change report and the
// summary closed, also on a repeated run, rather than reporting an empty
// "OK" run with a change report against a partial snapshot.
int take_snapshot() {
    if (kv_copy() == 0) return 0;
    G.invoked = 0;
    return oom();
}

// The end of a run with status rc: the gates open, the status and its
// message are recorded.
int finish_run(int rc) {
    G.invoked = 1;
    G.result_code = rc;
    if (rc != 0)
        memcpy(g_run_err, g_err, sizeof g_run_err);
    else
        g_run_err[0] = '\0';
    return rc;
}

// Installs doc (may be NULL) as the selected item; the previous one is freed.
void set_selected_item(yyjson_mut_doc *doc) {
    yyjson_mut_doc_free(G.item_doc);
    G.item_doc = doc;
    G.item_doc_generation++;
}

}  // namespace

void result_reset() {
    G.intent_ok = 0;
    G.intent_dismiss = 0;
    G.intent_go_back = 0;
    G.intent_reload = 0;
    G.intent_close = 0;
    G.result_touched = 0;
    G.handler_failed = 0;
    g_run_err[0] = '\0';
    free_text(G.message_key);
    free_text(G.message_text);
    free_text(G.new_page_json);
    free_text(G.item_json);
    G.setting_jsons.clear();
    G.log_lines.clear();
    G.alert_texts.clear();
    G.result_code = 0;
}

void set_handler_failure(int rc) {
    set_err("handler \"%s\": %s", G.invocation_name, vtnh_strerror(rc));
}

const char *run_error() { return G.invoked && G.result_code != 0 ? g_run_err : nullptr; }

void invocation_reset() {
    G.invoked = 0;
    G.invocation_open = 0;
    kv_clear(&G.out);
    kv_clear(&G.snapshot);
    free(G.removed_at);
    G.removed_at = nullptr;
    G.removed_n = 0;
    G.removed_valid = 0;
    set_selected_item(nullptr);
    free_text(G.invocation_name);
}

}  // namespace vtnh

using namespace vtnh;

extern "C" {

VTNH_API int vtnh_invoke_begin(const char *name) {
    VTNH_THREAD_GUARD(kInUse);
    InitScope init;
    if (int rc = init.start("vtnh_invoke_begin")) return rc;
    name = init.arg(name);
    if (!handler_name_ok(name))
        return vtnh__fail(VTNH_ERR_INVALID_ARG, "invoke_begin: empty, NULL or over-long name");
    // The name is copied before the previous frame goes: it may point into
    // it (a setting, a log line, a warning). Without the copy the previous
    // frame stays as it was.
    char *copy = xstrdup(name);
    if (!copy) return oom();
    invocation_reset();
    warnings_clear();
    G.invocation_name = copy;
    G.invocation_open = 1;
    clear_last_error();
    return 0;
}

VTNH_API int vtnh_arg_set(const char *key, const char *value) {
    VTNH_THREAD_GUARD(kInUse);
    int rc = frame_guard("vtnh_arg_set");
    if (rc != 0) return rc;
    int found = key ? kv_find(&G.out, key) : -1;
    if (found >= 0) {
        // At most 200 bytes of the key, cut on a character boundary.
        int shown = static_cast<int>(utf8_prefix(key, strnlen(key, 201), 200));
        warn("arg_set: duplicate key \"%.*s\" (last wins)", shown, key);
    }
    return map_set_checked_at(key, value, found);
}

VTNH_API int vtnh_arg_set_json(const char *json) {
    VTNH_THREAD_GUARD(kInUse);
    int rc = frame_guard("vtnh_arg_set_json");
    if (rc != 0) return rc;
    ReadDoc doc;
    if ((rc = parse_json(json, "arg_set_json", &doc.p)) != 0) return rc;
    return vtnh__settings_merge_obj(doc.root());
}

VTNH_API int vtnh_arg_set_item(const char *json) {
    VTNH_THREAD_GUARD(kInUse);
    int rc = frame_guard("vtnh_arg_set_item");
    if (rc != 0) return rc;
    yyjson_mut_doc *copy;
    {
        ReadDoc doc;
        if ((rc = parse_json(json, "arg_set_item", &doc.p)) != 0) return rc;
        if (!yyjson_is_obj(doc.root()))
            return vtnh__fail(VTNH_ERR_INVALID_ARG, "arg_set_item: not a JSON object");
        copy = yyjson_doc_mut_copy(doc.p, nullptr);
    }
    if (!copy) return oom();
    set_selected_item(copy);
    return 0;
}

VTNH_API int vtnh_invoke(void) {
    VTNH_THREAD_GUARD(kInUse);
    int rc = frame_guard("vtnh_invoke");
    if (rc != 0) return rc;
    result_reset();
    if ((rc = take_snapshot()) != 0) return rc;
    int i = find_handler(G.invocation_name);
    if (i < 0) {
        set_err("no handler registered as \"%s\"", G.invocation_name);
        return finish_run(VTNH_ERR_NOT_REGISTERED);
    }
    vtnh_handler_fn fn = G.handlers[i].fn;
    void *user = G.handlers[i].user;
    clear_last_error();
    G.in_handler = 1;
    rc = fn(G.invocation_name, user);
    G.in_handler = 0;
    if (G.handler_failed) {
        // The handler's own message, whatever the services wrote after it.
        memcpy(g_err, g_run_err, sizeof g_err);
        rc = VTNH_ERR_HANDLER_FAILED;
    } else if (!is_status(rc)) {
        set_err("handler \"%s\" returned %d (not an VTNH code)", G.invocation_name, rc);
        rc = VTNH_ERR_HANDLER_FAILED;
    }
    if (rc != 0 && g_err[0] == '\0') set_handler_failure(rc);
    return finish_run(rc);
}

}  // extern "C"
