// Ordered string maps, the set into `out` with its limits, the JSON intake,
// the scalar-to-text rule, the settings merge and `out` as a JSON object.
#include "../internal.hpp"

namespace {

// Appends an entry taking ownership of value (which may be NULL); the key is
// copied. Returns 0, -1 out of memory or -2 map full; value is freed on failure.
int kv_append(StrMap *m, const char *key, char *value) {
    if (m->count >= vtnh::kMaxEntries) {
        free(value);
        return -2;
    }
    if (m->count == m->capacity) {
        int cap = m->capacity ? m->capacity * 2 : 16;
        void *grown = realloc(m->entries, sizeof(KvEntry) * static_cast<size_t>(cap));
        if (!grown) {
            free(value);
            return -1;
        }
        m->entries = static_cast<KvEntry *>(grown);
        m->capacity = cap;
    }
    char *k = xstrdup(key);
    if (!k) {
        free(value);
        return -1;
    }
    m->entries[m->count++] = KvEntry{k, value};
    return 0;
}

// Stores an owned value (may be NULL) under key, whose index the caller has
// looked up with kv_find (-1: absent): in place when present, else appended.
// Frees value on failure.
int kv_put_at(StrMap *m, int i, const char *key, char *value) {
    if (i >= 0) {
        free(m->entries[i].value);
        m->entries[i].value = value;
        return 0;
    }
    return kv_append(m, key, value);
}

int kv_put(StrMap *m, const char *key, char *value) {
    return kv_put_at(m, kv_find(m, key), key, value);
}

}  // namespace

int kv_find(const StrMap *m, const char *key) {
    for (int i = 0; i < m->count; i++)
        if (strcmp(m->entries[i].key, key) == 0) return i;
    return -1;
}

int kv_find_hint(const StrMap *m, const char *key, int hint) {
    if (hint >= 0 && hint < m->count && strcmp(m->entries[hint].key, key) == 0) return hint;
    return kv_find(m, key);
}

int kv_set(StrMap *m, const char *key, const char *value) {
    char *v = nullptr;
    if (value) {
        v = xstrdup(value);
        if (!v) return -1;
    }
    return kv_put(m, key, v);
}

void kv_clear(StrMap *m) {
    for (int i = 0; i < m->count; i++) {
        free(m->entries[i].key);
        free(m->entries[i].value);
    }
    free(m->entries);
    *m = StrMap{};
}

void kv_remove_at(StrMap *m, int index) {
    free(m->entries[index].key);
    free(m->entries[index].value);
    memmove(&m->entries[index], &m->entries[index + 1],
            sizeof(KvEntry) * static_cast<size_t>(m->count - index - 1));
    m->count--;
}

int kv_copy() {
    kv_clear(&G.snapshot);
    // Keys of `out` are unique, so each one is appended in order.
    for (int i = 0; i < G.out.count; i++) {
        const KvEntry &e = G.out.entries[i];
        char *v = nullptr;
        if (e.value && !(v = xstrdup(e.value))) return -1;
        if (kv_append(&G.snapshot, e.key, v) != 0) return -1;
    }
    return 0;
}

int check_key_length(const char *key, size_t *len) {
    *len = strnlen(key, vtnh::kMaxKey + 1);
    if (*len > vtnh::kMaxKey)
        return vtnh__fail(VTNH_ERR_INVALID_ARG, "key longer than %d bytes",
                          static_cast<int>(vtnh::kMaxKey));
    return 0;
}

int check_value_length(const char *value, size_t *len) {
    *len = strnlen(value, vtnh::kMaxValue + 1);
    if (*len > vtnh::kMaxValue)
        return vtnh__fail(VTNH_ERR_INVALID_ARG, "value longer than %d bytes",
                          static_cast<int>(vtnh::kMaxValue));
    return 0;
}

namespace {

// The checks and the store of map_set_checked; found is the key's index in
// `out` when the caller has looked it up already (found_known), and the
// value's length measured by the check is the length copied.
int set_checked(const char *key, const char *value, bool found_known, int found) {
    if (!key) return vtnh__fail(VTNH_ERR_INVALID_ARG, "NULL key");
    size_t klen, vlen = 0;
    int rc = check_key_length(key, &klen);
    if (rc == 0 && value) rc = check_value_length(value, &vlen);
    if (rc != 0) return rc;
    char *v = nullptr;
    if (value && !(v = xstrndup(value, vlen))) return vtnh__fail(VTNH_ERR_OOM, "out of memory");
    rc = kv_put_at(&G.out, found_known ? found : kv_find(&G.out, key), key, v);
    if (rc == -2)
        return vtnh__fail(VTNH_ERR_INVALID_ARG, "more than %d settings", vtnh::kMaxEntries);
    if (rc == -1) return vtnh__fail(VTNH_ERR_OOM, "out of memory");
    return 0;
}

}  // namespace

int map_set_checked(const char *key, const char *value) {
    return set_checked(key, value, false, -1);
}

