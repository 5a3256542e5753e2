// SPDX-License-Identifier: MIT
// The handler registry: an ordered array, found in by exact name through the
// key index beside it.
#include <cstddef>
#include <cstring>

#include "../base/text.hpp"
#include "frame.hpp"

namespace vtnh {

// Keeps handlers in an array in registration order, with a key index beside it for lookup by name.
// Every change to the array must be reported to that index and must raise registry_generation, by
// which lists derived from the registry notice they are stale. The array owns its name strings.
static_assert(offsetof(HandlerEntry, name) == 0);

namespace {

// Built afresh for each use, because growth can move the array and every insertion or removal
// changes the count.
KeyArray names() { return key_array(G.handlers, G.handler_count); }

}  // namespace

bool handler_name_ok(const char *name) {
    if (!name || !*name) return false;
    // Reads at most 1025 bytes: a name of 1024 passes, a longer one fails without being measured
    // to its end.
    return strnlen(name, kMaxName + 1) <= kMaxName;
}

int find_handler(const char *name) { return key_find(&G.handler_index, names(), name); }

void registry_free() {
    for (int i = 0; i < G.handler_count; i++) free(G.handlers[i].name);
    free(G.handlers);
    key_index_free(&G.handler_index);
    G.handlers = nullptr;
    G.handler_count = 0;
    G.handler_capacity = 0;
}

}  // namespace vtnh

using namespace vtnh;

extern "C" {

VTNH_API int vtnh_register(const char *name, vtnh_handler_fn fn, void *user) {
    VTNH_THREAD_GUARD(kInUse);
    InitScope init;
    if (int rc = init.start("vtnh_register")) return rc;
    name = init.arg(name);
    if (!handler_name_ok(name))
        return vtnh__fail(VTNH_ERR_INVALID_ARG, "register: empty, NULL or over-long name");
    if (!fn) return vtnh__fail(VTNH_ERR_INVALID_ARG, "register \"%s\": NULL function", name);

    int i = find_handler(name);
    // A known name keeps its position and its stored string; just the function, user pointer and
    // builtin mark are replaced.
    if (i >= 0) {
        G.handlers[i].fn = fn;
        G.handlers[i].user = user;
        G.handlers[i].builtin = 0;
        G.registry_generation++;
        return 0;
    }
    // Both allocations precede the count change, so running out of memory adds no entry.
    if (!room_for_one(G.handlers, G.handler_count, G.handler_capacity, 64)) return oom();
    char *copy = xstrdup(name);
    if (!copy) return oom();
    G.handlers[G.handler_count++] = HandlerEntry{copy, fn, user, 0};
    // Called after the count was raised, so that names() already covers the new entry.
    key_appended(&G.handler_index, names());
    G.registry_generation++;
    return 0;
}

VTNH_API int vtnh_unregister(const char *name) {
    VTNH_THREAD_GUARD(kInUse);
    if (int rc = refuse_inside_handler("vtnh_unregister")) return rc;
    if (!handler_name_ok(name))
        return vtnh__fail(VTNH_ERR_INVALID_ARG, "unregister: empty, NULL or over-long name");
    int i = find_handler(name);
    if (i < 0) return vtnh__fail(VTNH_ERR_NOT_REGISTERED, "\"%s\" is not registered", name);
    // The caller may have passed a pointer from vtnh_name, which dies here, so name must not be
    // read below.
    free(G.handlers[i].name);
    // Closes the gap and keeps the order: removing index 2 of 5 moves 5 - 2 - 1 = 2 entries,
    // removing the last moves none.
    memmove(&G.handlers[i], &G.handlers[i + 1],
            sizeof(HandlerEntry) * static_cast<size_t>(G.handler_count - i - 1));
    G.handler_count--;
    key_removed(&G.handler_index, i);
    G.registry_generation++;
    return 0;
}

VTNH_API int vtnh_is_registered(const char *name) {
    VTNH_THREAD_GUARD(kInUse);
    return name && find_handler(name) >= 0 ? 1 : 0;
}

VTNH_API int vtnh_is_builtin(const char *name) {
    VTNH_THREAD_GUARD(kInUse);
    if (!name) return 0;
    int i = find_handler(name);
    return i >= 0 && G.handlers[i].builtin ? 1 : 0;
}

VTNH_API int vtnh_count(void) {
    VTNH_THREAD_GUARD(kInUse);
    return G.handler_count;
}

VTNH_API const char *vtnh_name(int index) {
    VTNH_THREAD_GUARD(nullptr);
    if (index < 0 || index >= G.handler_count) return nullptr;
    // The string belongs to the registry and lasts until its entry is removed; a removal also
    // shifts later indexes down by one.
    return G.handlers[index].name;
}

}  // extern "C"
