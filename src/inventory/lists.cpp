// SPDX-License-Identifier: MIT
// The required and missing handler lists, rebuilt lazily when the scan or
// registry generation they were built at has moved on.
#include <cstring>

#include "../base/text.hpp"
#include "inventory.hpp"

namespace vtnh_impl {

namespace {

int cmp_str(const void *a, const void *b) {
    return strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}

bool required_current() {
    return g_inventory.required_valid &&
           g_inventory.required_built_scan == g_inventory.scan_generation;
}

bool missing_current() {
    return g_inventory.missing_valid &&
           g_inventory.missing_built_scan == g_inventory.scan_generation &&
           g_inventory.missing_built_registry == g_registry.registry_generation;
}

bool build_required() {
    if (required_current()) return true;
    g_inventory.required_names.clear();
    if (g_inventory.ref_distinct) {
        // The array is allocated once at its final size.
        ScopedList<char *> names;
        // ref_distinct is below the slot count of the allocated table, so
        // the size fits in size_t on every target.
        names.items = static_cast<char **>(
            malloc(sizeof(char *) * static_cast<size_t>(g_inventory.ref_distinct)));
        if (!names.items) return false;
        names.capacity = static_cast<int>(g_inventory.ref_distinct);
        for (uint64_t i = 0; i < g_inventory.ref_capacity; i++) {
            if (!g_inventory.ref_slots[i].name) continue;
            char *copy = xstrdup(g_inventory.ref_slots[i].name);
            if (!copy) return false;
            names.items[names.count++] = copy;
        }
        qsort(names.items, static_cast<size_t>(names.count), sizeof(char *), cmp_str);
        names.move_to(g_inventory.required_names);
    }
    g_inventory.required_valid = 1;
    g_inventory.required_built_scan = g_inventory.scan_generation;
    return true;
}

bool build_missing() {
    if (missing_current()) return true;
    if (!build_required()) return false;
    g_inventory.missing_names.clear();
    for (int i = 0; i < g_inventory.required_names.count; i++) {
        const char *name = g_inventory.required_names.items[i];
        if (find_handler(name) >= 0) continue;
        if (!append_copy(g_inventory.missing_names, name)) return false;
    }
    g_inventory.missing_valid = 1;
    g_inventory.missing_built_scan = g_inventory.scan_generation;
    g_inventory.missing_built_registry = g_registry.registry_generation;
    return true;
}

// A list that cannot be built says so: the counts return -6 and the entries
// NULL, with the last error "out of memory"; the next call builds again.
int list_count(bool (*build)(), const TextList &list) { return build() ? list.count : oom(); }

const char *list_entry(bool (*build)(), const TextList &list, int index) {
    if (!build()) {
        oom();
        return nullptr;
    }
    return in_range(index, list.count) ? list.items[index] : nullptr;
}

}  // namespace

void scan_cache_drop() {
    g_inventory.required_names.clear();
    g_inventory.missing_names.clear();
    g_inventory.required_valid = 0;
    g_inventory.missing_valid = 0;
}

int required_count() { return list_count(build_required, g_inventory.required_names); }

const char *required_at(int index) {
    return list_entry(build_required, g_inventory.required_names, index);
}

int missing_count() { return list_count(build_missing, g_inventory.missing_names); }

const char *missing_at(int index) {
    return list_entry(build_missing, g_inventory.missing_names, index);
}

}  // namespace vtnh_impl
