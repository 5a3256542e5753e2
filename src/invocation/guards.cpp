// SPDX-License-Identifier: MIT
// The guards on whether a handler runs: the frame's phase decides.
#include "invocation.hpp"

namespace vtnh_impl {

int inside_handler_refusal(const char *op, const char *hint) {
    return fail(VTNH_ERR_INVALID_ARG, "%s inside a handler%s", op, hint);
}

int refuse_outside_handler(const char *op) {
    if (g_invocation.handler_running()) return 0;
    if (int rc = refuse_pending(op)) return rc;
    return fail(VTNH_ERR_INVALID_ARG, "%s outside a handler", op);
}

}  // namespace vtnh_impl
