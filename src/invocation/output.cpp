// SPDX-License-Identifier: MIT
// The output map (the settings) and its change report against `snapshot`.
#include <cstring>

#include "invocation.hpp"

namespace vtnh_impl {

// 1 changed, 0 unchanged, -1 in neither map. hint is the index to try first
// in both maps (the maps usually share their order).
int setting_changed_at(const char *name, int hint) {
    int s = kv_find_hint(&g_invocation.snapshot, name, hint);
    int o = kv_find_hint(&g_invocation.settings, name, hint);
    if (s < 0 && o < 0) return -1;
    if (s < 0 || o < 0) return 1;
    const char *sv = g_invocation.snapshot.entries[s].value;
    const char *ov = g_invocation.settings.entries[o].value;
    if (!sv || !ov) return sv == ov ? 0 : 1;
    return strcmp(sv, ov) != 0 ? 1 : 0;
}

bool settings_keys_as_snapshot() {
    return g_invocation.snapshot_key_changes == kv_key_changes() &&
           g_invocation.snapshot.count == g_invocation.settings.count;
}

bool setting_value_changed(int o, int s) {
    const char *ov = g_invocation.settings.entries[o].value;
    const char *sv = g_invocation.snapshot.entries[s].value;
    if (!sv || !ov) return sv != ov;
    return strcmp(sv, ov) != 0;
}

bool setting_entry_changed(int i) {
    int s = settings_keys_as_snapshot()
                ? i
                : kv_find_hint(&g_invocation.snapshot, g_invocation.settings.entries[i].key, i);
    return s < 0 || setting_value_changed(i, s);
}

bool snapshot_key_removed(int i) {
    if (settings_keys_as_snapshot()) return false;
    return kv_find_hint(&g_invocation.settings, g_invocation.snapshot.entries[i].key, i) < 0;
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

int setting_count() { return g_invocation.is_open() ? g_invocation.settings.count : 0; }

const char *setting_key(int index) {
    if (!g_invocation.is_open() || index < 0 || index >= g_invocation.settings.count)
        return nullptr;
    return g_invocation.settings.entries[index].key;
}

const char *setting_value(const char *name) {
    if (!g_invocation.is_open() || !name) return nullptr;
    int i = kv_find(&g_invocation.settings, name);
    return i >= 0 ? g_invocation.settings.entries[i].value : nullptr;
}

int setting_changed(const char *name) {
    if (!name || !g_invocation.has_run()) return -1;
    return setting_changed_at(name, -1);
}

int removed_count() {
    if (!g_invocation.has_run()) return 0;
    int removed = 0;
    for (int i = 0; i < g_invocation.snapshot.count; i++)
        if (snapshot_key_removed(i)) removed++;
    return removed;
}

const char *removed_key(int index) {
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

const char *settings_json() {
    if (!g_invocation.is_open()) return nullptr;
    return cache_text(g_invocation.settings_json_cache, map_json(true));
}

}  // namespace vtnh_impl
