// SPDX-License-Identifier: MIT
// The built-in handlers that every initialisation registers.
#include <cstring>

#include "../base/json.hpp"
#include "builtin.hpp"

namespace vtnh_impl {

namespace {

constexpr const char kUnableKey[] = "VANTAROX_Code_UnableToSaveTest";
constexpr const char kUnableText[] = "Unable to save, please test the connection first.";

// 0 when the invocation has a selected item that can be written as JSON,
// else the handler's failure: -2 with its "no SelectedItem" message, or -6
// when the check itself runs out of memory. The test writes nothing, so that
// the text a host got from vtnh_out_item_json stays valid.
int check_selected_item(const char *no_item) {
    // Without an item document the writability test is skipped, and the handler fails with the
    // same no_item message as for an item that cannot be written.
    Writable w = g_invocation.item_doc ? mut_doc_writable(g_invocation.item_doc) : Writable::no;
    if (w == Writable::no_memory) return oom();
    return w == Writable::yes ? 0 : fail(VTNH_ERR_BAD_ARGS, "%s", no_item);
}

// Null and the empty string both count as absent, so an ID stored as "" is treated like a missing
// one.
bool present(const char *v) { return v && *v; }

// Sets "Key" and then "DisplayName" of the selected item to text.
int set_key_and_display(const char *text) {
    // DisplayName is not attempted when setting Key fails; the first failing status becomes the
    // handler's.
    int rc = item_set("Key", text);
    if (rc != 0) return rc;
    return item_set("DisplayName", text);
}

int version_text(const char *, void *) {
    const char *version = context_value("AppVersion");
    const char *platform = context_value("Platform");
    if (!version)
        return fail(VTNH_ERR_NO_CALLBACK, "StringReplacement_Version: context AppVersion not set");
    // The item is checked before the text is built, so a run without one fails before anything is
    // allocated or written.
    if (int rc = check_selected_item(
            "StringReplacement_Version: no SelectedItem (C#: NullReferenceException)"))
        return rc;
    // The match is exact and case-sensitive; a missing Platform counts as not UWP and gets the "v"
    // prefix.
    bool uwp = platform && strcmp(platform, "UWP") == 0;
    size_t len = strlen(version);
    // Two spare bytes hold the optional "v" and the terminator: "1.2" needs 5 bytes as "v1.2",
    // while on UWP it uses only 4 of them.
    MallocPtr<char> text(static_cast<char *>(malloc(len + 2)));
    if (!text) return oom();
    char *p = text.get();
    if (!uwp) *p++ = 'v';
    // Copying len + 1 bytes brings the terminator along, whether or not p has moved past a prefix.
    memcpy(p, version, len + 1);
    return set_key_and_display(text.get());
}

int total_users_text(const char *, void *) {
    const char *users = context_value("TotalUsers");
    if (!users)
        return fail(VTNH_ERR_NO_CALLBACK,
                    "StringReplacement_TotalUsers: context TotalUsers not set");
    if (int rc = check_selected_item("StringReplacement_TotalUsers: no SelectedItem")) return rc;
    return set_key_and_display(users);
}

int reset_app_settings(const char *, void *) {
    clear_settings();
    result_set_intent(Intent::ok, 1);
    result_set_intent("reload", 1);
    return result_set_message("WM_ResetAppTitle", "Reset App");
}

int save_new_server(const char *, void *) {
    // A missing ID raises an alert as well as failing; the RuntimeType check below it only fails.
    if (!present(setting_value("ID"))) {
        show_alert(kUnableKey, kUnableText);
        return fail(VTNH_ERR_HANDLER_FAILED,
                    "SaveNewServer: no ID (the connection was never tested)");
    }
    // An accepted validation stores RuntimeType before it deals with ID, so an ID without a
    // RuntimeType did not come from a completed validation.
    if (!present(setting_value("RuntimeType")))
        return fail(VTNH_ERR_BAD_ARGS, "SaveNewServer: ID present but no RuntimeType (SPEC D3)");
    int rc = result_set_intent(Intent::ok, 1);
    if (rc != 0) return rc;
    rc = result_set_literal_message("VANTAROX_Code_SaveCompleted", "Save completed.");
    if (rc != 0) return rc;
    rc = result_set_intent(Intent::dismiss, 1);
    if (rc != 0) return rc;
    // Already compact: stored as vtnh_result_set_item would store it.
    return result_set_compact_item(
        "{\"Type\":\"NativeHandler\",\"DefaultValue\":\"NetworkPageReload\"}");
}

int cancel_new_server(const char *, void *) { return result_set_intent("go_back", 1); }

int new_server(const char *, void *) {
    const char *page = context_value("NewServerTemplate");
    if (!page)
        return fail(VTNH_ERR_NO_CALLBACK,
                    "NewServer: context NewServerTemplate (newserver.json text) not set");
    return result_set_new_page(page);
}

// With an ID present this succeeds without recording an intent or message; without one it raises
// the same alert as SaveNewServer.
int enter_edit_mode(const char *, void *) {
    if (present(setting_value("ID"))) return 0;
    show_alert(kUnableKey, kUnableText);
    return fail(VTNH_ERR_HANDLER_FAILED, "EnterEditMode: no ID");
}

// The last two rows point to functions defined in validation.cpp; the others are local to this
// unit.
constexpr BuiltinRow kBuiltins[] = {
    {"StringReplacement_Version", version_text},
    {"StringReplacement_TotalUsers", total_users_text},
    {"ResetAppSettings", reset_app_settings},
    {"SaveNewServer", save_new_server},
    {"CancelNewServer", cancel_new_server},
    {"NewServer", new_server},
    {"EnterEditMode", enter_edit_mode},
    {"ValidateDebridServiceSettings", validate_debrid_settings},
    {"ValidateMediaServerSettings", validate_media_server_settings},
};

}  // namespace

// The table itself is local to this unit, so other units reach it through this pointer and the
// count, which follows from the array's size when rows are added. The extern declarations in
// builtin.hpp give both constants external linkage.
const BuiltinRow *const kBuiltinHandlers = kBuiltins;
const int kBuiltinHandlerCount = static_cast<int>(sizeof kBuiltins / sizeof kBuiltins[0]);

int clear_settings() {
    kv_clear(&g_invocation.settings);
    return 0;
}

}  // namespace vtnh_impl
