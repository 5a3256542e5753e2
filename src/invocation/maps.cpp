// SPDX-License-Identifier: MIT
// The settings map: its snapshot, the limited set into it, the
// settings merge and its writing as a JSON object.
#include <cstring>

#include "../base/json.hpp"
#include "invocation.hpp"

namespace vtnh_impl {

bool copy_settings_to_snapshot() {
    if (!kv_copy_map(&g_invocation.snapshot, &g_invocation.settings)) return false;
    g_invocation.snapshot_key_changes = kv_key_changes();
    return true;
}

namespace {

// The checks and the store of map_set_checked; found is the key's index in
// `settings` when the caller has looked it up already (found_known), and the
// value's length measured by the check is the length copied.
int set_checked(const char *key, const char *value, bool found_known, int found) {
    if (!key) return fail(VTNH_ERR_INVALID_ARG, "NULL key");
    size_t klen, vlen = 0;
    int rc = check_key_length(key, &klen);
    if (rc == 0 && value) rc = check_value_length(value, &vlen);
    if (rc != 0) return rc;
    Stored stored = kv_put_copy_at(&g_invocation.settings,
                                   found_known ? found : kv_find(&g_invocation.settings, key), key,
                                   klen, value, vlen);
    if (stored == Stored::full)
        return fail(VTNH_ERR_INVALID_ARG, "more than %d settings", kMaxEntries);
    if (stored == Stored::no_memory) return oom();
    return 0;
}

// 0 when `settings` has room for every key the object v would add, else -5 with
// the map-full message, before anything is stored. Only an object with more
// members than there is room needs its new keys counted, each once.
int check_room(yyjson_val *v) {
    size_t room = static_cast<size_t>(kMaxEntries - g_invocation.settings.count);
    if (yyjson_obj_size(v) <= room) return 0;
    // The distinct new keys found so far, with an index beside them once
    // there are more than a handful; the count stops past room.
    MallocPtr<const char *> fresh(
        static_cast<const char **>(malloc(sizeof(const char *) * (room + 1))));
    if (!fresh) return oom();
    ScopedKeyIndex seen;
    int nfresh = 0;
    yyjson_val *key, *val;
    size_t idx, max;
    yyjson_obj_foreach(v, idx, max, key, val) {
        const char *k = unsafe_yyjson_get_str(key);
        if (kv_find(&g_invocation.settings, k) >= 0) continue;
        // Keys hold no NUL (the validation pass refused them), so keys with
        // equal texts are equal.
        if (key_find(&seen.ix, key_array(fresh.get(), nfresh), k) >= 0) continue;
        if (static_cast<size_t>(nfresh) == room)
            return fail(VTNH_ERR_INVALID_ARG, "settings: more than %d keys", kMaxEntries);
        fresh.p[nfresh++] = k;
        key_appended(&seen.ix, key_array(fresh.get(), nfresh));
    }
    return 0;
}

}  // namespace

int map_set_checked(const char *key, const char *value) {
    return set_checked(key, value, false, -1);
}

int map_set_checked_at(const char *key, const char *value, int found) {
    return set_checked(key, value, true, found);
}

int merge_settings(yyjson_val *v) {
    if (!v || !yyjson_is_obj(v)) return fail(VTNH_ERR_INVALID_ARG, "settings: not a JSON object");

    yyjson_val *key, *val;
    size_t idx, max;
    yyjson_obj_foreach(v, idx, max, key, val) {
        const char *k = unsafe_yyjson_get_str(key);
        size_t klen = yyjson_get_len(key);
        if (yyjson_is_arr(val) || yyjson_is_obj(val))
            return fail(VTNH_ERR_INVALID_ARG,
                        "settings: value of \"%s\" is an object/array (C# throws)", k);
        if (klen > kMaxKey)
            return fail(VTNH_ERR_INVALID_ARG, "settings: key longer than %d bytes",
                        static_cast<int>(kMaxKey));
        if (memchr(k, '\0', klen)) return fail(VTNH_ERR_INVALID_ARG, "settings: key contains NUL");
    }
    if (int rc = check_room(v)) return rc;

    yyjson_obj_foreach(v, idx, max, key, val) {
        const char *k = unsafe_yyjson_get_str(key);
        bool is_null, not_scalar;
        MallocPtr<char> text(scalar_text(val, &is_null, &not_scalar));
        if (!text && !is_null) return oom();
        if (text && yyjson_is_str(val)) {
            size_t full = yyjson_get_len(val);
            size_t cut = strlen(text.get());
            if (cut < full) {
                warn("settings: value of \"%s\" contains NUL, truncated", k);
                // A stored value is exactly its length plus the terminator.
                MallocPtr<char> shorter(xstrndup(text.get(), cut));
                if (!shorter) return oom();
                text.reset(shorter.take());
            }
        }
        // One search serves both the duplicate report and the store.
        int found = kv_find(&g_invocation.settings, k);
        if (found >= 0 && g_invocation.is_open() && !g_invocation.handler_running())
            warn("settings: duplicate key \"%s\" (last wins)", k);
        Stored stored = kv_put_at(&g_invocation.settings, found, k, text.take());
        if (stored == Stored::full)
            return fail(VTNH_ERR_INVALID_ARG, "settings: more than %d keys", kMaxEntries);
        if (stored == Stored::no_memory) return oom();
    }
    return 0;
}

char *map_json(bool replace_invalid) {
    return kv_map_json(&g_invocation.settings, replace_invalid);
}

}  // namespace vtnh_impl
