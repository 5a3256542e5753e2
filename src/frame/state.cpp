// SPDX-License-Identifier: MIT
// The state record and the guards on whether a handler runs.
#include "frame.hpp"

namespace vtnh {

State G;

int refuse_inside_handler(const char *op, const char *hint) {
    if (!G.in_handler) return 0;
    return vtnh__fail(VTNH_ERR_INVALID_ARG, "%s inside a handler%s", op, hint);
}

int refuse_outside_handler(const char *op) {
    if (G.in_handler) return 0;
    return vtnh__fail(VTNH_ERR_INVALID_ARG, "%s outside a handler", op);
}

}  // namespace vtnh
