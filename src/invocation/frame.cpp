// SPDX-License-Identifier: MIT
// The invocation frame: open, fill with arguments, run, reset.
#include <cstring>

#include "../base/json.hpp"
#include "invocation.hpp"

namespace vtnh_impl {

// The invocation's records and the latest run's failure message
// (docs/internals.md lists every global).
Invocation g_invocation;
RunResult g_result;
char g_run_err[kErrBuf];

int frame_guard(const char *op) {
    if (int rc = refuse_inside_handler(op, " (use vtnh_set)")) return rc;
    if (int rc = refuse_pending(op)) return rc;
    if (!g_invocation.is_open())
        return fail(VTNH_ERR_INVALID_ARG, "%s before vtnh_invoke_begin", op);
    return 0;
}

namespace {

// Copies `settings` into `snapshot`. A run counts as done only once its snapshot
// is whole: a failed copy leaves the getters, the change report and the
// summary closed, also on a repeated run, rather than reporting an empty
// "OK" run with a change report against a partial snapshot.
int take_snapshot() {
    if (copy_settings_to_snapshot()) return 0;
    g_invocation.phase = Phase::open;
    return oom();
}

// Installs doc (may be NULL) as the selected item; the previous one is freed.
void set_selected_item(yyjson_mut_doc *doc) {
    yyjson_mut_doc_free(g_invocation.item_doc);
    g_invocation.item_doc = doc;
    g_invocation.item_doc_generation++;
}

}  // namespace

int finish_run(int rc) {
    g_invocation.phase = Phase::done;
    g_result.result_code = rc;
    if (rc != 0)
        save_last_error(g_run_err);
    else
        g_run_err[0] = '\0';
    return rc;
}

int call_handler(vtnh_handler_fn fn, void *user, bool again) {
    g_invocation.phase = again ? Phase::running_again : Phase::running;
    int rc = fn(g_invocation.invocation_name, user);
    if (g_invocation.token != 0) {
        if (rc == VTNH_PENDING && !g_result.handler_failed) {
            g_invocation.phase = Phase::pending;
            g_invocation.pending_again = again;
            return rc;
        }
        drop_deferral();
    }
    g_invocation.phase = again ? Phase::done : Phase::open;
    if (g_result.handler_failed) {
        // The handler's own message, whatever the services wrote after it.
        set_err("%s", g_run_err);
        rc = VTNH_ERR_HANDLER_FAILED;
    } else if (!is_status(rc)) {
        set_err("handler \"%s\" returned %d (not a VTNH code)", g_invocation.invocation_name, rc);
        rc = VTNH_ERR_HANDLER_FAILED;
    }
    if (rc != 0 && last_error_empty()) set_handler_failure(rc);
    return finish_run(rc);
}

void result_reset() {
    for (int &on : g_result.intents) on = 0;
    g_result.result_touched = 0;
    g_result.handler_failed = 0;
    g_run_err[0] = '\0';
    free_text(g_result.message_key);
    free_text(g_result.message_text);
    free_text(g_result.new_page_json);
    free_text(g_result.item_json);
    g_result.setting_jsons.clear();
    g_result.log_lines.clear();
    g_result.alert_texts.clear();
    g_result.indicator_shown = 0;
    g_result.result_code = 0;
}

void set_handler_failure(int rc) {
    set_err("handler \"%s\": %s", g_invocation.invocation_name, status_name(rc));
}

const char *run_error() {
    return g_invocation.has_run() && g_result.result_code != 0 ? g_run_err : nullptr;
}

void invocation_reset() {
    drop_deferral();
    g_invocation.phase = Phase::closed;
    kv_clear(&g_invocation.settings);
    kv_clear(&g_invocation.snapshot);
    free(g_invocation.removed_at);
    g_invocation.removed_at = nullptr;
    g_invocation.removed_n = 0;
    g_invocation.removed_valid = 0;
    set_selected_item(nullptr);
    free_text(g_invocation.invocation_name);
}

int begin_invocation(const char *name) {
    if (int rc = check_handler_name(name, "invoke_begin")) return rc;
    // The name is copied before the previous frame goes: it may point into
    // it (a setting, a log line, a warning). Without the copy the previous
    // frame stays as it was.
    char *copy = xstrdup(name);
    if (!copy) return oom();
    invocation_reset();
    warnings_clear();
    g_invocation.invocation_name = copy;
    g_invocation.phase = Phase::open;
    clear_last_error();
    return 0;
}

int arg_set(const char *key, const char *value) {
    int found = key ? kv_find(&g_invocation.settings, key) : -1;
    if (found >= 0) {
        // At most 200 bytes of the key, cut on a character boundary.
        int shown = static_cast<int>(utf8_prefix(key, strnlen(key, 201), 200));
        warn("arg_set: duplicate key \"%.*s\" (last wins)", shown, key);
    }
    return map_set_checked_at(key, value, found);
}

int arg_set_json(const char *json) {
    ReadDoc doc;
    if (int rc = parse_json(json, "arg_set_json", &doc.p)) return rc;
    return merge_settings(doc.root());
}

int arg_set_item(const char *json) {
    yyjson_mut_doc *copy;
    {
        ReadDoc doc;
        if (int rc = parse_json(json, "arg_set_item", &doc.p)) return rc;
        if (!yyjson_is_obj(doc.root()))
            return fail(VTNH_ERR_INVALID_ARG, "arg_set_item: not a JSON object");
        copy = yyjson_doc_mut_copy(doc.p, nullptr);
    }
    if (!copy) return oom();
    set_selected_item(copy);
    return 0;
}

int run_invocation() {
    result_reset();
    int rc = take_snapshot();
    if (rc != 0) return rc;
    int i = find_handler(g_invocation.invocation_name);
    if (i < 0) {
        set_err("no handler registered as \"%s\"", g_invocation.invocation_name);
        return finish_run(VTNH_ERR_NOT_REGISTERED);
    }
    vtnh_handler_fn fn = g_registry.handlers[i].fn;
    void *user = g_registry.handlers[i].user;
    clear_last_error();
    return call_handler(fn, user, g_invocation.has_run());
}

}  // namespace vtnh_impl
