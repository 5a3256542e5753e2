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

// The uuid callback, unless it is the one that is running.
vtnh_uuid_fn uuid_callback() { return callable(G.uuid_cb, g_running.uuid); }

// vtnh_mint_id without its guard; also the last step of vtnh_commit_connection.
const char *mint_id() {
    const char *result = vtnh_in_get("ID");
    char buf[256];
    if (!result || !*result) {
        vtnh_uuid_fn cb = uuid_callback();
        if (!cb) {
            vtnh__fail(VTNH_ERR_NO_CALLBACK,
                       "mint_id: no uuid callback installed (vtnh_set_uuid_cb)");
            return nullptr;
        }
        memset(buf, 0, sizeof buf);
        int rc;
        {
            CallbackScope running(g_running.uuid);
            rc = cb(buf, sizeof buf - 1, G.uuid_user);
        }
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
    if (vtnh_translate_fn cb = callable(G.translate_cb, g_running.translate)) {
        CallbackScope running(g_running.translate);
        const char *translated = cb(key ? key : "", text, G.translate_user);
        if (translated) text = translated;
    }
    return xstrdup(text);
}

bool KeyedText::copy(const char *k, const char *d) {
    has_key = k != nullptr;
    key.p = xstrdup(k ? k : d);
    if (k && d) display.p = xstrdup(d);
    return key && (!(k && d) || display);
}

char *KeyedText::translate() const {
    return has_key ? translate_text(key.get(), display.get()) : translate_text(nullptr, key.get());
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
    if (vtnh_alert_fn cb = callable(G.alert_cb, g_running.alert)) {
        CallbackScope running(g_running.alert);
        cb(text, G.alert_user);
    }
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
    KeyedText line;
    if (!line.copy(key, display)) return vtnh__fail(VTNH_ERR_OOM, "out of memory");
    MallocPtr<char> text(line.translate());
    // A translate callback may itself have added lines meanwhile.
    if ((rc = log_room()) != 0) return rc;
    if (!text || !grow_one(G.log_keys, G.log_count) || !grow_one(G.log_texts, G.log_count))
        return vtnh__fail(VTNH_ERR_OOM, "out of memory");
    G.log_keys[G.log_count] = line.key.release();
    G.log_texts[G.log_count] = text.release();
    G.log_count++;
    return 0;
}

VTNH_API int vtnh_indicator(int on) {
    int rc = service_guard("vtnh_indicator");
    if (rc != 0) return rc;
    if (vtnh_indicator_fn cb = callable(G.indicator_cb, g_running.indicator)) {
        CallbackScope running(g_running.indicator);
        cb(on ? 1 : 0, G.indicator_user);
    }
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
    if ((!id || !*id) && !uuid_callback())
        return vtnh__fail(VTNH_ERR_NO_CALLBACK, "commit_connection: no uuid callback to mint ID");
    // Storing "RuntimeType" may free the setting the URL points into.
    MallocPtr<char> url_copy(url ? xstrdup(url) : nullptr);
    if (url && !url_copy) return vtnh__fail(VTNH_ERR_OOM, "out of memory");
    rc = map_set_checked("RuntimeType", runtime_type);
    if (rc != 0) return rc;
    if (url) {
        rc = map_set_checked("URL", url_copy.get());
        if (rc != 0) return rc;
    }
    return mint_id() ? 0 : VTNH_ERR_HANDLER_FAILED;
}

}  // extern "C"
