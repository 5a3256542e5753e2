// SPDX-License-Identifier: MIT
// The interface of the header's "Invocation" section. The frame's
// operations refuse outside a frame and while its handler runs.
#include "../lifecycle/lifecycle.hpp"

using namespace vtnh_impl;

extern "C" {

VTNH_API int vtnh_invoke_begin(const char *name) {
    VTNH_THREAD_GUARD(kBusy);
    InitScope init;
    if (int rc = init.start("vtnh_invoke_begin")) return rc;
    if (int rc = refuse_pending("vtnh_invoke_begin")) return rc;
    return begin_invocation(init.arg(name));
}

VTNH_API int vtnh_arg_set(const char *key, const char *value) {
    VTNH_THREAD_GUARD(kBusy);
    if (int rc = frame_guard("vtnh_arg_set")) return rc;
    return arg_set(key, value);
}

VTNH_API int vtnh_arg_set_json(const char *json) {
    VTNH_THREAD_GUARD(kBusy);
    if (int rc = frame_guard("vtnh_arg_set_json")) return rc;
    return arg_set_json(json);
}

VTNH_API int vtnh_arg_set_item(const char *json) {
    VTNH_THREAD_GUARD(kBusy);
    if (int rc = frame_guard("vtnh_arg_set_item")) return rc;
    return arg_set_item(json);
}

VTNH_API int vtnh_invoke(void) {
    VTNH_THREAD_GUARD(kBusy);
    if (int rc = frame_guard("vtnh_invoke")) return rc;
    return run_invocation();
}

}  // extern "C"
