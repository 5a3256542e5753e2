// The handler registry: an ordered array searched linearly by exact name.
#include "../internal.hpp"

namespace {

bool name_ok(const char *name) {
    if (!name || !*name) return false;
    return strnlen(name, vtnh::kMaxName + 1) <= vtnh::kMaxName;
}

}  // namespace

char *xstrndup(const char *text, size_t len) {
    char *copy = static_cast<char *>(malloc(len + 1));
    if (!copy) return nullptr;
    memcpy(copy, text, len);
    copy[len] = '\0';
    return copy;
}

char *xstrdup(const char *text) {
    if (!text) return nullptr;
    return xstrndup(text, strlen(text));
}

int registry_find(const char *name) {
    for (int i = 0; i < G.handler_count; i++)
        if (strcmp(G.handlers[i].name, name) == 0) return i;
    return -1;
}

extern "C" {

VTNH_API int vtnh_register(const char *name, vtnh_handler_fn fn, void *user) {
    InitScope init;
    if (init.status() != 0) return init.status();
    if (G.in_handler) return vtnh__fail(VTNH_ERR_INVALID_ARG, "vtnh_register inside a handler");
    name = init.arg(name);
    if (!name_ok(name))
        return vtnh__fail(VTNH_ERR_INVALID_ARG, "register: empty, NULL or over-long name");
    if (!fn) return vtnh__fail(VTNH_ERR_INVALID_ARG, "register \"%s\": NULL function", name);

    int i = registry_find(name);
    if (i >= 0) {
        G.handlers[i].fn = fn;
        G.handlers[i].user = user;
        G.handlers[i].builtin = 0;
        G.registry_generation++;
        return 0;
    }
    if (G.handler_count == G.handler_capacity) {
        int cap = G.handler_capacity ? G.handler_capacity * 2 : 64;
        void *grown = realloc(G.handlers, sizeof(HandlerEntry) * static_cast<size_t>(cap));
        if (!grown) return vtnh__fail(VTNH_ERR_OOM, "out of memory");
        G.handlers = static_cast<HandlerEntry *>(grown);
        G.handler_capacity = cap;
    }
    char *copy = xstrdup(name);
    if (!copy) return vtnh__fail(VTNH_ERR_OOM, "out of memory");
    G.handlers[G.handler_count++] = HandlerEntry{copy, fn, user, 0};
    G.registry_generation++;
    return 0;
}

VTNH_API int vtnh_unregister(const char *name) {
    if (G.in_handler) return vtnh__fail(VTNH_ERR_INVALID_ARG, "vtnh_unregister inside a handler");
    if (!name_ok(name))
        return vtnh__fail(VTNH_ERR_INVALID_ARG, "unregister: empty, NULL or over-long name");
    int i = registry_find(name);
    if (i < 0) return vtnh__fail(VTNH_ERR_NOT_REGISTERED, "\"%s\" is not registered", name);
    free(G.handlers[i].name);
    memmove(&G.handlers[i], &G.handlers[i + 1],
            sizeof(HandlerEntry) * static_cast<size_t>(G.handler_count - i - 1));
    G.handler_count--;
    G.registry_generation++;
    return 0;
}

VTNH_API int vtnh_is_registered(const char *name) {
    return name && registry_find(name) >= 0 ? 1 : 0;
}

VTNH_API int vtnh_is_builtin(const char *name) {
    if (!name) return 0;
    int i = registry_find(name);
    return i >= 0 && G.handlers[i].builtin ? 1 : 0;
}

VTNH_API int vtnh_count(void) { return G.handler_count; }

VTNH_API const char *vtnh_name(int index) {
    if (index < 0 || index >= G.handler_count) return nullptr;
    return G.handlers[index].name;
}

}  // extern "C"
