// SPDX-License-Identifier: MIT
// The summary document of the latest run.
#include <cstring>

#include "../base/json.hpp"
#include "invocation.hpp"

namespace vtnh {

namespace {

// Builds the summary document; a member or element that cannot be made or
// added marks the whole document as failed, so that a summary is whole or
// there is none.
struct Summary {
    yyjson_mut_doc *doc;
    bool failed = false;

    // A JSON string of text (referenced, not copied: the texts outlive the
    // write; each invalid UTF-8 sequence replaced), or null for NULL.
    yyjson_mut_val *str(const char *text) {
        return text ? mut_text(doc, text, strlen(text)) : yyjson_mut_null(doc);
    }

    // A stored JSON text read back strictly and copied in, every number with
    // its own digits; null when it is NULL or does not read as strict JSON.
    // Lack of memory fails.
    yyjson_mut_val *json(const char *text) {
        if (!text) return yyjson_mut_null(doc);
        yyjson_read_err err;
        memset(&err, 0, sizeof err);
        ReadDoc read(yyjson_read_opts(const_cast<char *>(text), strlen(text),
                                      YYJSON_READ_NUMBER_AS_RAW, nullptr, &err));
        if (!read.p)
            return err.code == YYJSON_READ_ERROR_MEMORY_ALLOCATION ? nullptr : yyjson_mut_null(doc);
        return yyjson_val_mut_copy(doc, read.root());
    }

    void add(yyjson_mut_val *obj, const char *name, yyjson_mut_val *val) {
        if (!obj || !val || !yyjson_mut_obj_add(obj, yyjson_mut_str(doc, name), val)) failed = true;
    }

    void append(yyjson_mut_val *arr, yyjson_mut_val *val) {
        if (!arr || !val || !yyjson_mut_arr_append(arr, val)) failed = true;
    }

    yyjson_mut_val *string_list(const TextList &list) {
        yyjson_mut_val *arr = yyjson_mut_arr(doc);
        for (int i = 0; arr && i < list.count; i++) append(arr, str(list.items[i]));
        return arr;
    }
};

// The summary of the latest run, or NULL for lack of memory.
char *build_summary(yyjson_mut_doc *doc) {
    Summary s{doc};
    yyjson_mut_val *root = yyjson_mut_doc_get_root(doc);

    s.add(root, "handler", s.str(g_invocation.invocation_name));
    s.add(root, "code", yyjson_mut_sint(doc, g_result.result_code));
    s.add(root, "status", yyjson_mut_str(doc, vtnh_strerror(g_result.result_code)));
    s.add(root, "has_result", yyjson_mut_bool(doc, g_result.result_touched != 0));
    s.add(root, "ok", yyjson_mut_bool(doc, g_result.intent_ok != 0));
    s.add(root, "message_key", s.str(g_result.message_key));
    s.add(root, "message", s.str(g_result.message_text));
    s.add(root, "dismiss", yyjson_mut_bool(doc, g_result.intent_dismiss != 0));
    s.add(root, "go_back", yyjson_mut_bool(doc, g_result.intent_go_back != 0));
    s.add(root, "reload", yyjson_mut_bool(doc, g_result.intent_reload != 0));
    s.add(root, "close", yyjson_mut_bool(doc, g_result.intent_close != 0));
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

    // The settings map is written as vtnh_out_json writes it; only lack of
    // memory keeps it from being written.
    MallocPtr<char> map_text(map_json(true));
    s.add(root, "runtime_settings", map_text ? s.json(map_text.get()) : nullptr);

    yyjson_mut_val *changed = yyjson_mut_arr(doc);
    for (int i = 0; changed && i < g_invocation.out.count; i++)
        if (out_changed_at(g_invocation.out.entries[i].key, i) == 1)
            s.append(changed, s.str(g_invocation.out.entries[i].key));
    s.add(root, "changed", changed);

    yyjson_mut_val *removed = yyjson_mut_arr(doc);
    for (int i = 0; removed && i < g_invocation.snapshot.count; i++)
        if (snapshot_key_removed(i)) s.append(removed, s.str(g_invocation.snapshot.entries[i].key));
    s.add(root, "removed", removed);

    s.add(root, "error", s.str(run_error()));

    if (s.failed) return nullptr;
    // Every string is valid UTF-8 by now: only lack of memory fails the write.
    return write_mut_doc(doc);
}

}  // namespace

}  // namespace vtnh

using namespace vtnh;

extern "C" {

VTNH_API const char *vtnh_result_json(void) {
    VTNH_THREAD_GUARD(nullptr);
    if (!g_invocation.has_run()) return nullptr;
    MutDoc owner(new_object_doc());
    // Without a document nothing is built: the previous text stays valid.
    if (!owner.p) {
        oom();
        return nullptr;
    }
    const char *text = cache_text(g_result.result_json_cache, build_summary(owner.p));
    if (!text) oom();
    return text;
}

}  // extern "C"
