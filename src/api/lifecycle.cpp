// SPDX-License-Identifier: MIT
// The interface of the header's "Lifecycle" section.
#include "../lifecycle/lifecycle.hpp"

using namespace vtnh_impl;

extern "C" {

VTNH_API int vtnh_init(void) {
    VTNH_THREAD_GUARD(kBusy);
    if (int rc = refuse_inside_handler("vtnh_init")) return rc;
    return library_init();
}

VTNH_API void vtnh_shutdown(void) {
    VTNH_THREAD_GUARD();
    // Inside a handler the refusal is the message alone: there is no status
    // to return.
    if (refuse_inside_handler("vtnh_shutdown") != 0) return;
    library_shutdown();
}

VTNH_API const char *vtnh_version(void) { return VTNH_VERSION_STRING; }

}  // extern "C"
