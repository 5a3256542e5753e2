// The invocation frame: open, fill with arguments, run, reset.
#include "../internal.hpp"

namespace {

void free_list(char **&list, int &count) {
    for (int i = 0; i < count; i++) free(list[i]);
    free(list);
    list = nullptr;
    count = 0;
}

void free_text(char *&p) {
    free(p);
    p = nullptr;
}

// The guards shared by the four frame functions, in their order.
int frame_guard(const char *op) {
    if (G.in_handler)
        return vtnh__fail(VTNH_ERR_INVALID_ARG, "%s inside a handler (use vtnh_set)", op);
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
    return vtnh__fail(VTNH_ERR_OOM, "out of memory");
}

bool is_status(int rc) { return rc <= 0 && rc >= VTNH_ERR_OOM; }

}  // namespace

void result_reset() {
    G.intent_ok = 0;
    G.intent_dismiss = 0;
    G.intent_go_back = 0;
    G.intent_reload = 0;
    G.intent_close = 0;
    G.result_touched = 0;
    free_text(G.message_key);
    free_text(G.message_text);
    free_text(G.new_page_json);
    free_text(G.item_json);
    free_list(G.setting_jsons, G.setting_count);
    for (int i = 0; i < G.log_count; i++) free(G.log_keys[i]);
    for (int i = 0; i < G.log_count; i++) free(G.log_texts[i]);
    free(G.log_keys);
    free(G.log_texts);
    G.log_keys = nullptr;
    G.log_texts = nullptr;
    G.log_count = 0;
    free_list(G.alert_texts, G.alert_count);
    G.result_code = 0;
}

void invocation_reset() {
    result_reset();
    kv_clear(&G.out);
    kv_clear(&G.snapshot);
    if (G.item_doc) {
        yyjson_mut_doc_free(G.item_doc);
        G.item_doc = nullptr;
    }
    free_text(G.invocation_name);
    G.invoked = 0;
    G.invocation_open = 0;
}

extern "C" {

VTNH_API int vtnh_invoke_begin(const char *name) {
    InitScope init;
    if (init.status() != 0) return init.status();
    if (G.in_handler) return vtnh__fail(VTNH_ERR_INVALID_ARG, "vtnh_invoke_begin inside a handler");
    name = init.arg(name);
    if (!name || !*name || strnlen(name, vtnh::kMaxName + 1) > vtnh::kMaxName)
        return vtnh__fail(VTNH_ERR_INVALID_ARG, "invoke_begin: empty, NULL or over-long name");
    // The name is copied before the previous frame goes: it may point into
    // it (a setting, a log line, a warning). Without the copy the previous
    // frame stays as it was.
    char *copy = xstrdup(name);
    if (!copy) return vtnh__fail(VTNH_ERR_OOM, "out of memory");
    invocation_reset();
    warnings_clear();
    G.invocation_name = copy;
    G.invocation_open = 1;
    err_clear();
    return 0;
}

VTNH_API int vtnh_arg_set(const char *key, const char *value) {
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
    int rc = frame_guard("vtnh_arg_set_json");
    if (rc != 0) return rc;
    yyjson_doc *doc;
    if ((rc = parse_json(json, "arg_set_json", &doc)) != 0) return rc;
    rc = vtnh__settings_merge_obj(yyjson_doc_get_root(doc));
    yyjson_doc_free(doc);
    return rc;
}

VTNH_API int vtnh_arg_set_item(const char *json) {
    int rc = frame_guard("vtnh_arg_set_item");
    if (rc != 0) return rc;
    yyjson_doc *doc;
    if ((rc = parse_json(json, "arg_set_item", &doc)) != 0) return rc;
    if (!yyjson_is_obj(yyjson_doc_get_root(doc))) {
        yyjson_doc_free(doc);
        return vtnh__fail(VTNH_ERR_INVALID_ARG, "arg_set_item: not a JSON object");
    }
    yyjson_mut_doc *copy = yyjson_doc_mut_copy(doc, nullptr);
    yyjson_doc_free(doc);
    if (!copy) return vtnh__fail(VTNH_ERR_OOM, "out of memory");
    if (G.item_doc) yyjson_mut_doc_free(G.item_doc);
    G.item_doc = copy;
    return 0;
}

VTNH_API int vtnh_invoke(void) {
    int rc = frame_guard("vtnh_invoke");
    if (rc != 0) return rc;
    result_reset();
    int i = registry_find(G.invocation_name);
    if (i < 0) {
        if ((rc = take_snapshot()) != 0) return rc;
        G.invoked = 1;
        G.result_code = VTNH_ERR_NOT_REGISTERED;
        return vtnh__fail(VTNH_ERR_NOT_REGISTERED, "no handler registered as \"%s\"",
                          G.invocation_name);
    }
    if ((rc = take_snapshot()) != 0) return rc;
    vtnh_handler_fn fn = G.handlers[i].fn;
    void *user = G.handlers[i].user;
    err_clear();
    G.in_handler = 1;
    rc = fn(G.invocation_name, user);
    G.in_handler = 0;
    G.invoked = 1;
    if (!is_status(rc)) {
        set_err("handler \"%s\" returned %d (not an VTNH code)", G.invocation_name, rc);
        rc = VTNH_ERR_HANDLER_FAILED;
    }
    if (rc != 0 && g_err[0] == '\0')
        set_err("handler \"%s\": %s", G.invocation_name, vtnh_strerror(rc));
    G.result_code = rc;
    return rc;
}

}  // extern "C"
