// The result record: setters for a running handler, getters for the host.
#include "../internal.hpp"

namespace {

int setter_guard(const char *op) {
    if (!G.in_handler) return vtnh__fail(VTNH_ERR_INVALID_ARG, "%s outside a handler", op);
    return 0;
}

int *intent_slot(const char *name) {
    if (!name) return nullptr;
    if (strcmp(name, "ok") == 0) return &G.intent_ok;
    if (strcmp(name, "dismiss") == 0) return &G.intent_dismiss;
    if (strcmp(name, "go_back") == 0) return &G.intent_go_back;
    if (strcmp(name, "reload") == 0) return &G.intent_reload;
    if (strcmp(name, "close") == 0) return &G.intent_close;
    return nullptr;
}

// Reads a JSON object with the intake and stores its compact form in *dest.
int store_json_obj(const char *json, const char *name, char **dest) {
    yyjson_doc *doc;
    int rc = parse_json(json, name, &doc);
    if (rc != 0) return rc;
    if (!yyjson_is_obj(yyjson_doc_get_root(doc))) {
        yyjson_doc_free(doc);
        return vtnh__fail(VTNH_ERR_INVALID_ARG, "%s: not a JSON object", name);
    }
    // The root is the whole document, so writing the read document gives
    // the same compact text as writing a mutable copy of it.
    char *text = write_doc(doc);
    yyjson_doc_free(doc);
    if (!text) return vtnh__fail(VTNH_ERR_OOM, "out of memory");
    free(*dest);
    *dest = text;
    G.result_touched = 1;
    return 0;
}

const char *indexed(char *const *list, int count, int index) {
    if (!G.invoked || index < 0 || index >= count) return nullptr;
    return list[index];
}

}  // namespace

extern "C" {

VTNH_API int vtnh_result_set_ok(int ok) {
    int rc = setter_guard("vtnh_result_set_ok");
    if (rc != 0) return rc;
    G.intent_ok = ok != 0;
    G.result_touched = 1;
    return 0;
}

VTNH_API int vtnh_result_set_message(const char *key, const char *display) {
    int rc = setter_guard("vtnh_result_set_message");
    if (rc != 0) return rc;
    if (!key && !display) {
        free(G.message_key);
        free(G.message_text);
        G.message_key = nullptr;
        G.message_text = nullptr;
        return 0;
    }
    KeyedText message;
    if (!message.copy(key, display)) return vtnh__fail(VTNH_ERR_OOM, "out of memory");
    char *text = message.translate();
    if (!text) return vtnh__fail(VTNH_ERR_OOM, "out of memory");
    free(G.message_key);
    free(G.message_text);
    G.message_key = message.key.release();
    G.message_text = text;
    G.result_touched = 1;
    return 0;
}

VTNH_API int vtnh_result_set_intent(const char *name, int on) {
    int rc = setter_guard("vtnh_result_set_intent");
    if (rc != 0) return rc;
    int *slot = intent_slot(name);
    if (!slot)
        return vtnh__fail(VTNH_ERR_INVALID_ARG,
                          "unknown intent \"%s\" (ok dismiss go_back reload close)",
                          name ? name : "(null)");
    *slot = on != 0;
    G.result_touched = 1;
    return 0;
}

VTNH_API int vtnh_result_set_new_page(const char *json) {
    int rc = setter_guard("vtnh_result_set_new_page");
    if (rc != 0) return rc;
    return store_json_obj(json, "new_page", &G.new_page_json);
}

VTNH_API int vtnh_result_set_item(const char *json) {
    int rc = setter_guard("vtnh_result_set_item");
    if (rc != 0) return rc;
    return store_json_obj(json, "item", &G.item_json);
}

VTNH_API int vtnh_result_add_setting(const char *json) {
    int rc = setter_guard("vtnh_result_add_setting");
    if (rc != 0) return rc;
    if (G.setting_count >= vtnh::kMaxEntries)
        return vtnh__fail(VTNH_ERR_INVALID_ARG, "more than %d settings", vtnh::kMaxEntries);
    char *text = nullptr;
    rc = store_json_obj(json, "setting", &text);
    if (rc != 0) return rc;
    void *grown =
        realloc(G.setting_jsons, sizeof(char *) * static_cast<size_t>(G.setting_count + 1));
    if (!grown) {
        free(text);
        return vtnh__fail(VTNH_ERR_OOM, "out of memory");
    }
    G.setting_jsons = static_cast<char **>(grown);
    G.setting_jsons[G.setting_count++] = text;
    return 0;
}

VTNH_API int vtnh_result_ok(void) { return G.invoked ? G.intent_ok : 0; }
VTNH_API int vtnh_result_dismiss(void) { return G.invoked ? G.intent_dismiss : 0; }
VTNH_API int vtnh_result_go_back(void) { return G.invoked ? G.intent_go_back : 0; }
VTNH_API int vtnh_result_reload(void) { return G.invoked ? G.intent_reload : 0; }

VTNH_API int vtnh_result_intent(const char *name) {
    int *slot = intent_slot(name);
    if (!slot)
        return vtnh__fail(VTNH_ERR_INVALID_ARG, "unknown intent \"%s\"", name ? name : "(null)");
    return G.invoked ? *slot : 0;
}

VTNH_API const char *vtnh_result_message(void) { return G.invoked ? G.message_text : nullptr; }
VTNH_API const char *vtnh_result_message_key(void) { return G.invoked ? G.message_key : nullptr; }
VTNH_API const char *vtnh_result_new_page(void) { return G.invoked ? G.new_page_json : nullptr; }
VTNH_API const char *vtnh_result_item(void) { return G.invoked ? G.item_json : nullptr; }
VTNH_API int vtnh_result_setting_count(void) { return G.invoked ? G.setting_count : 0; }

VTNH_API const char *vtnh_result_setting(int index) {
    return indexed(G.setting_jsons, G.setting_count, index);
}

VTNH_API int vtnh_log_count(void) { return G.invoked ? G.log_count : 0; }

VTNH_API const char *vtnh_log_key(int index) { return indexed(G.log_keys, G.log_count, index); }

VTNH_API const char *vtnh_log_text(int index) { return indexed(G.log_texts, G.log_count, index); }

}  // extern "C"
