// SPDX-License-Identifier: MIT
// The required and missing handler lists, rebuilt lazily when the scan or
// registry generation they were built at has moved on.
#include <cstring>

#include "../base/text.hpp"
#include "inventory.hpp"

namespace vtnh {

namespace {

int cmp_str(const void *a, const void *b) {
    return strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}

bool required_current() { return G.required_valid && G.required_built_scan == G.scan_generation; }

bool missing_current() {
    return G.missing_valid && G.missing_built_scan == G.scan_generation &&
           G.missing_built_registry == G.registry_generation;
}

int build_required() {
    if (required_current()) return 0;
    G.required_names.clear();
    if (G.ref_distinct) {
        // The array is allocated once at its final size.
        ScopedList<char *> names;
        // ref_distinct is below the slot count of the allocated table, so
        // the size fits in size_t on every target.
        names.items =
            static_cast<char **>(malloc(sizeof(char *) * static_cast<size_t>(G.ref_distinct)));
        if (!names.items) return -1;
        names.capacity = static_cast<int>(G.ref_distinct);
        for (uint64_t i = 0; i < G.ref_capacity; i++) {
            if (!G.ref_slots[i].name) continue;
            char *copy = xstrdup(G.ref_slots[i].name);
            if (!copy) return -1;
            names.items[names.count++] = copy;
        }
        qsort(names.items, static_cast<size_t>(names.count), sizeof(char *), cmp_str);
        names.move_to(G.required_names);
    }
    G.required_valid = 1;
    G.required_built_scan = G.scan_generation;
    return 0;
}

int build_missing() {
    if (missing_current()) return 0;
    if (build_required() != 0) return -1;
    G.missing_names.clear();
    for (int i = 0; i < G.required_names.count; i++) {
        const char *name = G.required_names.items[i];
        if (find_handler(name) >= 0) continue;
        if (!append_copy(G.missing_names, name)) return -1;
    }
    G.missing_valid = 1;
    G.missing_built_scan = G.scan_generation;
    G.missing_built_registry = G.registry_generation;
    return 0;
}

}  // namespace

void scan_cache_drop() {
    G.required_names.clear();
    G.missing_names.clear();
    G.required_valid = 0;
    G.missing_valid = 0;
}

}  // namespace vtnh

using namespace vtnh;

extern "C" {

// A list that cannot be built says so: the counts return -6 and the entries
// NULL, with the last error "out of memory"; the next call builds again.
VTNH_API int vtnh_required_count(void) {
    VTNH_THREAD_GUARD(kInUse);
    return build_required() == 0 ? G.required_names.count : oom();
}

VTNH_API const char *vtnh_required(int index) {
    VTNH_THREAD_GUARD(nullptr);
    if (build_required() != 0) {
        oom();
        return nullptr;
    }
    if (index < 0 || index >= G.required_names.count) return nullptr;
    return G.required_names.items[index];
}

VTNH_API int vtnh_missing_count(void) {
    VTNH_THREAD_GUARD(kInUse);
    return build_missing() == 0 ? G.missing_names.count : oom();
}

VTNH_API const char *vtnh_missing(int index) {
    VTNH_THREAD_GUARD(nullptr);
    if (build_missing() != 0) {
        oom();
        return nullptr;
    }
    if (index < 0 || index >= G.missing_names.count) return nullptr;
    return G.missing_names.items[index];
}

}  // extern "C"
