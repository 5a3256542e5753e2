// SPDX-License-Identifier: MIT
// The interface of the header's "Host callbacks and context store" section.
// A setter initialises the library first and refuses inside a handler.
#include "../lifecycle/lifecycle.hpp"

using namespace vtnh_impl;

extern "C" {

VTNH_API int vtnh_set_alert_cb(vtnh_alert_fn fn, void *user) {
    VTNH_THREAD_GUARD(kBusy);
    InitScope init;
    if (int rc = init.start("callback change")) return rc;
    set_alert_callback(fn, user);
    return 0;
}

VTNH_API int vtnh_set_translate_cb(vtnh_translate_fn fn, void *user) {
    VTNH_THREAD_GUARD(kBusy);
    InitScope init;
    if (int rc = init.start("callback change")) return rc;
    set_translate_callback(fn, user);
    return 0;
}

VTNH_API int vtnh_set_indicator_cb(vtnh_indicator_fn fn, void *user) {
    VTNH_THREAD_GUARD(kBusy);
    InitScope init;
    if (int rc = init.start("callback change")) return rc;
    set_indicator_callback(fn, user);
    return 0;
}

VTNH_API int vtnh_set_uuid_cb(vtnh_uuid_fn fn, void *user) {
    VTNH_THREAD_GUARD(kBusy);
    InitScope init;
    if (int rc = init.start("callback change")) return rc;
    set_uuid_callback(fn, user);
    return 0;
}

VTNH_API int vtnh_set_validation_cb(vtnh_validation_fn fn, void *user) {
    VTNH_THREAD_GUARD(kBusy);
    InitScope init;
    if (int rc = init.start("callback change")) return rc;
    set_validation_callback(fn, user);
    return 0;
}

VTNH_API int vtnh_set_context(const char *key, const char *value) {
    VTNH_THREAD_GUARD(kBusy);
    InitScope init;
    if (int rc = init.start("vtnh_set_context")) return rc;
    return set_context_value(init.arg(key), init.arg(value));
}

VTNH_API const char *vtnh_context_get(const char *key) {
    VTNH_THREAD_GUARD(nullptr);
    return context_get(key);
}

}  // extern "C"
