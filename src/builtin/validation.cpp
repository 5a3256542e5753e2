// The two settings-validation handlers and the bridge to the host's
// validation service.
#include <cstring>

#include "../base/json.hpp"
#include "builtin.hpp"

namespace vtnh {

namespace {

constexpr int kFirstCap = kValidationFirstCap;
constexpr int kMaxCap = kValidationMaxCap;
constexpr char kRequestPrefix[] = "{\"IsOK\":false,\"Message\":null,\"RuntimeSettings\":";
static_assert(sizeof kRequestPrefix - 1 == 47);
constexpr yyjson_read_flag kResponseFlags =
    YYJSON_READ_NUMBER_AS_RAW | YYJSON_READ_ALLOW_INVALID_UNICODE | YYJSON_READ_ALLOW_BOM;
static_assert(kResponseFlags == 352);

// The member of an object whose name matches (ASCII case folded), last
// match winning; NULL when there is none or value is not an object.
yyjson_val *ci(yyjson_val *value, const char *name) {
    return member_named(value, name, strlen(name));
}

bool truthy(yyjson_val *v) {
    if (!v) return false;
    if (yyjson_is_bool(v)) return unsafe_yyjson_get_bool(v);
    if (yyjson_is_str(v))
        return name_matches(unsafe_yyjson_get_str(v), unsafe_yyjson_get_len(v), "true", 4);
    if (yyjson_is_raw(v)) {
        const char *s = unsafe_yyjson_get_str(v);
        size_t len = unsafe_yyjson_get_len(v);
        bool nonzero = false;
        for (size_t i = 0; i < len; i++) {
            if (s[i] == '.' || s[i] == 'e' || s[i] == 'E') return false;
            if (s[i] >= '1' && s[i] <= '9') nonzero = true;
        }
        return nonzero;
    }
    return false;
}

const char *str_or_null(yyjson_val *v) {
    return yyjson_is_str(v) ? unsafe_yyjson_get_str(v) : nullptr;
}

// Everything a validation run owns; the indicator goes off on every way
// out, before the members are freed.
struct ValidationRun {
    MallocPtr<char> id_copy;
    MallocPtr<char> settings;
    MallocPtr<char> request;
    MallocPtr<char> response;
    ReadDoc answer;
    ValidationRun() = default;
    ValidationRun(const ValidationRun &) = delete;
    ValidationRun &operator=(const ValidationRun &) = delete;
    ~ValidationRun() { vtnh_indicator(0); }
};

int accepted(yyjson_val *root, const char *runtime_type, const char *id_copy) {
    yyjson_val *rs = ci(root, "RuntimeSettings");
    if (rs && !yyjson_is_null(rs)) {
        int rc = vtnh__settings_merge_obj(rs);
        if (rc != 0) {
            char message[kErrBuf];
            memcpy(message, g_err, sizeof message);
            vtnh__alert(message, message);
            memcpy(g_err, message, sizeof message);
            return VTNH_ERR_BAD_ARGS;
        }
    }
    int rc = vtnh_set("RuntimeType", runtime_type);
    if (rc != 0) return rc;
    if (id_copy && *id_copy) {
        rc = vtnh_set("ID", id_copy);
        if (rc != 0) return rc;
    } else {
        vtnh_set("ID", nullptr);
        if (!vtnh_mint_id()) return VTNH_ERR_NO_CALLBACK;
    }
    vtnh__alert("Success", "Success");
    return 0;
}

int refused(yyjson_val *root, const char *runtime_type) {
    yyjson_val *msg = ci(root, "Message");
    if (yyjson_is_obj(msg)) {
        const char *k = str_or_null(ci(msg, "Key"));
        const char *t = str_or_null(ci(msg, "DisplayName"));
        if (!t) t = k ? k : "";
        vtnh_log_add(k, t);
        vtnh__alert(k, t);
    }
    return vtnh__fail(VTNH_ERR_HANDLER_FAILED, "%s: validation refused", runtime_type);
}

int validate_settings(const char *service, const char *runtime_type) {
    const char *user_id = vtnh_context_get("UserID");
    const char *profile_id = vtnh__ctx("ProfileID");
    vtnh_indicator(1);
    ValidationRun run;

    const char *id = vtnh_in_get("ID");
    if (id && !(run.id_copy.p = xstrdup(id))) return oom();
    int rc = vtnh_set("UserID", user_id);
    if (rc != 0) return rc;
    rc = vtnh_set("ProfileID", profile_id ? profile_id : "0");
    if (rc != 0) return rc;

    run.settings.p = vtnh__settings_json();
    if (!run.settings) return oom();
    size_t slen = strlen(run.settings.get());
    run.request.p = static_cast<char *>(malloc(slen + 64));
    if (!run.request) return oom();
    char *request = run.request.get();
    memcpy(request, kRequestPrefix, sizeof kRequestPrefix - 1);
    memcpy(request + sizeof kRequestPrefix - 1, run.settings.get(), slen);
    memcpy(request + sizeof kRequestPrefix - 1 + slen, "}", 2);

    rc = vtnh__validation(service, request, &run.response.p);
    if (rc < 0) return rc;
    const char *response = run.response.get();
    if (rc == 1 || response[0] == '\0') {
        vtnh__alert("Failed.", "Failed.");
        return vtnh__fail(VTNH_ERR_HANDLER_FAILED, "%s: validation service returned nothing",
                          runtime_type);
    }
    yyjson_read_err err{};
    run.answer.p =
        yyjson_read_opts(run.response.get(), strlen(response), kResponseFlags, nullptr, &err);
    // The reader running out of memory is no fault of the answer: no alert.
    if (!run.answer.p && err.code == YYJSON_READ_ERROR_MEMORY_ALLOCATION) return oom();
    yyjson_val *root = run.answer.root();
    if (!yyjson_is_obj(root)) {
        vtnh__alert("Failed.", "Failed.");
        return vtnh__fail(VTNH_ERR_HANDLER_FAILED, "%s: validation response is not a JSON object",
                          runtime_type);
    }
    if (truthy(ci(root, "IsOK"))) return accepted(root, runtime_type, run.id_copy.get());
    return refused(root, runtime_type);
}

}  // namespace

int vtnh__validation(const char *service, const char *request, char **response) {
    *response = nullptr;
    if (!G.validation_cb)
        return vtnh__fail(VTNH_ERR_NO_CALLBACK,
                          "no validation callback installed (vtnh_set_validation_cb)");
    int cap = kFirstCap;
    for (;;) {
        MallocPtr<char> buf(static_cast<char *>(calloc(static_cast<size_t>(cap) + 1, 1)));
        if (!buf) return oom();
        int rc = G.validation_cb(service, request, buf.get(), cap, G.validation_user);
        buf.get()[cap] = '\0';
        if (rc == 0) {
            *response = buf.release();
            return 0;
        }
        if (rc < 0) return 1;
        if (rc <= cap || rc > kMaxCap)
            return vtnh__fail(VTNH_ERR_HANDLER_FAILED, "validation callback asked for %d bytes",
                              rc);
        cap = rc;
    }
}

int h_validate_debrid(const char *, void *) {
    return validate_settings("debrid", "DEBRIDSETTINGS");
}

int h_validate_mediaserver(const char *, void *) {
    return validate_settings("mediaserver", "MEDIASERVERSETTINGS");
}

}  // namespace vtnh
