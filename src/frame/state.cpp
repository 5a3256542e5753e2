// The state record, initialisation, release and shutdown.
#include "../internal.hpp"

State G;

namespace {

// Steps shared by vtnh_init and the implicit initialisation: release, zero,
// mark initialised and register the built-in table.
int initialise() {
    state_free();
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

int ensure_init() {
    if (G.initialized) return 0;
    if (G.in_handler) return vtnh__fail(VTNH_ERR_INVALID_ARG, "vtnh_init inside a handler");
    return initialise();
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
    return initialise();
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
