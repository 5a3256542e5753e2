// SPDX-License-Identifier: MIT
// The validation answer: the input's first two bytes choose the handler, the
// arguments, the context and how the callback behaves (answer at once, ask for
// a larger buffer first, ask for a size it must not, give no answer, fill the
// buffer to its end); the rest is the answer the callback returns. Nothing of
// an answer that is not valid UTF-8 reaches the host unchecked: every alert,
// log line and setting is valid UTF-8, and the summary is always written.
// An answer given at once is given again later (the callback defers, then
// vtnh_validation_answer): the run must end exactly alike.
#include "common.hpp"

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    fz::count_blocks(argv);
    return 0;
}

namespace {

// The expected start of every request. validation() compares these bytes exactly, then takes what
// follows, less the final brace, as the settings object.
constexpr char kPrefix[] = "{\"IsOK\":false,\"Message\":null,\"RuntimeSettings\":";

struct Script {
    int behaviour;
    int size;  // for asking an arbitrary size
    const std::string *answer;
    int calls;
    int last_cap;
    bool later;  // defer, for vtnh_validation_answer
    vtnh_token token;
} g;

int validation(const char *service, const char *request, char *buf, int cap, void *) {
    FZ_CHECK(strcmp(service, "debrid") == 0 || strcmp(service, "mediaserver") == 0);
    FZ_CHECK(buf[0] == '\0' && buf[cap] == '\0');
    size_t rlen = strlen(request), plen = sizeof kPrefix - 1;
    FZ_CHECK(rlen > plen && memcmp(request, kPrefix, plen) == 0 && request[rlen - 1] == '}');
    {
        std::string settings(request + plen, rlen - plen - 1);
        fz::Doc d(settings.c_str());
        FZ_CHECK(d.doc && yyjson_is_obj(d.root()), "the request's settings: %s", settings.c_str());
        FZ_CHECK(yyjson_obj_get(d.root(), "UserID") && yyjson_obj_get(d.root(), "ProfileID"));
    }
    int call = g.calls++;
    g.last_cap = cap;
    if (g.later) return vtnh_defer(&g.token);
    const std::string &a = *g.answer;
    auto answer = [&](bool fill) {
        size_t n = a.size() < static_cast<size_t>(cap) ? a.size() : static_cast<size_t>(cap);
        memcpy(buf, a.data(), n);
        if (fill) memset(buf + n, ' ', static_cast<size_t>(cap) - n);
        return 0;
    };
    switch (g.behaviour) {
        case 1:
            return call == 0 ? (a.size() > 65536 ? static_cast<int>(a.size()) : 70000)
                             : answer(false);
        case 2:
            return -1 - call;
        case 3:
            return 65536;
        case 4:
            return 16777217;
        case 5:
            return answer(true);
        case 6:
            return call == 0 ? 70000 : call == 1 ? 80000 : answer(false);
        case 7:
            return call == 0 ? g.size : answer(false);
        default:
            return answer(false);
    }
}

int g_on, g_off;
// The conditional yields an lvalue, so the increment lands on the chosen counter.
void indicator(int on, void *) { (on ? g_on : g_off)++; }

int g_alerts;
void alert(const char *text, void *) {
    g_alerts++;
    FZ_CHECK(fz::utf8_ok(text), "an alert that is not UTF-8 reached the host");
}

char g_uuid_fails;
int uuid(char *buf, size_t cap, void *) {
    if (g_uuid_fails) return 1;
    snprintf(buf, cap, "minted-id");
    return 0;
}

const char *kTypes[] = {"DEBRIDSETTINGS", "MEDIASERVERSETTINGS"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fz::HeldCheck held;
    {
        fz::Input in{data, size};
        uint8_t mode = in.byte(), ctx = in.byte();
        std::string answer = in.rest();
        int media = mode & 1;
        g = Script{mode >> 5, 65536 + static_cast<int>(ctx) * 64, &answer, 0, 0, false, 0};
        g_on = g_off = g_alerts = 0;
        g_uuid_fails = (mode & 16) != 0;

        FZ_CHECK(vtnh_set_validation_cb(validation, nullptr) == 0);
        FZ_CHECK(vtnh_set_indicator_cb(indicator, nullptr) == 0);
        FZ_CHECK(vtnh_set_alert_cb(alert, nullptr) == 0);
        if (mode & 8) FZ_CHECK(vtnh_set_uuid_cb(uuid, nullptr) == 0);
        if (ctx & 1) FZ_CHECK(vtnh_set_context("UserID", ctx & 2 ? "" : "user") == 0);
        if (ctx & 4) FZ_CHECK(vtnh_set_context("ProfileID", ctx & 8 ? "" : "7") == 0);
        FZ_CHECK(vtnh_invoke_begin(media ? "ValidateMediaServerSettings"
                                         : "ValidateDebridServiceSettings") == 0);
        const char *id = mode & 2 ? (mode & 4 ? "" : "host-id") : nullptr;
        if (id) FZ_CHECK(vtnh_arg_set("ID", id) == 0);
        if (ctx & 16) FZ_CHECK(vtnh_arg_set("Host", "h") == 0);

        int rc = vtnh_invoke();
        const char *err = vtnh_last_error();
        FZ_CHECK(g_on == 1 && g_off == 1, "indicator on %d, off %d", g_on, g_off);
        FZ_CHECK(rc == 0 || rc == -2 || rc == -3 || rc == -4, "status %d: %s", rc, err);
        const char *type = kTypes[media];
        // What the handler kept of the answer is valid UTF-8.
        for (int i = 0; i < vtnh_out_count(); i++) {
            const char *v = vtnh_out_value(vtnh_out_key(i));
            FZ_CHECK(fz::utf8_ok(vtnh_out_key(i)) && (!v || fz::utf8_ok(v)),
                     "setting %d is not UTF-8", i);
        }
        for (int i = 0; i < vtnh_log_count(); i++)
            FZ_CHECK(fz::utf8_ok(vtnh_log_key(i)) && fz::utf8_ok(vtnh_log_text(i)),
                     "log line %d is not UTF-8", i);
        FZ_CHECK(vtnh_result_json() != nullptr, "no summary after the run");
        if (rc == 0) {
            FZ_CHECK(strcmp(vtnh_out_value("RuntimeType"), type) == 0);
            const char *got = vtnh_out_value("ID");
            FZ_CHECK(got && *got);
            if (id && *id) FZ_CHECK(strcmp(got, id) == 0);
        } else if (rc == -3) {
            std::string nothing = std::string(type) + ": validation service returned nothing";
            std::string not_obj = std::string(type) + ": validation response is not a JSON object";
            std::string refused = std::string(type) + ": validation refused";
            std::string not_utf8 = std::string(type) + ": validation response is not valid UTF-8";
            FZ_CHECK(err == nothing || err == not_obj || err == refused || err == not_utf8 ||
                         strncmp(err, "validation callback asked for ", 30) == 0,
                     "%s", err);
            if (err == not_utf8) {
                // Refused as unusable: nothing of it stored or shown but "Failed.".
                std::string seen = answer.substr(0, strlen(answer.c_str()));
                if (seen.size() > static_cast<size_t>(g.last_cap)) seen.resize(g.last_cap);
                FZ_CHECK(!fz::utf8_ok(seen.c_str()), "a UTF-8 answer refused as not UTF-8");
                FZ_CHECK(vtnh_log_count() == 0 && g_alerts == 1, "%d log lines, %d alerts",
                         vtnh_log_count(), g_alerts);
                FZ_CHECK(!vtnh_out_value("RuntimeType"));
            }
            // The answer the library saw, as the callback wrote it.
            if (err == not_obj && g.behaviour != 5) {
                std::string seen = answer.substr(0, strlen(answer.c_str()));
                if (seen.size() > static_cast<size_t>(g.last_cap)) seen.resize(g.last_cap);
                fz::Doc d(seen.c_str(), YYJSON_READ_NUMBER_AS_RAW |
                                            YYJSON_READ_ALLOW_INVALID_UNICODE |
                                            YYJSON_READ_ALLOW_BOM);
                FZ_CHECK(!yyjson_is_obj(d.root()), "an object answer was not read: %s",
                         seen.c_str());
            }
        } else if (rc == -4) {
            // Only minting a new ID fails so.
            FZ_CHECK((!id || !*id) && (!(mode & 8) || g_uuid_fails), "-4: %s", err);
        }
        fz::check_state();

        if (g.behaviour == 0) {
            // The same answer later: what the callback wrote, read up to its NUL.
            std::string summary = vtnh_result_json(), error = err;
            int alerts = g_alerts;
            std::string seen = answer.substr(0, strlen(answer.c_str()));
            if (seen.size() > 65536) seen.resize(65536);
            g_on = g_off = g_alerts = 0;
            g.later = true;
            FZ_CHECK(vtnh_invoke_begin(media ? "ValidateMediaServerSettings"
                                             : "ValidateDebridServiceSettings") == 0);
            if (id) FZ_CHECK(vtnh_arg_set("ID", id) == 0);
            if (ctx & 16) FZ_CHECK(vtnh_arg_set("Host", "h") == 0);
            FZ_CHECK(vtnh_invoke() == VTNH_PENDING && vtnh_pending() == g.token);
            FZ_CHECK(g_on == 1 && g_off == 0);
            int late = vtnh_validation_answer(g.token, seen.c_str());
            FZ_CHECK(late == rc, "answered later: %d, at once: %d", late, rc);
            FZ_CHECK(error == vtnh_last_error(), "later: \"%s\", at once: \"%s\"",
                     vtnh_last_error(), error.c_str());
            FZ_CHECK(summary == vtnh_result_json(), "later: %s\nat once: %s", vtnh_result_json(),
                     summary.c_str());
            FZ_CHECK(g_on == 1 && g_off == 1 && g_alerts == alerts);
            fz::check_state();
        }
    }
    vtnh_shutdown();
    held.after_shutdown();
    return 0;
}
