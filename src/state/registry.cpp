// SPDX-License-Identifier: MIT
// The handler registry: an ordered array, found in by exact name through the
// key index beside it.
#include <cstddef>
#include <cstring>

#include "../base/list.hpp"
#include "../base/text.hpp"
#include "state.hpp"

namespace vtnh_impl {

// Keeps handlers in one array in registration order, with a key index that maps names to positions
// in it. Registration and removal both look the name up first, change the array, then tell the
// index, and raise registry_generation last. Positions are therefore valid only until the next
// removal.
static_assert(offsetof(HandlerEntry, name) == 0);

namespace {

// Built afresh for each use, because growth can move the array and every addition or removal
// changes the count.
KeyArray names() { return key_array(g_registry.handlers, g_registry.handler_count); }

}  // namespace

bool handler_name_ok(const char *name) {
    if (!name || !*name) return false;
    // The scan stops one byte past the limit, enough to tell a name of exactly kMaxName bytes from
    // a longer one.
    return strnlen(name, kMaxName + 1) <= kMaxName;
}

int check_handler_name(const char *name, const char *label) {
    if (handler_name_ok(name)) return 0;
    return fail(VTNH_ERR_INVALID_ARG, "%s: empty, NULL or over-long name", label);
}

int find_handler(const char *name) { return key_find(&g_registry.handler_index, names(), name); }

void registry_free() {
    for (int i = 0; i < g_registry.handler_count; i++) free(g_registry.handlers[i].name);
    free(g_registry.handlers);
    key_index_free(&g_registry.handler_index);
    g_registry.handlers = nullptr;
    g_registry.handler_count = 0;
    g_registry.handler_capacity = 0;
}

int register_handler(const char *name, vtnh_handler_fn fn, void *user) {
    if (int rc = check_handler_name(name, "register")) return rc;
    if (!fn) return fail(VTNH_ERR_INVALID_ARG, "register \"%s\": NULL function", name);

    int i = find_handler(name);
    if (i >= 0) {
        // A replacement keeps the entry's position and its own copy of the name, so the index
        // needs no update.
        g_registry.handlers[i].fn = fn;
        g_registry.handlers[i].user = user;
        g_registry.handlers[i].builtin = 0;
        g_registry.registry_generation++;
        return 0;
    }
    // Room and the name's copy are both obtained before the count rises, so running out of memory
    // leaves the registered entries as they were.
    if (!room_for_one(g_registry.handlers, g_registry.handler_count, g_registry.handler_capacity,
                      64))
        return oom();
    char *copy = xstrdup(name);
    if (!copy) return oom();
    g_registry.handlers[g_registry.handler_count++] = HandlerEntry{copy, fn, user, 0};
    key_appended(&g_registry.handler_index, names());
    g_registry.registry_generation++;
    return 0;
}

int unregister_handler(const char *name) {
    if (int rc = check_handler_name(name, "unregister")) return rc;
    int i = find_handler(name);
    if (i < 0) return fail(VTNH_ERR_NOT_REGISTERED, "\"%s\" is not registered", name);
    free(g_registry.handlers[i].name);
    // Closes the gap and keeps registration order: with 5 entries and i = 1, 5 - 1 - 1 = 3 entries
    // move down; for the last entry, none do.
    memmove(&g_registry.handlers[i], &g_registry.handlers[i + 1],
            sizeof(HandlerEntry) * static_cast<size_t>(g_registry.handler_count - i - 1));
    g_registry.handler_count--;
    key_removed(&g_registry.handler_index, i);
    g_registry.registry_generation++;
    return 0;
}

int is_registered(const char *name) { return name && find_handler(name) >= 0 ? 1 : 0; }

int is_builtin(const char *name) {
    if (!name) return 0;
    int i = find_handler(name);
    return i >= 0 && g_registry.handlers[i].builtin ? 1 : 0;
}

int handler_count() { return g_registry.handler_count; }

const char *handler_name(int index) {
    return in_range(index, g_registry.handler_count) ? g_registry.handlers[index].name : nullptr;
}

}  // namespace vtnh_impl