int map_set_checked_at(const char *key, const char *value, int found) {
    return set_checked(key, value, true, found);
}

int parse_json(const char *text, const char *label, yyjson_doc **doc) {
    *doc = nullptr;
    if (!text) {
        set_err("%s: NULL", label);
        return VTNH_ERR_INVALID_ARG;
    }
    size_t len = strlen(text);
    if (len > vtnh::kMaxJson) {
        set_err("%s: %zu bytes exceeds the %d-byte limit", label, len,
                static_cast<int>(vtnh::kMaxJson));
        return VTNH_ERR_INVALID_ARG;
    }
    yyjson_read_err err;
    memset(&err, 0, sizeof err);
    *doc = yyjson_read_opts(const_cast<char *>(text), len, vtnh::kHostReadFlags, nullptr, &err);
    if (*doc) return 0;
    // The reader running out of memory is no fault of the text.
    if (err.code == YYJSON_READ_ERROR_MEMORY_ALLOCATION)
        return vtnh__fail(VTNH_ERR_OOM, "out of memory");
    set_err("%s: invalid JSON at byte %zu: %s", label, err.pos, err.msg ? err.msg : "?");
    return VTNH_ERR_INVALID_ARG;
}

char *scalar_text(yyjson_val *v, bool *null_or_absent, bool *not_scalar) {
    *null_or_absent = false;
    *not_scalar = false;
    if (!v || yyjson_is_null(v)) {
        *null_or_absent = true;
        return nullptr;
    }
    if (yyjson_is_str(v) || yyjson_is_raw(v)) return xstrndup(unsafe_yyjson_get_str(v), yyjson_get_len(v));
    if (yyjson_is_bool(v)) return xstrdup(yyjson_get_bool(v) ? "true" : "false");
    *not_scalar = true;
    return nullptr;
}

int vtnh__settings_merge_obj(yyjson_val *v) {
    if (!v || !yyjson_is_obj(v))
        return vtnh__fail(VTNH_ERR_INVALID_ARG, "settings: not a JSON object");

    yyjson_val *key, *val;
    size_t idx, max;
    yyjson_obj_foreach(v, idx, max, key, val) {
        const char *k = unsafe_yyjson_get_str(key);
        size_t klen = yyjson_get_len(key);
        if (yyjson_is_arr(val) || yyjson_is_obj(val))
            return vtnh__fail(VTNH_ERR_INVALID_ARG,
                              "settings: value of \"%s\" is an object/array (C# throws)", k);
        if (klen > vtnh::kMaxKey)
            return vtnh__fail(VTNH_ERR_INVALID_ARG, "settings: key longer than %d bytes",
                              static_cast<int>(vtnh::kMaxKey));
        if (memchr(k, '\0', klen))
            return vtnh__fail(VTNH_ERR_INVALID_ARG, "settings: key contains NUL");
    }

    yyjson_obj_foreach(v, idx, max, key, val) {
        const char *k = unsafe_yyjson_get_str(key);
        bool is_null, not_scalar;
        char *text = scalar_text(val, &is_null, &not_scalar);
        if (!text && !is_null) return vtnh__fail(VTNH_ERR_OOM, "out of memory");
        if (text && yyjson_is_str(val)) {
            size_t full = yyjson_get_len(val);
            size_t cut = strlen(text);
            if (cut < full) {
                warn("settings: value of \"%s\" contains NUL, truncated", k);
                // A stored value is exactly its length plus the terminator.
                char *shorter = xstrndup(text, cut);
                free(text);
                if (!shorter) return vtnh__fail(VTNH_ERR_OOM, "out of memory");
                text = shorter;
            }
        }
        // One search serves both the duplicate report and the store.
        int found = kv_find(&G.out, k);
        if (found >= 0 && G.invocation_open && !G.in_handler)
            warn("settings: duplicate key \"%s\" (last wins)", k);
        int rc = kv_put_at(&G.out, found, k, text);
        if (rc == -2)
            return vtnh__fail(VTNH_ERR_INVALID_ARG, "settings: more than %d keys",
                              vtnh::kMaxEntries);
        if (rc == -1) return vtnh__fail(VTNH_ERR_OOM, "out of memory");
    }
    return 0;
}

char *map_json() {
    yyjson_mut_doc *doc = new_object_doc();
    if (!doc) return nullptr;
    yyjson_mut_val *root = yyjson_mut_doc_get_root(doc);
    // Strings reference the map's own texts, which outlive the write.
    for (int i = 0; i < G.out.count; i++) {
        const KvEntry &e = G.out.entries[i];
        yyjson_mut_val *k = yyjson_mut_str(doc, e.key);
        yyjson_mut_val *v = e.value ? yyjson_mut_str(doc, e.value) : yyjson_mut_null(doc);
        if (!yyjson_mut_obj_add(root, k, v)) {
            yyjson_mut_doc_free(doc);
            return nullptr;
        }
    }
    char *text = write_mut_doc(doc);
    yyjson_mut_doc_free(doc);
    return text;
}

char *vtnh__settings_json() { return map_json(); }
