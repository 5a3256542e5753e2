// SPDX-License-Identifier: MIT
// Host callbacks and the context store.
#include "frame.hpp"

namespace vtnh {

// Keeps what the host supplies in the shared record G: five callbacks, each paired with a user
// pointer, and a string map of context values. The setters pass the thread guard and then
// InitScope, so a refusal there leaves the stored state as it was. Context reads need no InitScope
// and return the stored string itself.
CallbacksRunning running_callbacks;

namespace {

// Stores a callback pair after the shared checks of the five setters.
template <typename Fn>
int set_callback(Fn &slot, void *&user_slot, Fn fn, void *user) {
    InitScope init;
    if (int rc = init.start("callback change")) return rc;
    // A null fn is stored like any other, which empties the slot. Function and user pointer change
    // together, after the last check that can fail.
    slot = fn;
    user_slot = user;
    return 0;
}

}  // namespace

const char *vtnh__ctx(const char *key) {
    const char *v = vtnh_context_get(key);
    // A key stored with an empty value reads as absent here, while vtnh_context_get still returns
    // the empty string.
    return v && *v ? v : nullptr;
}

}  // namespace vtnh

using namespace vtnh;

extern "C" {

VTNH_API int vtnh_set_alert_cb(vtnh_alert_fn fn, void *user) {
    VTNH_THREAD_GUARD(kInUse);
    return set_callback(G.alert_cb, G.alert_user, fn, user);
}
VTNH_API int vtnh_set_translate_cb(vtnh_translate_fn fn, void *user) {
    VTNH_THREAD_GUARD(kInUse);
    return set_callback(G.translate_cb, G.translate_user, fn, user);
}
VTNH_API int vtnh_set_indicator_cb(vtnh_indicator_fn fn, void *user) {
    VTNH_THREAD_GUARD(kInUse);
    return set_callback(G.indicator_cb, G.indicator_user, fn, user);
}
VTNH_API int vtnh_set_uuid_cb(vtnh_uuid_fn fn, void *user) {
    VTNH_THREAD_GUARD(kInUse);
    return set_callback(G.uuid_cb, G.uuid_user, fn, user);
}
VTNH_API int vtnh_set_validation_cb(vtnh_validation_fn fn, void *user) {
    VTNH_THREAD_GUARD(kInUse);
    return set_callback(G.validation_cb, G.validation_user, fn, user);
}

VTNH_API int vtnh_set_context(const char *key, const char *value) {
    VTNH_THREAD_GUARD(kInUse);
    InitScope init;
    if (int rc = init.start("vtnh_set_context")) return rc;
    key = init.arg(key);
    value = init.arg(value);
    if (!key || !*key) return vtnh__fail(VTNH_ERR_INVALID_ARG, "set_context: empty key");
    size_t len;
    int rc = check_key_length(key, &len);
    if (rc != 0) return rc;
    // A null value removes the key, and removing an unknown key succeeds. The key checks come
    // first, so an over-long key fails even for a removal.
    if (!value) {
        int i = kv_find(&G.context, key);
        if (i >= 0) kv_remove_at(&G.context, i);
        return 0;
    }
    rc = check_value_length(value, &len);
    if (rc != 0) return rc;
    rc = kv_set(&G.context, key, value);
    if (rc == -2) return vtnh__fail(VTNH_ERR_INVALID_ARG, "too many context keys");
    if (rc == -1) return oom();
    return 0;
}

VTNH_API const char *vtnh_context_get(const char *key) {
    VTNH_THREAD_GUARD(nullptr);
    if (!key) return nullptr;
    int i = kv_find(&G.context, key);
    return i >= 0 ? G.context.entries[i].value : nullptr;
}

}  // extern "C"
