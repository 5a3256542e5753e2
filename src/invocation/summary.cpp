// SPDX-License-Identifier: MIT
// The summary document of the latest run.
#include <cstring>

#include "../base/json.hpp"
#include "invocation.hpp"

namespace vtnh_impl {

namespace {

// Builds the summary document straight from the invocation's maps and the
// result record; a member or element that cannot be made or added marks the
// whole document as failed, so that a summary is whole or there is none.
// Every string in it is valid UTF-8 once made (a text is checked once, as
// it goes in; the member names are ASCII; stored JSON is read strictly), so
// the written text needs no second check.
struct Summary {
    yyjson_mut_doc *doc;
    bool failed = false;

    // A JSON string of text (referenced, not copied: the texts outlive the
    // write; each invalid UTF-8 sequence replaced), or null for NULL.
    yyjson_mut_val *str(const char *text) {
        return text ? mut_text(doc, text, strlen(text)) : yyjson_mut_null(doc);
    }

    // The key of the entry e as a JSON string: a key whose value lies in its
    // allocation, right after its NUL, is as long as the distance to it.
    yyjson_mut_val *key(const KvEntry &e) {
        size_t len =
            e.value_inline && e.value ? static_cast<size_t>(e.value - e.key) - 1 : strlen(e.key);
        return mut_text(doc, e.key, len);
    }

    // A stored JSON text, or null for NULL. Every stored text is the
    // writer's compact form of a document read from the host (an object,
    // valid UTF-8, no NaN or Infinity, numbers with their own digits), which
    // a strict read and a write give back byte for byte: it goes in as it
    // is (referenced; it outlives the write).
    yyjson_mut_val *json(const char *text) {
        return text ? yyjson_mut_rawn(doc, text, strlen(text)) : yyjson_mut_null(doc);
    }

    void add(yyjson_mut_val *obj, yyjson_mut_val *key, yyjson_mut_val *val) {
        if (!obj || !key || !val || !yyjson_mut_obj_add(obj, key, val)) failed = true;
    }

    // A member with a literal name.
    template <size_t N>
    void add(yyjson_mut_val *obj, const char (&name)[N], yyjson_mut_val *val) {
        add(obj, yyjson_mut_strn(doc, name, N - 1), val);
    }

    void append(yyjson_mut_val *arr, yyjson_mut_val *val) {
        if (!arr || !val || !yyjson_mut_arr_append(arr, val)) failed = true;
    }

    yyjson_mut_val *string_list(const TextList &list) {
        yyjson_mut_val *arr = yyjson_mut_arr(doc);
        for (int i = 0; arr && i < list.count; i++) append(arr, str(list.items[i]));
        return arr;
    }

