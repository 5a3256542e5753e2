// SPDX-License-Identifier: MIT
// Initialisation, freeing and shutdown of the state record. This unit sits
// above every subsystem: initialising registers the built-in handlers, and
// freeing calls the free operations of the registry, the inventory, the
// result record, the invocation and the warnings, and frees the context
// store and the texts the invocation's caching getters handed out itself.
#include <cstring>

#include "../builtin/builtin.hpp"
#include "../inventory/inventory.hpp"
#include "../invocation/invocation.hpp"
#include "lifecycle.hpp"

namespace vtnh_impl {

int g_initialized;

State State::current() {
    return State{g_initialized, g_registry,   g_hooks, g_warnings,
                 g_inventory,   g_invocation, g_result};
}

void State::install() const {
    g_initialized = initialized;
    g_registry = registry;
    g_hooks = hooks;
    g_warnings = warnings;
    g_inventory = inventory;
    g_invocation = invocation;
    g_result = result;
}

void state_zero() {
    g_initialized = 0;
    memset(&g_registry, 0, sizeof g_registry);
    memset(&g_hooks, 0, sizeof g_hooks);
    memset(&g_warnings, 0, sizeof g_warnings);
    memset(&g_inventory, 0, sizeof g_inventory);
    memset(&g_invocation, 0, sizeof g_invocation);
    memset(&g_result, 0, sizeof g_result);
}

namespace {

// A fresh state: zeroed, initialised, the built-in table registered.
int fresh_state() {
    state_zero();
    clear_last_error();
    g_initialized = 1;
    for (int i = 0; i < kBuiltinHandlerCount; i++) {
        int rc = register_handler(kBuiltinHandlers[i].name, kBuiltinHandlers[i].fn, nullptr);
        if (rc != 0) return rc;
        g_registry.handlers[g_registry.handler_count - 1].builtin = 1;
    }
    return 0;
}

}  // namespace

void InitScope::replace() {
    if ((rc_ = refuse_inside_handler("vtnh_init")) != 0) return;
    replaced_ = true;
    old_ = State::current();
    save_last_error(old_err_);
    rc_ = fresh_state();
}

void InitScope::restore() {
    // state_free works on the live state: swap the replaced state in for it.
    State now = State::current();
    old_.install();
    state_free();
    now.install();
}

int InitScope::start(const char *op) const {
    if (rc_ != 0) return rc_;
    return refuse_inside_handler(op);
}

const char *InitScope::old_arg(const char *text) const {
    // Compared as addresses: text may point anywhere.
    const char *own = error_buffer(false);
    if (!own) return text;
    auto at = reinterpret_cast<uintptr_t>(text), err = reinterpret_cast<uintptr_t>(own);
    if (at < err || at >= err + kErrBuf) return text;
    return old_err_ + (at - err);
}

void state_free() {
    registry_free();
    kv_clear(&g_hooks.context);

    ref_table_free();
    scan_cache_drop();

    result_reset();
    invocation_reset();

    free_text(g_result.result_json_cache);
    free_text(g_invocation.settings_json_cache);
    free_text(g_invocation.item_json_cache);
    free_text(g_invocation.item_get_cache);
    kv_clear(&g_invocation.item_get_texts);
    free_text(g_invocation.minted_id_cache);

    warnings_clear();
}

// vtnh_init once the refusal inside a handler is passed.
int library_init() {
    cancel_pending();
    state_free();
    return fresh_state();
}

// vtnh_shutdown once the refusal inside a handler is passed.
void library_shutdown() {
    cancel_pending();
    state_free();
    state_zero();
}

}  // namespace vtnh_impl
