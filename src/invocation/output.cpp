// SPDX-License-Identifier: MIT
// The output map `out` and its change report against `snapshot`.
#include <cstring>

#include "invocation.hpp"

namespace vtnh {

// 1 changed, 0 unchanged, -1 in neither map. hint is the index to try first
// in both maps (the maps usually share their order).
int out_changed_at(const char *name, int hint) {
    int s = kv_find_hint(&g_invocation.snapshot, name, hint);
    int o = kv_find_hint(&g_invocation.out, name, hint);
    if (s < 0 && o < 0) return -1;
    if (s < 0 || o < 0) return 1;
    const char *sv = g_invocation.snapshot.entries[s].value;
    const char *ov = g_invocation.out.entries[o].value;
    if (!sv || !ov) return sv == ov ? 0 : 1;
    return strcmp(sv, ov) != 0 ? 1 : 0;
}

const char *out_value(const char *name) {
    if (!g_invocation.is_open() || !name) return nullptr;
    int i = kv_find(&g_invocation.out, name);
    return i >= 0 ? g_invocation.out.entries[i].value : nullptr;
}

bool out_keys_as_snapshot() {
    return g_invocation.snapshot_key_changes == kv_key_changes() &&
           g_invocation.snapshot.count == g_invocation.out.count;
}

bool out_value_changed(int o, int s) {
    const char *ov = g_invocation.out.entries[o].value;
    const char *sv = g_invocation.snapshot.entries[s].value;
    if (!sv || !ov) return sv != ov;
    return strcmp(sv, ov) != 0;
}

bool out_entry_changed(int i) {
    int s = out_keys_as_snapshot()
                ? i
                : kv_find_hint(&g_invocation.snapshot, g_invocation.out.entries[i].key, i);
    return s < 0 || out_value_changed(i, s);
}

bool snapshot_key_removed(int i) {
    if (out_keys_as_snapshot()) return false;
    return kv_find_hint(&g_invocation.out, g_invocation.snapshot.entries[i].key, i) < 0;
}

namespace {

// The list of removed positions, rebuilt when the key sets have changed;
// false for lack of memory.
bool removed_list() {
    if (g_invocation.removed_valid && g_invocation.removed_key_changes == kv_key_changes())
        return true;
    g_invocation.removed_valid = 0;
    int *at = nullptr, n = 0;
    if (g_invocation.snapshot.count > 0 &&
        !resize_array(at, static_cast<size_t>(g_invocation.snapshot.count)))
        return false;
    for (int i = 0; i < g_invocation.snapshot.count; i++)
        if (snapshot_key_removed(i)) at[n++] = i;
    free(g_invocation.removed_at);
    g_invocation.removed_at = at;
    g_invocation.removed_n = n;
    g_invocation.removed_key_changes = kv_key_changes();
    g_invocation.removed_valid = 1;
    return true;
}

}  // namespace

}  // namespace vtnh

using namespace vtnh;

extern "C" {

VTNH_API int vtnh_out_count(void) {
    VTNH_THREAD_GUARD(kBusy);
    if (int rc = refuse_pending("vtnh_out_count")) return rc;
    return g_invocation.is_open() ? g_invocation.out.count : 0;
}

VTNH_API const char *vtnh_out_key(int index) {
    VTNH_THREAD_GUARD(nullptr);
    if (refuse_pending("vtnh_out_key")) return nullptr;
    if (!g_invocation.is_open() || index < 0 || index >= g_invocation.out.count) return nullptr;
    return g_invocation.out.entries[index].key;
}

VTNH_API const char *vtnh_out_value(const char *name) {
    VTNH_THREAD_GUARD(nullptr);
    if (refuse_pending("vtnh_out_value")) return nullptr;
    if (!g_invocation.is_open() || !name) return nullptr;
    int i = kv_find(&g_invocation.out, name);
    return i >= 0 ? g_invocation.out.entries[i].value : nullptr;
}

VTNH_API int vtnh_out_changed(const char *name) {
    VTNH_THREAD_GUARD(kBusyNo);
    if (int rc = refuse_pending("vtnh_out_changed")) return rc;
    if (!name || !g_invocation.has_run()) return -1;
    return out_changed_at(name, -1);
}

VTNH_API int vtnh_out_removed_count(void) {
    VTNH_THREAD_GUARD(kBusy);
    if (int rc = refuse_pending("vtnh_out_removed_count")) return rc;
    if (!g_invocation.has_run()) return 0;
    int removed = 0;
    for (int i = 0; i < g_invocation.snapshot.count; i++)
        if (snapshot_key_removed(i)) removed++;
    return removed;
}

VTNH_API const char *vtnh_out_removed(int index) {
    VTNH_THREAD_GUARD(nullptr);
    if (refuse_pending("vtnh_out_removed")) return nullptr;
    if (!g_invocation.has_run() || index < 0) return nullptr;
    if (removed_list())
        return index < g_invocation.removed_n
                   ? g_invocation.snapshot.entries[g_invocation.removed_at[index]].key
                   : nullptr;
    // Without memory for the list, the same answer from a walk.
    for (int i = 0; i < g_invocation.snapshot.count; i++)
        if (snapshot_key_removed(i) && index-- == 0) return g_invocation.snapshot.entries[i].key;
    return nullptr;
}

VTNH_API const char *vtnh_out_json(void) {
    VTNH_THREAD_GUARD(nullptr);
    if (refuse_pending("vtnh_out_json")) return nullptr;
    if (!g_invocation.is_open()) return nullptr;
    return cache_text(g_invocation.out_json_cache, map_json(true));
}

}  // extern "C"
