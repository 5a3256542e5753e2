// SPDX-License-Identifier: MIT
// Runs that finish later: the deferral inside a handler, the pending state,
// and the calls that end a pending run (resume, cancel).
#include <cstring>

#include "invocation.hpp"

namespace vtnh_impl {

namespace {

// The last token given. Tokens count up for the whole life of the process,
// across initialisations, so that a token is never given twice; 64 bits do
// not run out.
unsigned long long g_last_token;

}  // namespace

int pending_refusal(const char *op) {
    return fail(VTNH_ERR_INVALID_ARG, "%s: run of \"%s\" is pending (token %llu)", op,
                g_invocation.invocation_name, g_invocation.token);
}

int check_token(unsigned long long token, const char *op, TokenUse use) {
    if (token == 0 || g_invocation.phase != Phase::pending || token != g_invocation.token)
        return fail(VTNH_ERR_INVALID_ARG, "%s: token %llu is not a pending run", op, token);
    if (use == TokenUse::answer && !g_invocation.deferred)
        return fail(VTNH_ERR_INVALID_ARG,
                    "%s: token %llu is a handler's deferred run (vtnh_resume)", op, token);
    if (use == TokenUse::resume && g_invocation.deferred)
        return fail(VTNH_ERR_INVALID_ARG,
                    "%s: token %llu waits for a validation answer (vtnh_validation_answer)", op,
                    token);
    return 0;
}

void drop_deferral() {
    g_invocation.token = 0;
    DeferredState *state = g_invocation.deferred;
    g_invocation.deferred = nullptr;
    free_deferred(state);
}

int continue_run(vtnh_handler_fn fn, void *user) {
    // The token is used up now: the continuation may defer again with a new one.
    g_invocation.token = 0;
    g_invocation.deferred = nullptr;
    clear_last_error();
    return call_handler(fn, user, g_invocation.pending_again != 0);
}

namespace {

// Ends the pending run as cancelled; the last error stays as it is.
void cancel_run() {
    drop_deferral();
    char kept[kErrBuf];
    save_last_error(kept);
    set_err("handler \"%s\": run cancelled", g_invocation.invocation_name);
    finish_run(VTNH_ERR_CANCELLED);
    set_err("%s", kept);
    // The run is over: a shown indicator is hidden for it, once.
    if (g_result.indicator_shown) show_indicator(0);
}

}  // namespace

void cancel_pending() {
    if (g_invocation.phase == Phase::pending) cancel_run();
}

int defer_run(vtnh_token *token) {
    if (!token) return fail(VTNH_ERR_INVALID_ARG, "vtnh_defer: token is NULL");
    if (g_invocation.token == 0) g_invocation.token = ++g_last_token;
    *token = g_invocation.token;
    return VTNH_PENDING;
}

int resume_run(vtnh_handler_fn fn, void *user) {
    if (!fn) return fail(VTNH_ERR_INVALID_ARG, "vtnh_resume: continuation is NULL");
    return continue_run(fn, user);
}

vtnh_token pending_token() { return g_invocation.phase == Phase::pending ? g_invocation.token : 0; }

}  // namespace vtnh_impl
