// SPDX-License-Identifier: MIT
// The operations that initialise the library first when it is not
// initialised: the callback setters, vtnh_set_context, vtnh_register,
// vtnh_invoke_begin and vtnh_scan_template. Each starts the initialisation,
// reads its text arguments through it and hands them to its layer.
#include "../inventory/inventory.hpp"
#include "../invocation/invocation.hpp"
#include "lifecycle.hpp"

using namespace vtnh;

extern "C" {

VTNH_API int vtnh_scan_template(const char *json) {
    VTNH_THREAD_GUARD(kBusy);
    // A scan initialises the library first, as the setters do, so that the
    // setter that comes next keeps what it counted.
    InitScope init;
    if (int rc = init.status()) return rc;
    return scan_template(init.arg(json));
}

}  // extern "C"
