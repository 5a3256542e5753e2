// SPDX-License-Identifier: MIT
// The interface of the header's "Selected item" section.
#include "../invocation/invocation.hpp"

using namespace vtnh_impl;

extern "C" {

VTNH_API const char *vtnh_item_get(const char *path) {
    VTNH_THREAD_GUARD(nullptr);
    if (refuse_pending("vtnh_item_get")) return nullptr;
    return item_get(path);
}

VTNH_API int vtnh_item_set(const char *name, const char *value) {
    VTNH_THREAD_GUARD(kBusy);
    if (int rc = refuse_outside_handler("vtnh_item_set")) return rc;
    return item_set(name, value);
}

VTNH_API const char *vtnh_out_item_json(void) {
    VTNH_THREAD_GUARD(nullptr);
    if (refuse_pending("vtnh_out_item_json")) return nullptr;
    return selected_item_json();
}

}  // extern "C"
