// SPDX-License-Identifier: MIT
// The lifecycle unit, above every subsystem: initialising registers the
// built-in handlers, and freeing reaches every subsystem's part of the
// record. The operations that initialise the library when it is not
// initialised are composed here, each from this initialisation and the
// operation of its own layer; no lower layer starts an initialisation.
#pragma once

#include "../state/state.hpp"

namespace vtnh {

// The implicit initialisation of the operations that initialise when the
// library is not initialised. What it replaces (the previous state with its
// warnings, the last error text) stays alive until the scope ends, so that
// the operation can still read and copy text arguments that point into it.
class InitScope {
public:
    InitScope();
    ~InitScope();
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
    const char *arg(const char *text) const;

private:
    int rc_ = 0;
    bool replaced_ = false;
    // Set only when replaced_: left unset otherwise, so that the operations
    // of an initialised library do not pay for clearing them.
    State old_;
    char old_err_[kErrBuf];
};

// Frees everything G owns (not the host's callback and user pointers, nor
// the last error text).
void state_free();

}  // namespace vtnh
