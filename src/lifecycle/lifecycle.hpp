// SPDX-License-Identifier: MIT
// The lifecycle layer, above every subsystem: initialising registers the
// built-in handlers, and freeing reaches every subsystem's part of the
// record. The exported functions that initialise the library when it is not
// initialised (src/api/) start with InitScope, then call the operation of
// their own layer; no lower layer starts an initialisation.
#pragma once

#include "../inventory/inventory.hpp"
#include "../invocation/invocation.hpp"
#include "../state/state.hpp"

namespace vtnh_impl {

// The one process-wide state, composed of every layer's record (each held in
// its layer's global, see docs/internals.md): copied out and put back as
// a whole by the implicit initialisation, and zeroed by vtnh_shutdown.
struct State {
    int initialized;
    Registry registry;
    Hooks hooks;
    Warnings warnings;
    Inventory inventory;
    Invocation invocation;
    RunResult result;

    // A copy of the live state.
    static State current();
    // Makes this the live state (what the live state owned is not freed).
    void install() const;
};

// vtnh_init or an implicit initialisation has run (src/lifecycle/lifecycle.cpp).
extern int g_initialized;

// Every record of the live state zeroed (what it owned is not freed).
void state_zero();

// The implicit initialisation of the operations that initialise when the
// library is not initialised. What it replaces (the previous state with its
// warnings, the last error text) stays alive until the scope ends, so that
// the operation can still read and copy text arguments that point into it.
class InitScope {
public:
    // An initialised library is left as it is, inline; only the
    // initialisation itself is a call.
    InitScope() {
        if (!g_initialized) replace();
    }
    ~InitScope() {
        if (replaced_) restore();
    }
    InitScope(const InitScope &) = delete;
    InitScope &operator=(const InitScope &) = delete;
    // The start of an operation that initialises and refuses inside a
    // handler: the status of a failing initialisation, else the refusal
    // "<op> inside a handler", else 0.
    int start(const char *op) const;
    // The status of the initialisation: 0, or that of a failing one.
    int status() const { return rc_; }
    // The text argument as the operation must read it: one that pointed into
    // the last error text reads the message it held before initialisation
    // cleared it.
    const char *arg(const char *text) const { return replaced_ && text ? old_arg(text) : text; }

private:
    // The initialisation, and what ends it.
    void replace();
    void restore();
    // arg() for a text when the state was replaced.
    const char *old_arg(const char *text) const;

    int rc_ = 0;
    bool replaced_ = false;
    // Set only when replaced_: left unset otherwise, so that the operations
    // of an initialised library do not pay for clearing them.
    State old_;
    char old_err_[kErrBuf];
};

// vtnh_init and vtnh_shutdown once the refusal inside a handler is passed:
// a pending run cancelled, the old state freed, then a fresh one
// initialised, or the state zeroed.
int library_init();
void library_shutdown();

// Frees everything the live state owns (not the host's callback and user pointers, nor
// the last error text).
void state_free();

}  // namespace vtnh_impl
