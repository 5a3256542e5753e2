// SPDX-License-Identifier: MIT
// The services a running handler calls: settings, log lines, alerts, the
// busy indicator, connection IDs; and the translation rule they share.
#include <cstring>

#include "invocation.hpp"

namespace vtnh_impl {

namespace {

// 0 while the log has room for one more line, else the refusal.
int log_room() {
    if (g_result.log_lines.count < kMaxLogLines) return 0;
    return fail(VTNH_ERR_INVALID_ARG, "log_add: more than %d lines", kMaxLogLines);
}

// The uuid callback, unless it is the one that is running.
vtnh_uuid_fn uuid_callback() { return callable(g_hooks.uuid_cb, g_running_callbacks.uuid); }

}  // namespace

const char *mint_id(int *status) {
    const char *result = setting_value("ID");
    char buf[kUuidBuf];
    if (!result || !*result) {
        vtnh_uuid_fn cb = uuid_callback();
        if (!cb) {
            *status = fail(VTNH_ERR_NO_CALLBACK,
                           "mint_id: no uuid callback installed (vtnh_set_uuid_cb)");
            return nullptr;
        }
        memset(buf, 0, sizeof buf);
        int rc;
        {
            CallbackScope running(g_running_callbacks.uuid);
            rc = cb(buf, sizeof buf - 1, g_hooks.uuid_user);
        }
        buf[sizeof buf - 1] = '\0';
        if (rc != 0 || buf[0] == '\0') {
            *status = fail(VTNH_ERR_HANDLER_FAILED, "mint_id: uuid callback failed (%d)", rc);
            return nullptr;
        }
        if ((*status = map_set_checked("ID", buf)) != 0) return nullptr;
        result = buf;
    }
    const char *copy = cache_text(g_invocation.minted_id_cache, xstrdup(result));
    if (!copy) *status = oom();
    return copy;
}

int mint_id_status() {
    int status = 0;
    mint_id(&status);
    return status;
}

char *translate_text(const char *key, const char *display) {
    const char *text = display ? display : key ? key : "";
    if (vtnh_translate_fn cb = callable(g_hooks.translate_cb, g_running_callbacks.translate)) {
        CallbackScope running(g_running_callbacks.translate);
        const char *translated = cb(key ? key : "", text, g_hooks.translate_user);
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

void show_alert(const char *key, const char *display) {
    MallocPtr<char> owned(translate_text(key, display));
    const char *text = owned.get();
    if (!text) return;
    // An alert that cannot be recorded is still shown.
    if (g_result.alert_texts.count < kMaxAlerts) append_copy(g_result.alert_texts, text);
    if (vtnh_alert_fn cb = callable(g_hooks.alert_cb, g_running_callbacks.alert)) {
        CallbackScope running(g_running_callbacks.alert);
        cb(text, g_hooks.alert_user);
    }
}

int log_add(const char *key, const char *display) {
    if (!key && !display) return fail(VTNH_ERR_INVALID_ARG, "log_add: key and display both NULL");
    int rc = log_room();
    if (rc != 0) return rc;
    KeyedText line;
    if (!line.copy(key, display)) return oom();
    MallocPtr<char> text(line.translate());
    // A translate callback may itself have added lines meanwhile.
    if ((rc = log_room()) != 0) return rc;
    if (!text || !g_result.log_lines.append(LogLine{line.key.get(), text.get()})) return oom();
    line.key.take();
    text.take();
    return 0;
}

void show_indicator(int on) {
    if (vtnh_indicator_fn cb = callable(g_hooks.indicator_cb, g_running_callbacks.indicator)) {
        // What the host was shown last, so that ending a pending run can
        // hide what the run left shown.
        g_result.indicator_shown = on;
        CallbackScope running(g_running_callbacks.indicator);
        cb(on, g_hooks.indicator_user);
    }
}

int commit_connection(const char *runtime_type, const char *url) {
    if (!runtime_type || !*runtime_type)
        return fail(VTNH_ERR_INVALID_ARG, "commit_connection: RuntimeType required");
    const char *id = setting_value("ID");
    if ((!id || !*id) && !uuid_callback())
        return fail(VTNH_ERR_NO_CALLBACK, "commit_connection: no uuid callback to mint ID");
    // Storing "RuntimeType" may free the setting the URL points into.
    MallocPtr<char> url_copy(url ? xstrdup(url) : nullptr);
    if (url && !url_copy) return oom();
    int rc = map_set_checked("RuntimeType", runtime_type);
    if (rc != 0) return rc;
    if (url) {
        rc = map_set_checked("URL", url_copy.get());
        if (rc != 0) return rc;
    }
    // Lack of memory stays -6; any other failure to mint is -3.
    int status = 0;
    if (mint_id(&status)) return 0;
    return status == VTNH_ERR_OOM ? status : VTNH_ERR_HANDLER_FAILED;
}

int handler_fail(const char *message) {
    // Formatted apart from the last error text first, so that a message
    // pointing into it (or anywhere else the library owns) reads whole.
    if (message && *message)
        set_err("%s", message);
    else
        set_handler_failure(VTNH_ERR_HANDLER_FAILED);
    save_last_error(g_run_err);
    g_result.handler_failed = 1;
    return VTNH_ERR_HANDLER_FAILED;
}

}  // namespace vtnh_impl
