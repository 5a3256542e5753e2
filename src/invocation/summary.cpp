// The summary document of the latest run.
#include <cstring>

#include "../base/json.hpp"
#include "invocation.hpp"

namespace vtnh {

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
        ReadDoc read;
        read.p = yyjson_read(text, strlen(text), YYJSON_READ_NOFLAG);
        if (read.p)
            if (yyjson_mut_val *copy = yyjson_val_mut_copy(doc, read.root())) return copy;
    }
    return yyjson_mut_null(doc);
}

void add_member(yyjson_mut_doc *doc, yyjson_mut_val *obj, const char *name, yyjson_mut_val *val) {
    yyjson_mut_obj_add(obj, yyjson_mut_str(doc, name), val);
}

yyjson_mut_val *string_list(yyjson_mut_doc *doc, const TextList &list) {
    yyjson_mut_val *arr = yyjson_mut_arr(doc);
    if (arr)
        for (int i = 0; i < list.count; i++) yyjson_mut_arr_append(arr, mstr(doc, list.items[i]));
    return arr;
}

}  // namespace

}  // namespace vtnh

using namespace vtnh;

extern "C" {

VTNH_API const char *vtnh_result_json(void) {
    if (!G.invoked) return nullptr;
    MutDoc owner(new_object_doc());
    yyjson_mut_doc *doc = owner.p;
    if (!doc) return nullptr;
    yyjson_mut_val *root = owner.root();

    add_member(doc, root, "handler", mstr(doc, G.invocation_name));
    add_member(doc, root, "code", yyjson_mut_sint(doc, G.result_code));
    add_member(doc, root, "status", yyjson_mut_str(doc, vtnh_strerror(G.result_code)));
    add_member(doc, root, "has_result", yyjson_mut_bool(doc, G.result_touched != 0));
    add_member(doc, root, "ok", yyjson_mut_bool(doc, G.intent_ok != 0));
    add_member(doc, root, "message_key", mstr(doc, G.message_key));
    add_member(doc, root, "message", mstr(doc, G.message_text));
    add_member(doc, root, "dismiss", yyjson_mut_bool(doc, G.intent_dismiss != 0));
    add_member(doc, root, "go_back", yyjson_mut_bool(doc, G.intent_go_back != 0));
    add_member(doc, root, "reload", yyjson_mut_bool(doc, G.intent_reload != 0));
    add_member(doc, root, "close", yyjson_mut_bool(doc, G.intent_close != 0));
    add_member(doc, root, "new_page", mjson(doc, G.new_page_json));
    add_member(doc, root, "item", mjson(doc, G.item_json));

    yyjson_mut_val *settings = yyjson_mut_arr(doc);
    if (settings)
        for (int i = 0; i < G.setting_jsons.count; i++)
            yyjson_mut_arr_append(settings, mjson(doc, G.setting_jsons.items[i]));
    add_member(doc, root, "settings", settings);

    yyjson_mut_val *log = yyjson_mut_arr(doc);
    if (log)
        for (int i = 0; i < G.log_lines.count; i++) {
            yyjson_mut_val *line = yyjson_mut_obj(doc);
            if (!line) continue;
            add_member(doc, line, "key", mstr(doc, G.log_lines.items[i].key));
            add_member(doc, line, "text", mstr(doc, G.log_lines.items[i].text));
            yyjson_mut_arr_append(log, line);
        }
    add_member(doc, root, "log", log);

    add_member(doc, root, "alerts", string_list(doc, G.alert_texts));

    MallocPtr<char> map_text(map_json());
    add_member(doc, root, "runtime_settings", mjson(doc, map_text.get()));

    yyjson_mut_val *changed = yyjson_mut_arr(doc);
    if (changed)
        for (int i = 0; i < G.out.count; i++)
            if (out_changed_at(G.out.entries[i].key, i) == 1)
                yyjson_mut_arr_append(changed, mstr(doc, G.out.entries[i].key));
    add_member(doc, root, "changed", changed);

    yyjson_mut_val *removed = yyjson_mut_arr(doc);
    if (removed)
        for (int i = 0; i < G.snapshot.count; i++)
            if (kv_find_hint(&G.out, G.snapshot.entries[i].key, i) < 0)
                yyjson_mut_arr_append(removed, mstr(doc, G.snapshot.entries[i].key));
    add_member(doc, root, "removed", removed);

    add_member(doc, root, "error", mstr(doc, run_error()));

    char *text = write_mut_doc(doc);
    replace_text(G.result_json_cache, text);
    return text;
}

}  // extern "C"
