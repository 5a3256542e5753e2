// SPDX-License-Identifier: MIT
// The operations of the state layer that refuse while a handler runs. The
// refusal reads the invocation's phase, which the state layer cannot see:
// each is composed here from the guard and its layer's operation.
#include "lifecycle.hpp"

using namespace vtnh;

extern "C" {

VTNH_API int vtnh_unregister(const char *name) {
    VTNH_THREAD_GUARD(kBusy);
    if (int rc = refuse_inside_handler("vtnh_unregister")) return rc;
    return unregister_handler(name);
}

}  // extern "C"
