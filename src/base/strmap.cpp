// SPDX-License-Identifier: MIT
// The string map.
#include "strmap.hpp"

#include <cstdlib>
#include <cstring>

#include "json.hpp"
#include "limits.hpp"
#include "memory.hpp"
#include "status.hpp"
#include "text.hpp"

namespace vtnh_impl {

static_assert(offsetof(KvEntry, key) == 0);

namespace {

Generation g_key_changes;

KeyArray keys(const StrMap *m) { return key_array(m->entries, m->count); }

// Appends an entry taking ownership of value (which may be NULL); the key is
// copied. Returns Stored::ok, no_memory or full; value is freed on failure. The
// index is left to the caller.
Stored append_entry(StrMap *m, const char *key, char *value) {
    MallocPtr<char> owned(value);
    if (m->count >= kMaxEntries) return Stored::full;
    if (!room_for_one(m->entries, m->count, m->capacity, 16)) return Stored::no_memory;
    char *k = xstrdup(key);
    if (!k) return Stored::no_memory;
    m->entries[m->count++] = KvEntry{k, owned.take(), false, false};
    g_key_changes++;
    return Stored::ok;
}

Stored kv_append(StrMap *m, const char *key, char *value) {
    Stored stored = append_entry(m, key, value);
    if (stored == Stored::ok) key_appended(&m->index, keys(m));
    return stored;
}

// Frees the entry's texts.
void free_texts(const KvEntry &e) {
    if (!e.in_block) free(e.key);
    if (!e.value_inline) free(e.value);
}

}  // namespace

Generation kv_key_changes() { return g_key_changes; }

int kv_find(const StrMap *m, const char *key) { return key_find(&m->index, keys(m), key); }

int kv_find_hint(const StrMap *m, const char *key, int hint) {
    if (hint >= 0 && hint < m->count && strcmp(m->entries[hint].key, key) == 0) return hint;
    return kv_find(m, key);
}

Stored kv_put_at(StrMap *m, int index, const char *key, char *value) {
    if (index >= 0) {
        KvEntry &e = m->entries[index];
        if (e.value_inline)
            e.value = value;  // the old value goes with the key
        else
            replace_text(e.value, value);
        e.value_inline = false;
        return Stored::ok;
    }
    return kv_append(m, key, value);
}

Stored kv_put_copy_at(StrMap *m, int index, const char *key, size_t klen, const char *value,
                      size_t vlen) {
    if (index >= 0) {
        char *v = nullptr;
        if (value && !(v = xstrndup(value, vlen))) return Stored::no_memory;
        return kv_put_at(m, index, key, v);
    }
    // The checks of append_entry, in its order.
    if (m->count >= kMaxEntries) return Stored::full;
    if (!room_for_one(m->entries, m->count, m->capacity, 16)) return Stored::no_memory;
    size_t need = klen + 1 + (value ? vlen + 1 : 0);
    // In the map's block while it has room (the block is made for the first
    // text that fits an empty one), else in an allocation of its own.
    char *k;
    bool in_block = need <= static_cast<size_t>(kTextBlockBytes - m->block_used);
    if (in_block) {
        if (!m->block && !(m->block = static_cast<char *>(malloc(kTextBlockBytes))))
            return Stored::no_memory;
        k = m->block + m->block_used;
        m->block_used += static_cast<int>(need);
    } else if (!(k = static_cast<char *>(malloc(need)))) {
        return Stored::no_memory;
    }
    memcpy(k, key, klen + 1);
    char *v = nullptr;
    if (value) {
        v = k + klen + 1;
        memcpy(v, value, vlen);
        v[vlen] = '\0';
    }
    m->entries[m->count++] = KvEntry{k, v, value != nullptr, in_block};
    g_key_changes++;
    key_appended(&m->index, keys(m));
    return Stored::ok;
}

Stored kv_set(StrMap *m, const char *key, const char *value) {
    char *v = nullptr;
    if (value) {
        v = xstrdup(value);
        if (!v) return Stored::no_memory;
    }
    return kv_put_at(m, kv_find(m, key), key, v);
}

void kv_clear(StrMap *m) {
    for (int i = 0; !m->packed && i < m->count; i++) free_texts(m->entries[i]);
    if (m->entries) free(m->entries);
    if (m->block) free(m->block);
    key_index_free(&m->index);
    *m = StrMap{};
    g_key_changes++;
}

void kv_remove_at(StrMap *m, int index) {
    free_texts(m->entries[index]);
    memmove(&m->entries[index], &m->entries[index + 1],
            sizeof(KvEntry) * static_cast<size_t>(m->count - index - 1));
    m->count--;
    key_removed(&m->index, index);
    g_key_changes++;
}

bool kv_copy_map(StrMap *to, const StrMap *from) {
    kv_clear(to);
    if (from->count == 0) return true;
    // The entries first, then each key and value with its NUL, in order. A
    // size beyond size_t cannot be allocated, which is lack of memory.
    size_t n = static_cast<size_t>(from->count);
    size_t bytes = n * sizeof(KvEntry);
    // The lengths measured for the size serve the copy too, for a map of a
    // few entries (a larger one measures its texts again).
    constexpr size_t kKept = 32;
    size_t lens[2 * kKept];
    for (size_t i = 0; i < n; i++) {
        const KvEntry &e = from->entries[i];
        size_t klen = strlen(e.key) + 1, vlen = e.value ? strlen(e.value) + 1 : 0;
        if (i < kKept) {
            lens[2 * i] = klen;
            lens[2 * i + 1] = vlen;
        }
        if (__builtin_add_overflow(bytes, klen + vlen, &bytes)) return false;
    }
    auto *entries = static_cast<KvEntry *>(malloc(bytes));
    if (!entries) return false;
    char *at = reinterpret_cast<char *>(entries + n);
    auto put = [&at](const char *text, size_t len) {
        char *copy = static_cast<char *>(memcpy(at, text, len));
        at += len;
        return copy;
    };
    for (size_t i = 0; i < n; i++) {
        const KvEntry &e = from->entries[i];
        size_t klen = i < kKept ? lens[2 * i] : strlen(e.key) + 1;
        entries[i].key = put(e.key, klen);
        size_t vlen = !e.value ? 0 : i < kKept ? lens[2 * i + 1] : strlen(e.value) + 1;
        entries[i].value = e.value ? put(e.value, vlen) : nullptr;
        entries[i].value_inline = true;
        entries[i].in_block = false;
    }
    // Keys of a map are unique, so the copy's are too. The cleared map has
    // no index; the first search that needs one builds it.
    to->entries = entries;
    to->count = to->capacity = from->count;
    to->packed = 1;
    g_key_changes++;
    return true;
}

char *kv_map_json(const StrMap *m, bool replace_invalid) {
    MutDoc doc(new_object_doc());
    if (!doc.p) return nullptr;
    yyjson_mut_val *root = doc.root();
    // Strings reference the map's own texts, which outlive the write.
    auto str = [&](const char *text) {
        return replace_invalid ? mut_text(doc.p, text, strlen(text)) : yyjson_mut_str(doc.p, text);
    };
    for (int i = 0; i < m->count; i++) {
        const KvEntry &e = m->entries[i];
        yyjson_mut_val *k = str(e.key);
        yyjson_mut_val *v = e.value ? str(e.value) : yyjson_mut_null(doc.p);
        if (!yyjson_mut_obj_add(root, k, v)) return nullptr;
    }
    return write_mut_doc(doc.p);
}

int check_key_length(const char *key, size_t *len) {
    *len = strnlen(key, kMaxKey + 1);
    if (*len > kMaxKey)
        return fail(VTNH_ERR_INVALID_ARG, "key longer than %d bytes", static_cast<int>(kMaxKey));
    return 0;
}

int check_value_length(const char *value, size_t *len) {
    *len = strnlen(value, kMaxValue + 1);
    if (*len > kMaxValue)
        return fail(VTNH_ERR_INVALID_ARG, "value longer than %d bytes",
                    static_cast<int>(kMaxValue));
    return 0;
}

}  // namespace vtnh_impl
