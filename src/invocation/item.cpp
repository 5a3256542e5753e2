// SPDX-License-Identifier: MIT
// The selected item document: dotted-path reads, top-level edits, writing.
#include <cstring>

#include "../base/json.hpp"
#include "invocation.hpp"

namespace vtnh_impl {

namespace {

// The text vtnh_item_get returns for path, just built (may be NULL): each
// path keeps its own text, so that reading one path never ends the text of
// another, and a path read again while its value is unchanged gives the same
// text. The texts read from an earlier item document stay until the first
// read of the current one. Paths beyond the map's capacity share one text,
// as every path did before. path may point into any of the texts kept.
const char *cache_item_text(const char *path, char *text) {
    StrMap earlier{};
    if (g_invocation.item_texts_generation != g_invocation.item_doc_generation) {
        earlier = g_invocation.item_get_texts;
        g_invocation.item_get_texts = StrMap{};
        g_invocation.item_texts_generation = g_invocation.item_doc_generation;
    }
    int i = kv_find(&g_invocation.item_get_texts, path);
    const char *result;
    if (i >= 0) {
        result = cache_text(g_invocation.item_get_texts.entries[i].value, text);
    } else if (!text) {
        result = nullptr;
    } else if (g_invocation.item_get_texts.count >= kMaxEntries) {
        result = cache_text(g_invocation.item_get_cache, text);
    } else {
        // On failure (out of memory) the map has freed text.
        result =
            kv_put_at(&g_invocation.item_get_texts, -1, path, text) == Stored::ok ? text : nullptr;
    }
    kv_clear(&earlier);
    return result;
}

}  // namespace

const char *item_get(const char *path) {
    if (!path || !g_invocation.item_doc) return nullptr;
    yyjson_mut_val *cur = yyjson_mut_doc_get_root(g_invocation.item_doc);
    if (!yyjson_mut_is_obj(cur)) return nullptr;

    const char *seg = path;
    yyjson_mut_val *cand = nullptr;
    for (;;) {
        const char *dot = strchr(seg, '.');
        size_t len = dot ? static_cast<size_t>(dot - seg) : strlen(seg);
        cand = member_named(cur, seg, len);
        if (!cand) return nullptr;
        if (!dot) break;
        if (!yyjson_mut_is_obj(cand)) return nullptr;
        cur = cand;
        seg = dot + 1;
    }

    // A scalar as the settings read it; an array or object as compact JSON.
    bool is_null, not_scalar;
    char *text = scalar_text(cand, &is_null, &not_scalar);
    if (is_null) return nullptr;
    if (not_scalar) text = write_mut_val(cand);
    return cache_item_text(path, text);
}

int item_set(const char *name, const char *value) {
    if (!name || !*name || strchr(name, '.'))
        return fail(VTNH_ERR_INVALID_ARG, "item_set: top-level field name required");
    if (!g_invocation.item_doc)
        return fail(VTNH_ERR_BAD_ARGS, "item_set: no SelectedItem (C#: NullReferenceException)");
    size_t nlen, vlen = 0;
    int rc = check_key_length(name, &nlen);
    if (rc == 0 && value) rc = check_value_length(value, &vlen);
    if (rc != 0) return rc;

    yyjson_mut_doc *doc = g_invocation.item_doc;
    yyjson_mut_val *root = yyjson_mut_doc_get_root(doc);
    // The new member is made before anything is removed, so that a failure
    // leaves the item exactly as it was.
    yyjson_mut_val *k = yyjson_mut_strncpy(doc, name, nlen);
    yyjson_mut_val *v = value ? yyjson_mut_strncpy(doc, value, vlen) : yyjson_mut_null(doc);
    if (!k || !v) return oom();

    yyjson_mut_obj_iter it;
    yyjson_mut_obj_iter_init(root, &it);
    yyjson_mut_val *key;
    while ((key = yyjson_mut_obj_iter_next(&it)))
        if (name_matches(unsafe_yyjson_get_str(key), unsafe_yyjson_get_len(key), name, nlen))
            yyjson_mut_obj_iter_remove(&it);
    yyjson_mut_obj_add(root, k, v);
    return 0;
}

const char *selected_item_json() {
    if (!g_invocation.item_doc) return nullptr;
    return cache_text(g_invocation.item_json_cache, write_mut_doc(g_invocation.item_doc));
}

}  // namespace vtnh_impl
