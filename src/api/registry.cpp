// SPDX-License-Identifier: MIT
// The interface of the header's "Handler registry" section.
#include "../lifecycle/lifecycle.hpp"

using namespace vtnh_impl;

extern "C" {

VTNH_API int vtnh_register(const char *name, vtnh_handler_fn fn, void *user) {
    VTNH_THREAD_GUARD(kBusy);
    InitScope init;
    if (int rc = init.start("vtnh_register")) return rc;
    return register_handler(init.arg(name), fn, user);
}

VTNH_API int vtnh_unregister(const char *name) {
    VTNH_THREAD_GUARD(kBusy);
    if (int rc = refuse_inside_handler("vtnh_unregister")) return rc;
    return unregister_handler(name);
}

VTNH_API int vtnh_is_registered(const char *name) {
    VTNH_THREAD_GUARD(kBusyNo);
    return is_registered(name);
}

VTNH_API int vtnh_is_builtin(const char *name) {
    VTNH_THREAD_GUARD(kBusyNo);
    return is_builtin(name);
}

VTNH_API int vtnh_count(void) {
    VTNH_THREAD_GUARD(kBusy);
    return handler_count();
}

VTNH_API const char *vtnh_name(int index) {
    VTNH_THREAD_GUARD(nullptr);
    return handler_name(index);
}

}  // extern "C"