    // The settings map as vtnh_out_json writes it: one member per entry, in
    // map order, a key without a value as null.
    yyjson_mut_val *map_object(const StrMap &map) {
        yyjson_mut_val *obj = yyjson_mut_obj(doc);
        for (int i = 0; obj && i < map.count; i++)
            add(obj, key(map.entries[i]), str(map.entries[i].value));
        return obj;
    }
};

// At least as many values as the summary of the latest run holds besides
// those its stored JSON texts bring in, so that the document takes the
// memory for them at once (a document takes more as it needs them).
size_t summary_values() {
    size_t n = 2 * 20 + 1;                                      // the members and the root
    n += 3 * static_cast<size_t>(g_result.log_lines.count);     // an object with two members
    n += static_cast<size_t>(g_result.alert_texts.count);       // a string each
    n += static_cast<size_t>(g_result.setting_jsons.count);     // a value each
    n += 3 * static_cast<size_t>(g_invocation.settings.count);  // a member, and its key changed
    n += static_cast<size_t>(g_invocation.snapshot.count);      // a removed key
    return n;
}

// The intents' names as members, their lengths known.
constexpr size_t name_length(const char *name) {
    size_t n = 0;
    while (name[n]) n++;
    return n;
}
struct IntentLengths {
    size_t of[kIntentCount];
    constexpr IntentLengths() : of() {
        for (int i = 0; i < kIntentCount; i++) of[i] = name_length(kIntentNames[i]);
    }
};
constexpr IntentLengths kIntentLengths;

yyjson_mut_val *intent_name(yyjson_mut_doc *doc, int i) {
    return yyjson_mut_strn(doc, kIntentNames[i], kIntentLengths.of[i]);
}

// The summary of the latest run, or NULL for lack of memory.
char *build_summary(yyjson_mut_doc *doc) {
    Summary s{doc};
    yyjson_mut_val *root = yyjson_mut_doc_get_root(doc);

    s.add(root, "handler", s.str(g_invocation.invocation_name));
    s.add(root, "code", yyjson_mut_sint(doc, g_result.result_code));
    s.add(root, "status", yyjson_mut_str(doc, status_name(g_result.result_code)));
    s.add(root, "has_result", yyjson_mut_bool(doc, g_result.result_touched != 0));
    s.add(root, intent_name(doc, 0), yyjson_mut_bool(doc, g_result.intents[0] != 0));
    s.add(root, "message_key", s.str(g_result.message_key));
    s.add(root, "message", s.str(g_result.message_text));
    for (int i = 1; i < kIntentCount; i++)
        s.add(root, intent_name(doc, i), yyjson_mut_bool(doc, g_result.intents[i] != 0));
    s.add(root, "new_page", s.json(g_result.new_page_json));
    s.add(root, "item", s.json(g_result.item_json));

    yyjson_mut_val *settings = yyjson_mut_arr(doc);
    for (int i = 0; settings && i < g_result.setting_jsons.count; i++)
        s.append(settings, s.json(g_result.setting_jsons.items[i]));
    s.add(root, "settings", settings);

    yyjson_mut_val *log = yyjson_mut_arr(doc);
    for (int i = 0; log && i < g_result.log_lines.count; i++) {
        yyjson_mut_val *line = yyjson_mut_obj(doc);
        s.add(line, "key", s.str(g_result.log_lines.items[i].key));
        s.add(line, "text", s.str(g_result.log_lines.items[i].text));
        s.append(log, line);
    }
    s.add(root, "log", log);

    s.add(root, "alerts", s.string_list(g_result.alert_texts));
    yyjson_mut_val *runtime = s.map_object(g_invocation.settings);
    s.add(root, "runtime_settings", runtime);

    // A changed key is the same string as its member in runtime_settings,
    // made and checked there once (the members are in map order).
    yyjson_mut_val *changed = yyjson_mut_arr(doc);
    if (changed && !s.failed) {
        yyjson_mut_obj_iter it;
        yyjson_mut_obj_iter_init(runtime, &it);
        bool same_keys = settings_keys_as_snapshot();
        for (int i = 0; i < g_invocation.settings.count; i++) {
            yyjson_mut_val *key = yyjson_mut_obj_iter_next(&it);
            if (same_keys ? setting_value_changed(i, i) : setting_entry_changed(i))
                s.append(changed, yyjson_mut_strn(doc, unsafe_yyjson_get_str(key),
                                                  unsafe_yyjson_get_len(key)));
        }
    }
    s.add(root, "changed", changed);

    yyjson_mut_val *removed = yyjson_mut_arr(doc);
    for (int i = 0; removed && !settings_keys_as_snapshot() && i < g_invocation.snapshot.count; i++)
        if (snapshot_key_removed(i)) s.append(removed, s.str(g_invocation.snapshot.entries[i].key));
    s.add(root, "removed", removed);

    s.add(root, "error", s.str(run_error()));

    if (s.failed) return nullptr;
    // Every string is valid UTF-8 by now: only lack of memory fails the write.
    return write_valid_mut_doc(doc);
}

}  // namespace

const char *summary_json() {
    if (!g_invocation.has_run()) return nullptr;
    MutDoc owner(new_object_doc(summary_values()));
    // Without a document nothing is built: the previous text stays valid.
    if (!owner.p) {
        oom();
        return nullptr;
    }
    const char *text = cache_text(g_result.result_json_cache, build_summary(owner.p));
    if (!text) oom();
    return text;
}

}  // namespace vtnh_impl
