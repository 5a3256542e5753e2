// SPDX-License-Identifier: MIT
// The interface of the header's "Runs that finish later" section. A token
// is checked before anything else is read.
#include "../builtin/builtin.hpp"

using namespace vtnh_impl;

extern "C" {

VTNH_API int vtnh_defer(vtnh_token *token) {
    VTNH_THREAD_GUARD(kBusy);
    if (int rc = refuse_outside_handler("vtnh_defer")) return rc;
    return defer_run(token);
}

VTNH_API int vtnh_resume(vtnh_token token, vtnh_handler_fn fn, void *user) {
    VTNH_THREAD_GUARD(kBusy);
    if (int rc = check_token(token, "vtnh_resume", TokenUse::resume)) return rc;
    return resume_run(fn, user);
}

VTNH_API int vtnh_cancel(vtnh_token token) {
    VTNH_THREAD_GUARD(kBusy);
    if (int rc = check_token(token, "vtnh_cancel", TokenUse::any)) return rc;
    cancel_pending();
    return 0;
}

VTNH_API int vtnh_validation_answer(vtnh_token token, const char *answer) {
    VTNH_THREAD_GUARD(kBusy);
    if (int rc = check_token(token, "vtnh_validation_answer", TokenUse::answer)) return rc;
    return validation_answer(answer);
}

VTNH_API vtnh_token vtnh_pending(void) {
    VTNH_THREAD_GUARD(kBusyNo);
    return pending_token();
}

}  // extern "C"
