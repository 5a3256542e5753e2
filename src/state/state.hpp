// SPDX-License-Identifier: MIT
// The state layer's records and their globals: the registry, the host
// callbacks with the context store, and the warnings.
#pragma once

#include <cstdlib>

#include "../base/counter.hpp"
#include "../base/keyindex.hpp"
#include "../base/limits.hpp"
#include "../base/printf_format.hpp"
#include "../base/status.hpp"
#include "../base/strmap.hpp"
#include "../base/thread_guard.hpp"
#include "vtnh.h"

namespace vtnh_impl {

// ---- The records of the state --------------------------------------------

struct HandlerEntry {
    char *name;
    vtnh_handler_fn fn;
    void *user;
    int builtin;  // registered by initialisation and not replaced since
};

// The state is one record per layer, each owned by its layer and held in
// that layer's global; the lifecycle layer composes them into the one
// process-wide state (src/lifecycle/lifecycle.hpp). Each starts zeroed
// (static storage); initialisation and vtnh_shutdown free what they own and
// zero them again. Counts are int throughout, as the interface hands them
// out; only the inventory's reference table sizes are 64-bit.

// The handler registry (src/state/registry.cpp), in registration order.
struct Registry {
    HandlerEntry *handlers;
    int handler_count;
    int handler_capacity;    // doubles from 64, never shrinks until freed
    KeyIndex handler_index;  // finds a name's entry once there are more than a handful
    // Raised on every registration, replacement and removal; only compared
    // for equality, with the generation a list was built at.
    Generation registry_generation;
};

// The host callbacks, each with the user pointer passed back to it, and the
// context store (src/state/hooks.cpp).
struct Hooks {
    vtnh_alert_fn alert_cb;
    void *alert_user;
    vtnh_translate_fn translate_cb;
    void *translate_user;
    vtnh_indicator_fn indicator_cb;
    void *indicator_user;
    vtnh_uuid_fn uuid_cb;
    void *uuid_user;
    vtnh_validation_fn validation_cb;
    void *validation_user;
    StrMap context;
};

// The warning list (src/state/warnings.cpp): at most kMaxWarnings texts of
// at most 511 bytes, cleared by initialisation, vtnh_invoke_begin and
// vtnh_scan_reset.
struct Warnings {
    char *warnings[kMaxWarnings];
    int warning_count;
};

// The state layer's records, defined in src/state/globals.cpp;
// docs/internals.md says what every process-wide variable of the library
// holds.
extern Registry g_registry;
extern Hooks g_hooks;
extern Warnings g_warnings;

// ---- Warnings --------------------------------------------------------------

// Adds the formatted warning (cut after 511 bytes on a character boundary)
// while the list has room; a warning that cannot be stored is dropped.
void warn(const char *fmt, ...) VTNH_PRINTF(1, 2);
void warnings_clear();
// The number of warnings, and the warning at index (NULL out of range).
int warning_count();
const char *warning_at(int index);

// ---- Registry --------------------------------------------------------------

// A handler name: not NULL, 1 to kMaxName bytes.
bool handler_name_ok(const char *name);
// 0 for a handler name, else -5 with "<label>: empty, NULL or over-long name".
int check_handler_name(const char *name, const char *label);
// The registration of vtnh_register once the library is initialised and the
// name read: the checks, then a new entry or the replacement of the entry of
// that name.
int register_handler(const char *name, vtnh_handler_fn fn, void *user);
// The removal of vtnh_unregister once the refusal inside a handler is
// passed: the name's check, then the entry of that name removed.
int unregister_handler(const char *name);
// Index of the handler entry with exactly that name, or -1.
int find_handler(const char *name);
// 1 when a handler (a built-in one for is_builtin) is registered as name
// (NULL: none), else 0.
int is_registered(const char *name);
int is_builtin(const char *name);
// The number of entries, and the name of the entry at index (NULL out of range).
int handler_count();
const char *handler_name(int index);
// Frees every entry and the array; registry_generation is left unchanged.
void registry_free();

// ---- Host callbacks and context --------------------------------------------

// vtnh_set_context once the library is initialised and the texts read: the
// checks, then the store (a NULL value removes the key).
int set_context_value(const char *key, const char *value);
// The context value of key as vtnh_context_get gives it (NULL: not set).
const char *context_get(const char *key);
// The context value of key, or NULL when it is not set or empty.
const char *context_value(const char *key);

// The callback setters once the library is initialised: each stores its
// callback with the user pointer passed back to it.
void set_alert_callback(vtnh_alert_fn fn, void *user);
void set_translate_callback(vtnh_translate_fn fn, void *user);
void set_indicator_callback(vtnh_indicator_fn fn, void *user);
void set_uuid_callback(vtnh_uuid_fn fn, void *user);
void set_validation_callback(vtnh_validation_fn fn, void *user);

// No host callback is ever re-entered: while one runs, a library call that
// would call it again sees it as not installed. Each flag is set while its
// callback runs. The flags lie outside the state record, so that an
// initialisation from inside a callback does not forget them. The validation
// callback needs none: only a validation handler calls it, and no handler can
// be run while one runs.
struct CallbacksRunning {
    bool alert, translate, indicator, uuid;
};
extern CallbacksRunning g_running_callbacks;

// The installed callback, or NULL while it is running.
template <typename Fn>
Fn callable(Fn fn, bool running) {
    return running ? nullptr : fn;
}

// Marks a callback as running for the lifetime of the scope.
class CallbackScope {
public:
    explicit CallbackScope(bool &running) : running_(running) { running_ = true; }
    ~CallbackScope() { running_ = false; }
    CallbackScope(const CallbackScope &) = delete;
    CallbackScope &operator=(const CallbackScope &) = delete;

private:
    bool &running_;
};

}  // namespace vtnh_impl
