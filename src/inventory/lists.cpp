// The required and missing handler lists, rebuilt lazily when the scan or
// registry generation they were built at has moved on.
#include "../internal.hpp"

namespace {

int cmp_str(const void *a, const void *b) {
    return strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}

void free_names(char **&names, int32_t &count) {
    for (int32_t i = 0; i < count; i++) free(names[i]);
    free(names);
    names = nullptr;
    count = 0;
}

bool required_current() {
    return G.required_valid && G.required_built_scan == G.scan_generation;
}

bool missing_current() {
    return G.missing_valid && G.missing_built_scan == G.scan_generation &&
           G.missing_built_registry == G.registry_generation;
}

int build_required() {
    if (required_current()) return 0;
    free_names(G.required_names, G.required_count);
    if (G.ref_distinct) {
        char **names = static_cast<char **>(malloc(sizeof(char *) * G.ref_distinct));
        if (!names) return -1;
        int32_t n = 0;
        for (uint64_t i = 0; i < G.ref_capacity; i++) {
            if (!G.ref_slots[i].name) continue;
            char *copy = xstrdup(G.ref_slots[i].name);
            if (!copy) {
                free_names(names, n);
                return -1;
            }
            names[n++] = copy;
        }
        qsort(names, static_cast<size_t>(n), sizeof(char *), cmp_str);
        G.required_names = names;
        G.required_count = n;
    }
    G.required_valid = 1;
    G.required_built_scan = G.scan_generation;
    return 0;
}

int build_missing() {
    if (missing_current()) return 0;
    if (build_required() != 0) return -1;
    free_names(G.missing_names, G.missing_count);
    for (int32_t i = 0; i < G.required_count; i++) {
        const char *name = G.required_names[i];
        if (registry_find(name) >= 0) continue;
        char *copy = xstrdup(name);
        if (!copy) return -1;
        void *grown =
            realloc(G.missing_names, sizeof(char *) * static_cast<size_t>(G.missing_count + 1));
        if (!grown) {
            free(copy);
            return -1;
        }
        G.missing_names = static_cast<char **>(grown);
        G.missing_names[G.missing_count++] = copy;
    }
    G.missing_valid = 1;
    G.missing_built_scan = G.scan_generation;
    G.missing_built_registry = G.registry_generation;
    return 0;
}

}  // namespace

extern "C" {

VTNH_API int vtnh_required_count(void) { return build_required() == 0 ? G.required_count : 0; }

VTNH_API const char *vtnh_required(int index) {
    if (build_required() != 0 || index < 0 || index >= G.required_count) return nullptr;
    return G.required_names[index];
}

VTNH_API int vtnh_missing_count(void) { return build_missing() == 0 ? G.missing_count : 0; }

VTNH_API const char *vtnh_missing(int index) {
    if (build_missing() != 0 || index < 0 || index >= G.missing_count) return nullptr;
    return G.missing_names[index];
}

}  // extern "C"
