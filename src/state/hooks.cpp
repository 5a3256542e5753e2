// SPDX-License-Identifier: MIT
// Host callbacks and the context store.
#include "state.hpp"

namespace vtnh_impl {

// The result points into the context store's own entry, so it is good only while that entry stays
// as it is.
const char *context_get(const char *key) {
    if (!key) return nullptr;
    int i = kv_find(&g_hooks.context, key);
    return i >= 0 ? g_hooks.context.entries[i].value : nullptr;
}

// Folds an empty value into NULL: a stored "" comes back as "" from context_get but as NULL here.
const char *context_value(const char *key) {
    const char *v = context_get(key);
    return v && *v ? v : nullptr;
}

// Both length checks come before the store is touched, so a refused key or value leaves the old
// entry in place.
int set_context_value(const char *key, const char *value) {
    if (!key || !*key) return fail(VTNH_ERR_INVALID_ARG, "set_context: empty key");
    size_t len;
    int rc = check_key_length(key, &len);
    if (rc != 0) return rc;
    // NULL removes the entry, and removing an absent key still succeeds; "" is not NULL and is
    // stored.
    if (!value) {
        int i = kv_find(&g_hooks.context, key);
        if (i >= 0) kv_remove_at(&g_hooks.context, i);
        return 0;
    }
    rc = check_value_length(value, &len);
    if (rc != 0) return rc;
    Stored stored = kv_set(&g_hooks.context, key, value);
    if (stored == Stored::full) return fail(VTNH_ERR_INVALID_ARG, "too many context keys");
    if (stored == Stored::no_memory) return oom();
    return 0;
}

// Unlike set_callback, these five setters neither initialise the library nor refuse inside a
// handler.
void set_alert_callback(vtnh_alert_fn fn, void *user) {
    g_hooks.alert_cb = fn;
    g_hooks.alert_user = user;
}
void set_translate_callback(vtnh_translate_fn fn, void *user) {
    g_hooks.translate_cb = fn;
    g_hooks.translate_user = user;
}
void set_indicator_callback(vtnh_indicator_fn fn, void *user) {
    g_hooks.indicator_cb = fn;
    g_hooks.indicator_user = user;
}
void set_uuid_callback(vtnh_uuid_fn fn, void *user) {
    g_hooks.uuid_cb = fn;
    g_hooks.uuid_user = user;
}
void set_validation_callback(vtnh_validation_fn fn, void *user) {
    g_hooks.validation_cb = fn;
    g_hooks.validation_user = user;
}

}  // namespace vtnh_impl
