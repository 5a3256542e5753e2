// The summary document of the latest run.
#include "../internal.hpp"

namespace {

// A JSON string of text (referenced, not copied: the texts outlive the
// write), or null for NULL.
yyjson_mut_val *mstr(yyjson_mut_doc *doc, const char *text) {
    return text ? yyjson_mut_str(doc, text) : yyjson_mut_null(doc);
}

// A stored JSON text read back strictly and copied in; null when it is NULL,
// does not read or cannot be copied.
yyjson_mut_val *mjson(yyjson_mut_doc *doc, const char *text) {
    if (text) {
        yyjson_doc *read = yyjson_read(text, strlen(text), YYJSON_READ_NOFLAG);
        if (read) {
            yyjson_mut_val *copy = yyjson_val_mut_copy(doc, yyjson_doc_get_root(read));
            yyjson_doc_free(read);
            if (copy) return copy;
        }
    }
    return yyjson_mut_null(doc);
}

void add(yyjson_mut_doc *doc, yyjson_mut_val *obj, const char *name, yyjson_mut_val *val) {
    yyjson_mut_obj_add(obj, yyjson_mut_str(doc, name), val);
}

yyjson_mut_val *string_list(yyjson_mut_doc *doc, char *const *list, int count) {
    yyjson_mut_val *arr = yyjson_mut_arr(doc);
    if (arr)
        for (int i = 0; i < count; i++) yyjson_mut_arr_append(arr, mstr(doc, list[i]));
    return arr;
}

}  // namespace

extern "C" {

VTNH_API const char *vtnh_result_json(void) {
    if (!G.invoked) return nullptr;
    yyjson_mut_doc *doc = new_object_doc();
    if (!doc) return nullptr;
    yyjson_mut_val *root = yyjson_mut_doc_get_root(doc);

    add(doc, root, "handler", mstr(doc, G.invocation_name));
    add(doc, root, "code", yyjson_mut_sint(doc, G.result_code));
    add(doc, root, "status", yyjson_mut_str(doc, vtnh_strerror(G.result_code)));
    add(doc, root, "has_result", yyjson_mut_bool(doc, G.result_touched != 0));
    add(doc, root, "ok", yyjson_mut_bool(doc, G.intent_ok != 0));
    add(doc, root, "message_key", mstr(doc, G.message_key));
    add(doc, root, "message", mstr(doc, G.message_text));
    add(doc, root, "dismiss", yyjson_mut_bool(doc, G.intent_dismiss != 0));
    add(doc, root, "go_back", yyjson_mut_bool(doc, G.intent_go_back != 0));
    add(doc, root, "reload", yyjson_mut_bool(doc, G.intent_reload != 0));
    add(doc, root, "close", yyjson_mut_bool(doc, G.intent_close != 0));
    add(doc, root, "new_page", mjson(doc, G.new_page_json));
    add(doc, root, "item", mjson(doc, G.item_json));

    yyjson_mut_val *settings = yyjson_mut_arr(doc);
    if (settings)
        for (int i = 0; i < G.setting_count; i++)
            yyjson_mut_arr_append(settings, mjson(doc, G.setting_jsons[i]));
    add(doc, root, "settings", settings);

    yyjson_mut_val *log = yyjson_mut_arr(doc);
    if (log)
        for (int i = 0; i < G.log_count; i++) {
            yyjson_mut_val *line = yyjson_mut_obj(doc);
            if (!line) continue;
            add(doc, line, "key", mstr(doc, G.log_keys[i]));
            add(doc, line, "text", mstr(doc, G.log_texts[i]));
            yyjson_mut_arr_append(log, line);
        }
    add(doc, root, "log", log);

    add(doc, root, "alerts", string_list(doc, G.alert_texts, G.alert_count));

    char *map_text = map_json();
    add(doc, root, "runtime_settings", mjson(doc, map_text));
    free(map_text);

    yyjson_mut_val *changed = yyjson_mut_arr(doc);
    if (changed)
        for (int i = 0; i < G.out.count; i++)
            if (out_changed_at(G.out.entries[i].key, i) == 1)
                yyjson_mut_arr_append(changed, mstr(doc, G.out.entries[i].key));
    add(doc, root, "changed", changed);

    yyjson_mut_val *removed = yyjson_mut_arr(doc);
    if (removed)
        for (int i = 0; i < G.snapshot.count; i++)
            if (kv_find_hint(&G.out, G.snapshot.entries[i].key, i) < 0)
                yyjson_mut_arr_append(removed, mstr(doc, G.snapshot.entries[i].key));
    add(doc, root, "removed", removed);

    char *text = write_mut_doc(doc);
    yyjson_mut_doc_free(doc);
    free(G.result_json_cache);
    G.result_json_cache = text;
    return text;
}

}  // extern "C"
