// SPDX-License-Identifier: MIT
// The two settings-validation handlers and the bridge to the host's
// validation service.
#include <cstring>

#include "../base/json.hpp"
#include "builtin.hpp"

namespace vtnh_impl {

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
yyjson_val *member_folded(yyjson_val *value, const char *name) {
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
// out, before the members are freed, unless the run waits for its answer.
struct ValidationRun {
    MallocPtr<char> id_copy;
    MallocPtr<char> settings;
    MallocPtr<char> request;
    MallocPtr<char> response;
    bool answer_later = false;
    ValidationRun() = default;
    ValidationRun(const ValidationRun &) = delete;
    ValidationRun &operator=(const ValidationRun &) = delete;
    ~ValidationRun() {
        if (!answer_later) show_indicator(0);
    }
};

// A validation run that waits for its answer (vtnh_validation_answer): what
// the built-in needs once the answer is there. The indicator stays shown.
struct PendingValidation : DeferredState {
    const char *runtime_type;
    char *id_copy;
};

void free_pending_validation(DeferredState *state) {
    auto *pending = static_cast<PendingValidation *>(state);
    free(pending->id_copy);
    free(pending);
}

// A string of the answer that the handler stores or shows is valid UTF-8
// up to its first NUL, where the handler stops reading it; anything else
// passes.
bool usable_text(yyjson_val *v) {
    if (!yyjson_is_str(v)) return true;
    const char *s = unsafe_yyjson_get_str(v);
    return utf8_valid(s, strlen(s));
}

// Every string of the answer that the handler uses is valid UTF-8: on
// acceptance each key and value of "RuntimeSettings", on refusal the key and
// display text of "Message".
bool answer_usable(yyjson_val *root, bool ok) {
    if (ok) {
        yyjson_val *rs = member_folded(root, "RuntimeSettings");
        if (!yyjson_is_obj(rs)) return true;  // no settings, or a merge that refuses them
        yyjson_val *key, *val;
        size_t idx, max;
        yyjson_obj_foreach(rs, idx, max, key, val) {
            if (!usable_text(key) || !usable_text(val)) return false;
        }
        return true;
    }
    yyjson_val *msg = member_folded(root, "Message");
    return usable_text(member_folded(msg, "Key")) && usable_text(member_folded(msg, "DisplayName"));
}

// `settings` can be written as JSON: every key and value is valid UTF-8.
bool settings_usable() {
    for (int i = 0; i < g_invocation.settings.count; i++) {
        const KvEntry &e = g_invocation.settings.entries[i];
        if (!utf8_valid(e.key, strlen(e.key))) return false;
        if (e.value && !utf8_valid(e.value, strlen(e.value))) return false;
    }
    return true;
}

int accepted(yyjson_val *root, const char *runtime_type, const char *id_copy) {
    yyjson_val *rs = member_folded(root, "RuntimeSettings");
    if (rs && !yyjson_is_null(rs)) {
        int rc = merge_settings(rs);
        // Lack of memory is no fault of the answer: no alert.
        if (rc == VTNH_ERR_OOM) return rc;
        if (rc != 0) {
            char message[kErrBuf];
            save_last_error(message);
            show_alert(message, message);
            set_err("%s", message);
            return VTNH_ERR_BAD_ARGS;
        }
    }
    int rc = map_set_checked("RuntimeType", runtime_type);
    if (rc != 0) return rc;
    if (id_copy && *id_copy) {
        rc = map_set_checked("ID", id_copy);
        if (rc != 0) return rc;
    } else {
        map_set_checked("ID", nullptr);
        rc = mint_id_status();
        if (rc == VTNH_ERR_OOM) return rc;
        if (rc != 0) return VTNH_ERR_NO_CALLBACK;
    }
    show_alert("Success", "Success");
    return 0;
}

int refused(yyjson_val *root, const char *runtime_type) {
    yyjson_val *msg = member_folded(root, "Message");
    if (yyjson_is_obj(msg)) {
        const char *k = str_or_null(member_folded(msg, "Key"));
        const char *t = str_or_null(member_folded(msg, "DisplayName"));
        if (!t) t = k ? k : "";
        // The line's other refusals are not looked at; lack of memory is -6.
        if (log_add(k, t) == VTNH_ERR_OOM) return VTNH_ERR_OOM;
        show_alert(k, t);
    }
    return fail(VTNH_ERR_HANDLER_FAILED, "%s: validation refused", runtime_type);
}

int use_answer(const char *runtime_type, const char *id_copy, const char *response);

int validate_settings(const char *service, const char *runtime_type) {
    const char *user_id = context_get("UserID");
    const char *profile_id = context_value("ProfileID");
    show_indicator(1);
    ValidationRun run;

    const char *id = setting_value("ID");
    if (id && !(run.id_copy.p = xstrdup(id))) return oom();
    int rc = map_set_checked("UserID", user_id);
    if (rc != 0) return rc;
    rc = map_set_checked("ProfileID", profile_id ? profile_id : "0");
    if (rc != 0) return rc;

    // The request goes to a remote service: text that is not valid UTF-8 is
    // refused, not replaced.
    if (!settings_usable())
        return fail(VTNH_ERR_INVALID_ARG, "%s: validation request is not valid UTF-8",
                    runtime_type);
    run.settings.p = map_json(false);
    if (!run.settings) return oom();
    size_t slen = strlen(run.settings.get());
    run.request.p = static_cast<char *>(malloc(slen + 64));
    if (!run.request) return oom();
    char *request = run.request.get();
    memcpy(request, kRequestPrefix, sizeof kRequestPrefix - 1);
    memcpy(request + sizeof kRequestPrefix - 1, run.settings.get(), slen);
    memcpy(request + sizeof kRequestPrefix - 1 + slen, "}", 2);

    rc = call_validation(service, request, &run.response.p);
    if (rc == kAnswerLater) {
        auto *pending = static_cast<PendingValidation *>(calloc(1, sizeof(PendingValidation)));
        if (!pending) {
            drop_deferral();
            return oom();
        }
        pending->free_state = free_pending_validation;
        pending->runtime_type = runtime_type;
        pending->id_copy = run.id_copy.take();
        g_invocation.deferred = pending;
        run.answer_later = true;
        return VTNH_PENDING;
    }
    if (rc != 0 && rc != kNoAnswer) return rc;
    return use_answer(runtime_type, run.id_copy.get(), run.response.get());
}

// What the built-in does with the service's answer (NULL or "" for none).
int use_answer(const char *runtime_type, const char *id_copy, const char *response) {
    if (!response || response[0] == '\0') {
        show_alert("Failed.", "Failed.");
        return fail(VTNH_ERR_HANDLER_FAILED, "%s: validation service returned nothing",
                    runtime_type);
    }
    yyjson_read_err err{};
    ReadDoc answer;
    // The reader does not write into its input without YYJSON_READ_INSITU.
    answer.p = yyjson_read_opts(const_cast<char *>(response), strlen(response), kResponseFlags,
                                nullptr, &err);
    // The reader running out of memory is no fault of the answer: no alert.
    if (!answer.p && err.code == YYJSON_READ_ERROR_MEMORY_ALLOCATION) return oom();
    yyjson_val *root = answer.root();
    if (!yyjson_is_obj(root)) {
        show_alert("Failed.", "Failed.");
        return fail(VTNH_ERR_HANDLER_FAILED, "%s: validation response is not a JSON object",
                    runtime_type);
    }
    bool ok = truthy(member_folded(root, "IsOK"));
    if (!answer_usable(root, ok)) {
        show_alert("Failed.", "Failed.");
        return fail(VTNH_ERR_HANDLER_FAILED, "%s: validation response is not valid UTF-8",
                    runtime_type);
    }
    if (ok) return accepted(root, runtime_type, id_copy);
    return refused(root, runtime_type);
}

// The continuation of a validation run whose answer came late.
struct LateAnswer {
    PendingValidation *pending;
    const char *answer;
};

int answer_late(const char *, void *user) {
    auto *late = static_cast<LateAnswer *>(user);
    int rc = use_answer(late->pending->runtime_type, late->pending->id_copy, late->answer);
    show_indicator(0);
    return rc;
}

}  // namespace

int call_validation(const char *service, const char *request, char **response) {
    *response = nullptr;
    if (!g_hooks.validation_cb)
        return fail(VTNH_ERR_NO_CALLBACK,
                    "no validation callback installed (vtnh_set_validation_cb)");
    // The callback is called once with kFirstCap bytes and, when it asks for
    // more, once again with exactly what it asked for; a second request for
    // more is refused as a bad size is, so no callback can keep a run asking.
    int cap = kFirstCap;
    for (int call = 0;; call++) {
        MallocPtr<char> buf(static_cast<char *>(calloc(static_cast<size_t>(cap) + 1, 1)));
        if (!buf) return oom();
        int rc = g_hooks.validation_cb(service, request, buf.get(), cap, g_hooks.validation_user);
        buf.get()[cap] = '\0';
        // The callback answers later only when it asked for the deferral.
        if (rc == VTNH_PENDING && g_invocation.token != 0 && !g_result.handler_failed)
            return kAnswerLater;
        if (rc == 0) {
            *response = buf.take();
            return 0;
        }
        if (rc < 0) return kNoAnswer;
        if (call > 0 || rc <= cap || rc > kMaxCap)
            return fail(VTNH_ERR_HANDLER_FAILED, "validation callback asked for %d bytes", rc);
        cap = rc;
    }
}

int validate_debrid_settings(const char *, void *) {
    return validate_settings("debrid", "DEBRIDSETTINGS");
}

int validate_media_server_settings(const char *, void *) {
    return validate_settings("mediaserver", "MEDIASERVERSETTINGS");
}

int validation_answer(const char *answer) {
    size_t len = answer ? strnlen(answer, static_cast<size_t>(kMaxCap) + 1) : 0;
    if (len > static_cast<size_t>(kMaxCap))
        return fail(VTNH_ERR_INVALID_ARG, "vtnh_validation_answer: answer over %d bytes", kMaxCap);
    // Copied first: the answer may point into what the run frees or changes.
    MallocPtr<char> copy(len > 0 ? xstrndup(answer, len) : nullptr);
    if (len > 0 && !copy) return oom();
    Owner<DeferredState, free_deferred> pending(g_invocation.deferred);
    LateAnswer late{static_cast<PendingValidation *>(pending.get()), copy.get()};
    return continue_run(answer_late, &late);
}

}  // namespace vtnh_impl
