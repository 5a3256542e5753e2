// The services a running handler calls: settings, log lines, alerts, the
// busy indicator, connection IDs; and the translation rule they share.
#include "../internal.hpp"

namespace {

int service_guard(const char *op) {
    if (!G.in_handler) return vtnh__fail(VTNH_ERR_INVALID_ARG, "%s outside a handler", op);
    return 0;
}

// 0 while the log has room for one more line, else the refusal.
int log_room() {
    if (G.log_count < vtnh::kMaxEntries) return 0;
    return vtnh__fail(VTNH_ERR_INVALID_ARG, "log_add: more than %d lines", vtnh::kMaxEntries);
}

// Grows an array of texts by exactly one slot.
bool grow_one(char **&list, int count) {
    void *grown = realloc(list, sizeof(char *) * static_cast<size_t>(count + 1));
    if (!grown) return false;
    list = static_cast<char **>(grown);
    return true;
}

// vtnh_mint_id without its guard; also the last step of vtnh_commit_connection.
const char *mint_id() {
    const char *result = vtnh_in_get("ID");
    char buf[256];
    if (!result || !*result) {
        if (!G.uuid_cb) {
            vtnh__fail(VTNH_ERR_NO_CALLBACK,
                       "mint_id: no uuid callback installed (vtnh_set_uuid_cb)");
            return nullptr;
        }
        memset(buf, 0, sizeof buf);
        int rc = G.uuid_cb(buf, sizeof buf - 1, G.uuid_user);
        buf[sizeof buf - 1] = '\0';
        if (rc != 0 || buf[0] == '\0') {
            vtnh__fail(VTNH_ERR_HANDLER_FAILED, "mint_id: uuid callback failed (%d)", rc);
            return nullptr;
        }
        if (map_set_checked("ID", buf) != 0) return nullptr;
        result = buf;
    }
    char *copy = xstrdup(result);
    free(G.minted_id_cache);
    G.minted_id_cache = copy;
    return copy;
}

}  // namespace

char *translate_text(const char *key, const char *display) {
    const char *text = display ? display : key ? key : "";
    if (G.translate_cb) {
        const char *translated = G.translate_cb(key ? key : "", text, G.translate_user);
        if (translated) text = translated;
    }
    return xstrdup(text);
}

void vtnh__alert(const char *key, const char *display) {
    char *text = translate_text(key, display);
    if (!text) return;
    if (G.alert_count < vtnh::kMaxEntries) {
        char *kept = xstrdup(text);
        if (kept && grow_one(G.alert_texts, G.alert_count))
            G.alert_texts[G.alert_count++] = kept;
        else
            free(kept);
    }
    if (G.alert_cb) G.alert_cb(text, G.alert_user);
    free(text);
}

extern "C" {

VTNH_API const char *vtnh_in_get(const char *key) {
    if (!key || !G.invocation_open) return nullptr;
    int i = kv_find(&G.out, key);
    return i >= 0 ? G.out.entries[i].value : nullptr;
}

VTNH_API int vtnh_set(const char *key, const char *value) {
    int rc = service_guard("vtnh_set");
    if (rc != 0) return rc;
    return map_set_checked(key, value);
}

VTNH_API int vtnh_log_add(const char *key, const char *display) {
    int rc = service_guard("vtnh_log_add");
    if (rc != 0) return rc;
    if (!key && !display)
        return vtnh__fail(VTNH_ERR_INVALID_ARG, "log_add: key and display both NULL");
    if ((rc = log_room()) != 0) return rc;
    MallocPtr<char> text(translate_text(key, display));
    // A translate callback may itself have added lines meanwhile.
    if ((rc = log_room()) != 0) return rc;
    MallocPtr<char> line_key(xstrdup(key ? key : display));
    if (!text || !line_key || !grow_one(G.log_keys, G.log_count) ||
        !grow_one(G.log_texts, G.log_count))
        return vtnh__fail(VTNH_ERR_OOM, "out of memory");
    G.log_keys[G.log_count] = line_key.release();
    G.log_texts[G.log_count] = text.release();
    G.log_count++;
    return 0;
}

VTNH_API int vtnh_indicator(int on) {
    int rc = service_guard("vtnh_indicator");
    if (rc != 0) return rc;
    if (G.indicator_cb) G.indicator_cb(on ? 1 : 0, G.indicator_user);
    return 0;
}

VTNH_API const char *vtnh_mint_id(void) {
    if (service_guard("vtnh_mint_id") != 0) return nullptr;
    return mint_id();
}

VTNH_API int vtnh_commit_connection(const char *runtime_type, const char *url) {
    int rc = service_guard("vtnh_commit_connection");
    if (rc != 0) return rc;
    if (!runtime_type || !*runtime_type)
        return vtnh__fail(VTNH_ERR_INVALID_ARG, "commit_connection: RuntimeType required");
    const char *id = vtnh_in_get("ID");
    if ((!id || !*id) && !G.uuid_cb)
        return vtnh__fail(VTNH_ERR_NO_CALLBACK, "commit_connection: no uuid callback to mint ID");
    rc = map_set_checked("RuntimeType", runtime_type);
    if (rc != 0) return rc;
    if (url) {
        rc = map_set_checked("URL", url);
        if (rc != 0) return rc;
    }
    return mint_id() ? 0 : VTNH_ERR_HANDLER_FAILED;
}

}  // extern "C"
