// SPDX-License-Identifier: MIT
// The result record: setters for a running handler, getters for the host.
#include <cstring>

#include "../base/json.hpp"
#include "invocation.hpp"

namespace vtnh_impl {

namespace {

// The intents' names as the refusal of an unknown one lists them.
constexpr char kIntentList[] = "ok dismiss go_back reload close";

constexpr bool lists_every_intent(const char *list) {
    for (int i = 0; i < kIntentCount; i++) {
        if (i > 0 && *list++ != ' ') return false;
        for (const char *n = kIntentNames[i]; *n; n++)
            if (*list++ != *n) return false;
    }
    return *list == '\0';
}
static_assert(lists_every_intent(kIntentList), "the refusal lists the intents in table order");

// The slot of the intent of that name, or NULL (also for NULL).
int *intent_slot(const char *name) {
    for (int i = 0; name && i < kIntentCount; i++)
        if (strcmp(name, kIntentNames[i]) == 0) return &g_result.intents[i];
    return nullptr;
}

// Reads a JSON object with the intake and stores its compact form in *dest.
int store_json_obj(const char *json, const char *name, char **dest) {
    ReadDoc doc;
    int rc = parse_json(json, name, &doc.p);
    if (rc != 0) return rc;
    if (!yyjson_is_obj(doc.root()))
        return fail(VTNH_ERR_INVALID_ARG, "%s: not a JSON object", name);
    // The reader takes them, but no JSON text holds them: stored, they would
    // be lost when the text is read back strictly.
    if (has_nonfinite_number(doc.p))
        return fail(VTNH_ERR_INVALID_ARG, "%s: NaN and Infinity are not JSON", name);
    // The root is the whole document, so writing the read document gives
    // the same compact text as writing a mutable copy of it.
    bool invalid_utf8 = false;
    char *text = write_doc(doc.p, &invalid_utf8);
    if (invalid_utf8) return fail(VTNH_ERR_INVALID_ARG, "%s: text is not valid UTF-8", name);
    if (!text) return oom();
    replace_text(*dest, text);
    g_result.result_touched = 1;
    return 0;
}

}  // namespace

int result_set_compact_item(const char *compact) {
    char *text = xstrdup(compact);
    if (!text) return oom();
    replace_text(g_result.item_json, text);
    g_result.result_touched = 1;
    return 0;
}

int result_set_literal_message(const char *key, const char *display) {
    MallocPtr<char> text(translate_text(key, display));
    if (!text) return oom();
    char *copy = xstrdup(key);
    if (!copy) return oom();
    replace_text(g_result.message_key, copy);
    replace_text(g_result.message_text, text.take());
    g_result.result_touched = 1;
    return 0;
}

int result_set_intent(Intent which, int on) {
    g_result.intent(which) = on != 0;
    g_result.result_touched = 1;
    return 0;
}

namespace {

// Whether the run's result lists answer for entry index of a list of count.
bool run_entry_exists(int count, int index) {
    return g_invocation.has_run() && in_range(index, count);
}

}  // namespace

int result_set_message(const char *key, const char *display) {
    if (!key && !display) {
        free_text(g_result.message_key);
        free_text(g_result.message_text);
        return 0;
    }
    KeyedText message;
    if (!message.copy(key, display)) return oom();
    char *text = message.translate();
    if (!text) return oom();
    replace_text(g_result.message_key, message.key.take());
    replace_text(g_result.message_text, text);
    g_result.result_touched = 1;
    return 0;
}

int result_set_intent(const char *name, int on) {
    int *slot = intent_slot(name);
    if (!slot)
        return fail(VTNH_ERR_INVALID_ARG, "unknown intent \"%s\" (%s)", name ? name : "(null)",
                    kIntentList);
    *slot = on != 0;
    g_result.result_touched = 1;
    return 0;
}

int result_set_new_page(const char *json) {
    return store_json_obj(json, "new_page", &g_result.new_page_json);
}

int result_set_item(const char *json) { return store_json_obj(json, "item", &g_result.item_json); }

int result_add_setting(const char *json) {
    if (g_result.setting_jsons.count >= kMaxSettings)
        return fail(VTNH_ERR_INVALID_ARG, "more than %d settings", kMaxSettings);
    char *text = nullptr;
    int rc = store_json_obj(json, "setting", &text);
    if (rc != 0) return rc;
    MallocPtr<char> owned(text);
    if (!g_result.setting_jsons.append(text)) return oom();
    owned.take();
    return 0;
}

int run_intent(Intent which) { return g_invocation.has_run() ? g_result.intent(which) : 0; }

int result_has_result() { return g_invocation.has_run() ? g_result.result_touched : 0; }

int result_intent(const char *name) {
    int *slot = intent_slot(name);
    if (!slot) return fail(VTNH_ERR_INVALID_ARG, "unknown intent \"%s\"", name ? name : "(null)");
    return g_invocation.has_run() ? *slot : 0;
}

const char *result_message() { return g_invocation.has_run() ? g_result.message_text : nullptr; }
const char *result_message_key() { return g_invocation.has_run() ? g_result.message_key : nullptr; }
const char *result_new_page() { return g_invocation.has_run() ? g_result.new_page_json : nullptr; }
const char *result_item() { return g_invocation.has_run() ? g_result.item_json : nullptr; }
int result_setting_count() { return g_invocation.has_run() ? g_result.setting_jsons.count : 0; }

const char *result_setting(int index) {
    return run_entry_exists(g_result.setting_jsons.count, index)
               ? g_result.setting_jsons.items[index]
               : nullptr;
}

int log_count() { return g_invocation.has_run() ? g_result.log_lines.count : 0; }

const char *log_key(int index) {
    return run_entry_exists(g_result.log_lines.count, index) ? g_result.log_lines.items[index].key
                                                             : nullptr;
}

const char *log_text(int index) {
    return run_entry_exists(g_result.log_lines.count, index) ? g_result.log_lines.items[index].text
                                                             : nullptr;
}

int alert_count() { return g_invocation.has_run() ? g_result.alert_texts.count : 0; }

const char *alert_at(int index) {
    return run_entry_exists(g_result.alert_texts.count, index) ? g_result.alert_texts.items[index]
                                                               : nullptr;
}

}  // namespace vtnh_impl
