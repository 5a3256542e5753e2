// SPDX-License-Identifier: MIT
// Prints the summary document of many runs, one per line: every built-in
// on its success and failure paths, and test handlers that fill every
// member of the summary in every way they can be filled. check_summary.py
// validates each line against docs/summary.schema.json.
//
// Exits 1 when a summary that must be written is NULL.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "vtnh.h"

namespace {

int failures = 0;

// The host's callbacks, answering from this record.
struct Host {
    std::string validation_answer;  // empty: answer nothing (-1)
    int uuid_counter = 0;
} host;

void install_callbacks() {
    vtnh_set_alert_cb([](const char *, void *) {}, nullptr);
    vtnh_set_indicator_cb([](int, void *) {}, nullptr);
    vtnh_set_translate_cb(
        [](const char *key, const char *, void *) -> const char * {
            if (std::strcmp(key, "Success") == 0) return "Accepted \xe2\x9c\x93";
            if (std::strcmp(key, "WM_ResetAppTitle") == 0)
                return "Zur\xc3\xbc"
                       "ckgesetzt";
            return nullptr;
        },
        nullptr);
    vtnh_set_uuid_cb(
        [](char *buf, size_t cap, void *) {
            std::snprintf(buf, cap, "00000000-0000-4000-8000-%012d", ++host.uuid_counter);
            return 0;
        },
        nullptr);
    vtnh_set_validation_cb(
        [](const char *, const char *, char *buf, int cap, void *) {
            const std::string &a = host.validation_answer;
            if (a.empty()) return -1;
            if (a.size() > static_cast<size_t>(cap)) return static_cast<int>(a.size());
            std::memcpy(buf, a.data(), a.size());
            return 0;
        },
        nullptr);
}

struct Run {
    std::string handler;
    std::vector<std::pair<std::string, const char *>> args;
    std::string args_json;  // merged when not empty
    std::string item;       // installed when not empty
};

void print_summary(const char *what) {
    const char *summary = vtnh_result_json();
    if (!summary) {
        std::fprintf(stderr, "summary_runs: %s: no summary\n", what);
        failures++;
        return;
    }
    std::printf("%s\n", summary);
}

void run(const Run &r) {
    if (vtnh_invoke_begin(r.handler.c_str()) != 0) {
        std::fprintf(stderr, "summary_runs: %s: invoke_begin: %s\n", r.handler.c_str(),
                     vtnh_last_error());
        failures++;
        return;
    }
    for (const auto &[k, v] : r.args) vtnh_arg_set(k.c_str(), v);
    if (!r.args_json.empty()) vtnh_arg_set_json(r.args_json.c_str());
    if (!r.item.empty()) vtnh_arg_set_item(r.item.c_str());
    vtnh_invoke();
    print_summary(r.handler.c_str());
}

// A test handler whose body is a std::function.
std::function<int()> body;
int call_body(const char *, void *) { return body(); }

void run_body(const char *name, std::function<int()> b, const Run &r) {
    body = std::move(b);
    vtnh_register(name, call_body, nullptr);
    run(r);
}

constexpr const char *kId = "5b1e2c8a-3f4d-4e6b-9a7c-0d2e4f6a8b1c";
const std::string kVersionItem =
    "{\"Type\":\"NativeHandler\",\"DefaultValue\":\"StringReplacement_Version\","
    "\"key\":\"old\",\"DisplayName\":\"Version\"}";

void builtin_runs() {
    const char *media =
        "{\"RuntimeType\":\"MEDIASERVERSETTINGS\",\"URL\":\"http://m.example:8096\"}";

    // Before the context is set: the failures that need it.
    run({"StringReplacement_Version", {}, "", kVersionItem});
    run({"StringReplacement_TotalUsers", {}, "", "{}"});
    run({"NewServer", {}, "", ""});

    vtnh_set_context("AppVersion", "2.4.1");
    vtnh_set_context("TotalUsers", "1204");
    vtnh_set_context("NewServerTemplate",
                     "{\"Title\":\"New\",\"Items\":[1.50,{\"Type\":\"NativeHandler\"}],}");
    vtnh_set_context("UserID", "anna");
    run({"StringReplacement_Version", {}, "", kVersionItem});
    run({"StringReplacement_Version", {}, "", ""});
    vtnh_set_context("Platform", "UWP");
    run({"StringReplacement_Version", {}, "", kVersionItem});
    run({"StringReplacement_TotalUsers", {}, "", "{\"Key\":1}"});
    run({"StringReplacement_TotalUsers", {}, "", ""});
    run({"ResetAppSettings", {{"Theme", "Dark"}, {"Empty", nullptr}}, "", ""});
    run({"ResetAppSettings", {}, "", ""});
    run({"SaveNewServer", {{"ID", kId}, {"RuntimeType", "MEDIASERVERSETTINGS"}}, "", ""});
    run({"SaveNewServer", {{"RuntimeType", "MEDIASERVERSETTINGS"}}, "", ""});
    run({"SaveNewServer", {{"ID", kId}, {"RuntimeType", ""}}, "", ""});
    run({"CancelNewServer", {}, "", ""});
    run({"NewServer", {}, "", ""});
    vtnh_set_context("NewServerTemplate", "[1]");
    run({"NewServer", {}, "", ""});
    vtnh_set_context("NewServerTemplate", "{\"n\":NaN}");  // stored, but null in the summary
    run({"NewServer", {}, "", ""});
    run({"EnterEditMode", {{"ID", kId}}, "", ""});
    run({"EnterEditMode", {{"ID", ""}}, "", ""});

    const char *answers[] = {
        "{\"IsOK\":true,\"RuntimeSettings\":{\"ServerName\":\"Living room\",\"Port\":8096,"
        "\"Secure\":true,\"Token\":null,\"ID\":\"from-the-service\"}}",
        "{\"isok\":\"TRUE\",\"runtimesettings\":null}",
        "{\"IsOK\":1,\"RuntimeSettings\":\"not an object\"}",
        "{\"IsOK\":1,\"RuntimeSettings\":{\"Nested\":{\"a\":1}}}",
        "{\"IsOK\":false,\"Message\":{\"Key\":\"VANTAROX_Code_ServerUnreachable\","
        "\"DisplayName\":\"No server answered.\"}}",
        "{\"IsOK\":1.0,\"Message\":{\"Key\":\"OnlyKey\"}}",
        "{\"IsOK\":\"yes\",\"Message\":{}}",
        "{\"IsOK\":false,\"Message\":\"a string\"}",
        "[true]",
        "{\"IsOK\":true,} // not strict JSON",
        "",
    };
    for (const char *answer : answers) {
        host.validation_answer = answer;
        run({"ValidateMediaServerSettings", {}, media, ""});
        run({"ValidateDebridServiceSettings", {{"ID", kId}, {"APIKey", "k-1"}}, "", ""});
    }
    // An answer larger than the first buffer: the callback is asked again.
    host.validation_answer =
        "{\"IsOK\":true,\"RuntimeSettings\":{\"Big\":\"" + std::string(70000, 'x') + "\"}}";
    run({"ValidateDebridServiceSettings", {}, "", ""});
    host.validation_answer = "{\"IsOK\":true}";
    vtnh_set_uuid_cb(nullptr, nullptr);
    run({"ValidateMediaServerSettings", {}, media, ""});
    vtnh_set_validation_cb(nullptr, nullptr);
    run({"ValidateMediaServerSettings", {}, media, ""});
}

void test_handler_runs() {
    install_callbacks();
    // Every member filled: message, all intents, new page, replacement
    // item, settings (one that does not read back strictly), log, alerts
    // through a built-in-like service, settings changed, added, removed.
    run_body("Everything",
             [] {
                 vtnh_result_set_ok(1);
                 vtnh_result_set_message("WM_ResetAppTitle", "Reset");
                 for (const char *i : {"dismiss", "go_back", "reload", "close"})
                     vtnh_result_set_intent(i, 1);
                 vtnh_result_set_new_page("{\"Page\":{\"Items\":[1,2.50,\"\xc3\xa9\"]}}");
                 vtnh_result_set_item("{\"Type\":\"NativeHandler\",\"DefaultValue\":\"X\"}");
                 vtnh_result_add_setting("{\"a\":1}");
                 vtnh_result_add_setting("{\"b\":Infinity}");
                 vtnh_result_add_setting("{}");
                 vtnh_log_add("Key1", nullptr);
                 vtnh_log_add(nullptr, "Only display \"quoted\"");
                 vtnh_set("Changed", "new");
                 vtnh_set("Added", nullptr);
                 vtnh_set("Same", "same");
                 vtnh_item_set("Title", vtnh_item_get("title"));
                 return 0;
             },
             {"Everything",
              {{"Changed", "old"}, {"Same", "same"}, {"Gone", nullptr}},
              "",
              "{\"title\":\"T\"}"});
    // The same invocation run again: the first run's settings are the
    // second run's arguments.
    vtnh_invoke();
    print_summary("Everything, second run");

    run_body("LogOnly", [] { return vtnh_log_add("k", "line"); }, {"LogOnly", {}, "", ""});
    run_body("ClearedMessage",
             [] {
                 vtnh_result_set_message(nullptr, nullptr);
                 return 0;
             },
             {"ClearedMessage", {}, "", ""});
    run_body("FalseOk", [] { return vtnh_result_set_ok(0); }, {"FalseOk", {}, "", ""});
    run_body("NotACode", [] { return 7; }, {"NotACode", {}, "", ""});
    for (int code = 0; code >= -6; code--)
        run_body("Returns", [code] { return code; }, {"Returns", {}, "", ""});
    run_body("Services",
             [] {
                 vtnh_commit_connection("SMBSETTINGS", "smb://nas/share");
                 vtnh_mint_id();
                 vtnh_indicator(1);
                 vtnh_indicator(0);
                 vtnh_set("", "empty key");
                 return vtnh_set(nullptr, "x");
             },
             {"Services", {}, "{\"n\":1e3,\"t\":true,\"f\":false,\"z\":null}", ""});
    // Failing with the handler's own message, also after deciding and with
    // a message that must be escaped; and without a message.
    run_body("OwnFailure",
             [] {
                 vtnh_result_set_message("K", "Decided");
                 vtnh_handler_fail("no server answered at \"nas\" \xe2\x9c\x97");
                 return 0;
             },
             {"OwnFailure", {}, "", ""});
    run_body("OwnFailure", [] { return vtnh_handler_fail(nullptr); }, {"OwnFailure", {}, "", ""});
    // A setting that is not valid UTF-8: runtime_settings is null.
    run_body("BadValue", [] { return vtnh_set("Raw", "a\xff"); }, {"BadValue", {}, "", ""});
    // Deferred runs: cancelled (-9), and resumed.
    static vtnh_token token;
    for (bool cancel : {true, false}) {
        body = [] {
            vtnh_set("Asked", "1");
            return vtnh_defer(&token);
        };
        vtnh_register("Later", call_body, nullptr);
        vtnh_invoke_begin("Later");
        if (vtnh_invoke() != VTNH_PENDING) {
            std::fprintf(stderr, "summary_runs: Later: not pending\n");
            failures++;
            continue;
        }
        if (cancel)
            vtnh_cancel(token);
        else
            vtnh_resume(
                token, [](const char *, void *) { return vtnh_result_set_ok(1); }, nullptr);
        print_summary("Later");
    }
    run({"NobodyRegisteredThis", {{"ID", kId}}, "", ""});
}

}  // namespace

int main() {
    vtnh_init();
    install_callbacks();
    builtin_runs();
    vtnh_init();
    test_handler_runs();
    vtnh_shutdown();
    return failures == 0 ? 0 : 1;
}
