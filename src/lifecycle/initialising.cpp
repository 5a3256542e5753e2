// SPDX-License-Identifier: MIT
// The operations that initialise the library first when it is not
// initialised: the callback setters, vtnh_set_context, vtnh_register,
// vtnh_invoke_begin, vtnh_scan_template and vtnh_scan_located. Each starts
// the initialisation, reads its text arguments through it and hands them to
// its layer.
#include "../inventory/inventory.hpp"
#include "../invocation/invocation.hpp"
#include "lifecycle.hpp"

namespace vtnh {

namespace {

// Stores a callback pair after the shared checks of the five setters.
template <typename Fn>
int set_callback(Fn &slot, void *&user_slot, Fn fn, void *user) {
    InitScope init;
    if (int rc = init.start("callback change")) return rc;
    slot = fn;
    user_slot = user;
    return 0;
}

}  // namespace

}  // namespace vtnh

using namespace vtnh;

extern "C" {

VTNH_API int vtnh_set_alert_cb(vtnh_alert_fn fn, void *user) {
    VTNH_THREAD_GUARD(kBusy);
    return set_callback(g_hooks.alert_cb, g_hooks.alert_user, fn, user);
}
VTNH_API int vtnh_set_translate_cb(vtnh_translate_fn fn, void *user) {
    VTNH_THREAD_GUARD(kBusy);
    return set_callback(g_hooks.translate_cb, g_hooks.translate_user, fn, user);
}
VTNH_API int vtnh_set_indicator_cb(vtnh_indicator_fn fn, void *user) {
    VTNH_THREAD_GUARD(kBusy);
    return set_callback(g_hooks.indicator_cb, g_hooks.indicator_user, fn, user);
}
VTNH_API int vtnh_set_uuid_cb(vtnh_uuid_fn fn, void *user) {
    VTNH_THREAD_GUARD(kBusy);
    return set_callback(g_hooks.uuid_cb, g_hooks.uuid_user, fn, user);
}
VTNH_API int vtnh_set_validation_cb(vtnh_validation_fn fn, void *user) {
    VTNH_THREAD_GUARD(kBusy);
    return set_callback(g_hooks.validation_cb, g_hooks.validation_user, fn, user);
}

VTNH_API int vtnh_set_context(const char *key, const char *value) {
    VTNH_THREAD_GUARD(kBusy);
    InitScope init;
    if (int rc = init.start("vtnh_set_context")) return rc;
    return set_context_value(init.arg(key), init.arg(value));
}

VTNH_API int vtnh_register(const char *name, vtnh_handler_fn fn, void *user) {
    VTNH_THREAD_GUARD(kBusy);
    InitScope init;
    if (int rc = init.start("vtnh_register")) return rc;
    return register_handler(init.arg(name), fn, user);
}

VTNH_API int vtnh_invoke_begin(const char *name) {
    VTNH_THREAD_GUARD(kBusy);
    InitScope init;
    if (int rc = init.start("vtnh_invoke_begin")) return rc;
    return begin_invocation(init.arg(name));
}

VTNH_API int vtnh_scan_template(const char *json) {
    VTNH_THREAD_GUARD(kBusy);
    // A scan initialises the library first, as the setters do, so that the
    // setter that comes next keeps what it counted.
    InitScope init;
    if (int rc = init.status()) return rc;
    return scan_template(init.arg(json));
}

VTNH_API int vtnh_scan_located(const char *json, size_t length, const vtnh_scan_site **sites,
                               int *site_count) {
    VTNH_THREAD_GUARD(kBusy);
    InitScope init;
    if (int rc = init.status()) {
        if (sites) *sites = nullptr;
        if (sites && site_count) *site_count = 0;
        return rc;
    }
    return scan_located(init.arg(json), length, sites, site_count);
}

}  // extern "C"
