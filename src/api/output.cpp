// SPDX-License-Identifier: MIT
// The interface of the header's "Output map and change report" section.
#include "../invocation/invocation.hpp"

using namespace vtnh_impl;

extern "C" {

VTNH_API int vtnh_out_count(void) {
    VTNH_THREAD_GUARD(kBusy);
    if (int rc = refuse_pending("vtnh_out_count")) return rc;
    return setting_count();
}

VTNH_API const char *vtnh_out_key(int index) {
    VTNH_THREAD_GUARD(nullptr);
    if (refuse_pending("vtnh_out_key")) return nullptr;
    return setting_key(index);
}

VTNH_API const char *vtnh_out_value(const char *name) {
    VTNH_THREAD_GUARD(nullptr);
    if (refuse_pending("vtnh_out_value")) return nullptr;
    return setting_value(name);
}

VTNH_API int vtnh_out_changed(const char *name) {
    VTNH_THREAD_GUARD(kBusyNo);
    if (int rc = refuse_pending("vtnh_out_changed")) return rc;
    return setting_changed(name);
}

VTNH_API int vtnh_out_removed_count(void) {
    VTNH_THREAD_GUARD(kBusy);
    if (int rc = refuse_pending("vtnh_out_removed_count")) return rc;
    return removed_count();
}

VTNH_API const char *vtnh_out_removed(int index) {
    VTNH_THREAD_GUARD(nullptr);
    if (refuse_pending("vtnh_out_removed")) return nullptr;
    return removed_key(index);
}

VTNH_API const char *vtnh_out_json(void) {
    VTNH_THREAD_GUARD(nullptr);
    if (refuse_pending("vtnh_out_json")) return nullptr;
    return settings_json();
}

}  // extern "C"
