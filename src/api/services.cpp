// SPDX-License-Identifier: MIT
// The interface of the header's "Handler services (inside a handler)"
// section. Every service but vtnh_in_get refuses outside a handler.
#include "../invocation/invocation.hpp"

using namespace vtnh_impl;

extern "C" {

VTNH_API const char *vtnh_in_get(const char *key) {
    VTNH_THREAD_GUARD(nullptr);
    if (refuse_pending("vtnh_in_get")) return nullptr;
    return setting_value(key);
}

VTNH_API int vtnh_set(const char *key, const char *value) {
    VTNH_THREAD_GUARD(kBusy);
    if (int rc = refuse_outside_handler("vtnh_set")) return rc;
    return map_set_checked(key, value);
}

VTNH_API int vtnh_log_add(const char *key, const char *display) {
    VTNH_THREAD_GUARD(kBusy);
    if (int rc = refuse_outside_handler("vtnh_log_add")) return rc;
    return log_add(key, display);
}

VTNH_API int vtnh_indicator(int on) {
    VTNH_THREAD_GUARD(kBusy);
    if (int rc = refuse_outside_handler("vtnh_indicator")) return rc;
    show_indicator(on ? 1 : 0);
    return 0;
}

VTNH_API const char *vtnh_mint_id(void) {
    VTNH_THREAD_GUARD(nullptr);
    if (refuse_outside_handler("vtnh_mint_id") != 0) return nullptr;
    int status;
    return mint_id(&status);
}

VTNH_API int vtnh_commit_connection(const char *runtime_type, const char *url) {
    VTNH_THREAD_GUARD(kBusy);
    if (int rc = refuse_outside_handler("vtnh_commit_connection")) return rc;
    return commit_connection(runtime_type, url);
}

VTNH_API int vtnh_handler_fail(const char *message) {
    VTNH_THREAD_GUARD(kBusy);
    if (int rc = refuse_outside_handler("vtnh_handler_fail")) return rc;
    return handler_fail(message);
}

}  // extern "C"
