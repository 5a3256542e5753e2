// SPDX-License-Identifier: MIT
// Host callbacks and the context store. The callback setters and
// vtnh_set_context, which initialise the library, are the lifecycle unit's.
#include "state.hpp"

namespace vtnh {

const char *context_value(const char *key) {
    const char *v = vtnh_context_get(key);
    return v && *v ? v : nullptr;
}

int set_context_value(const char *key, const char *value) {
    if (!key || !*key) return fail(VTNH_ERR_INVALID_ARG, "set_context: empty key");
    size_t len;
    int rc = check_key_length(key, &len);
    if (rc != 0) return rc;
    if (!value) {
        int i = kv_find(&g_hooks.context, key);
        if (i >= 0) kv_remove_at(&g_hooks.context, i);
        return 0;
    }
    rc = check_value_length(value, &len);
    if (rc != 0) return rc;
    rc = kv_set(&g_hooks.context, key, value);
    if (rc == kMapFull) return fail(VTNH_ERR_INVALID_ARG, "too many context keys");
    if (rc == kNoMemory) return oom();
    return 0;
}

}  // namespace vtnh

using namespace vtnh;

extern "C" {

VTNH_API const char *vtnh_context_get(const char *key) {
    VTNH_THREAD_GUARD(nullptr);
    if (!key) return nullptr;
    int i = kv_find(&g_hooks.context, key);
    return i >= 0 ? g_hooks.context.entries[i].value : nullptr;
}

}  // extern "C"
