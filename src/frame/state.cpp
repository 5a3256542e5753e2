// The state record, initialisation, release and shutdown.
#include "../internal.hpp"

State G;

namespace {

// A fresh state: zeroed, initialised, the built-in table registered.
int fresh_state() {
    memset(&G, 0, sizeof G);
    err_clear();
    G.initialized = 1;
    for (int i = 0; i < vtnh_builtin_n; i++) {
        int rc = vtnh_register(vtnh_builtin_tab[i].name, vtnh_builtin_tab[i].fn, nullptr);
        if (rc != 0) return rc;
        G.handlers[G.handler_count - 1].builtin = 1;
    }
    return 0;
}

void free_text(char *&p) {
    free(p);
    p = nullptr;
}

}  // namespace

InitScope::InitScope() {
    if (G.initialized) return;
    if (G.in_handler) {
        rc_ = vtnh__fail(VTNH_ERR_INVALID_ARG, "vtnh_init inside a handler");
        return;
    }
    replaced_ = true;
    old_ = G;
    memcpy(old_warn_, g_warn, sizeof g_warn);
    old_nwarn_ = g_nwarn;
    memset(g_warn, 0, sizeof g_warn);
    g_nwarn = 0;
    memcpy(old_err_, g_err, sizeof g_err);
    rc_ = fresh_state();
}

InitScope::~InitScope() {
    if (!replaced_) return;
    // state_free works on the globals: swap the replaced state in for it.
    State now = G;
    char *now_warn[vtnh::kMaxWarnings];
    memcpy(now_warn, g_warn, sizeof g_warn);
    int now_nwarn = g_nwarn;
    G = old_;
    memcpy(g_warn, old_warn_, sizeof g_warn);
    g_nwarn = old_nwarn_;
    state_free();
    G = now;
    memcpy(g_warn, now_warn, sizeof g_warn);
    g_nwarn = now_nwarn;
}

const char *InitScope::arg(const char *text) const {
    if (!replaced_ || !text) return text;
    // Compared as addresses: text may point anywhere.
    auto at = reinterpret_cast<uintptr_t>(text), err = reinterpret_cast<uintptr_t>(g_err);
    if (at < err || at >= err + sizeof g_err) return text;
    return old_err_ + (at - err);
}

void scan_cache_drop() {
    for (int i = 0; i < G.required_count; i++) free(G.required_names[i]);
    free(G.required_names);
    G.required_names = nullptr;
    G.required_count = 0;
    for (int i = 0; i < G.missing_count; i++) free(G.missing_names[i]);
    free(G.missing_names);
    G.missing_names = nullptr;
    G.missing_count = 0;
    G.required_valid = 0;
    G.missing_valid = 0;
}

void state_free() {
    for (int i = 0; i < G.handler_count; i++) free(G.handlers[i].name);
    free(G.handlers);
    G.handlers = nullptr;
    G.handler_count = 0;
    G.handler_capacity = 0;

    kv_clear(&G.context);

    ref_table_free();

    scan_cache_drop();
    invocation_reset();

    free_text(G.result_json_cache);
    free_text(G.out_json_cache);
    free_text(G.out_item_json_cache);
    free_text(G.item_get_cache);
    free_text(G.minted_id_cache);

    warnings_clear();
}

extern "C" {

VTNH_API int vtnh_init(void) {
    if (G.in_handler) return vtnh__fail(VTNH_ERR_INVALID_ARG, "vtnh_init inside a handler");
    state_free();
    return fresh_state();
}

VTNH_API void vtnh_shutdown(void) {
    if (G.in_handler) {
        set_err("vtnh_shutdown inside a handler");
        return;
    }
    state_free();
    memset(&G, 0, sizeof G);
}

VTNH_API const char *vtnh_version(void) { return "1.0.0"; }

}  // extern "C"
