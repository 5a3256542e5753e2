// SPDX-License-Identifier: MIT
// The interface of the header's "Result record" section. The setters refuse
// outside a handler; the getters answer after a run.
#include "../invocation/invocation.hpp"

using namespace vtnh_impl;

extern "C" {

VTNH_API int vtnh_result_set_ok(int ok) {
    VTNH_THREAD_GUARD(kBusy);
    if (int rc = refuse_outside_handler("vtnh_result_set_ok")) return rc;
    return result_set_intent(Intent::ok, ok);
}

VTNH_API int vtnh_result_set_message(const char *key, const char *display) {
    VTNH_THREAD_GUARD(kBusy);
    if (int rc = refuse_outside_handler("vtnh_result_set_message")) return rc;
    return result_set_message(key, display);
}

VTNH_API int vtnh_result_set_intent(const char *name, int on) {
    VTNH_THREAD_GUARD(kBusy);
    if (int rc = refuse_outside_handler("vtnh_result_set_intent")) return rc;
    return result_set_intent(name, on);
}

VTNH_API int vtnh_result_set_new_page(const char *json) {
    VTNH_THREAD_GUARD(kBusy);
    if (int rc = refuse_outside_handler("vtnh_result_set_new_page")) return rc;
    return result_set_new_page(json);
}

VTNH_API int vtnh_result_set_item(const char *json) {
    VTNH_THREAD_GUARD(kBusy);
    if (int rc = refuse_outside_handler("vtnh_result_set_item")) return rc;
    return result_set_item(json);
}

VTNH_API int vtnh_result_add_setting(const char *json) {
    VTNH_THREAD_GUARD(kBusy);
    if (int rc = refuse_outside_handler("vtnh_result_add_setting")) return rc;
    return result_add_setting(json);
}

VTNH_API int vtnh_result_ok(void) {
    VTNH_THREAD_GUARD(kBusyNo);
    if (int rc = refuse_pending("vtnh_result_ok")) return rc;
    return run_intent(Intent::ok);
}

VTNH_API int vtnh_result_dismiss(void) {
    VTNH_THREAD_GUARD(kBusyNo);
    if (int rc = refuse_pending("vtnh_result_dismiss")) return rc;
    return run_intent(Intent::dismiss);
}

VTNH_API int vtnh_result_go_back(void) {
    VTNH_THREAD_GUARD(kBusyNo);
    if (int rc = refuse_pending("vtnh_result_go_back")) return rc;
    return run_intent(Intent::go_back);
}

VTNH_API int vtnh_result_reload(void) {
    VTNH_THREAD_GUARD(kBusyNo);
    if (int rc = refuse_pending("vtnh_result_reload")) return rc;
    return run_intent(Intent::reload);
}

VTNH_API int vtnh_result_close(void) {
    VTNH_THREAD_GUARD(kBusyNo);
    if (int rc = refuse_pending("vtnh_result_close")) return rc;
    return run_intent(Intent::close);
}

VTNH_API int vtnh_result_has_result(void) {
    VTNH_THREAD_GUARD(kBusyNo);
    if (int rc = refuse_pending("vtnh_result_has_result")) return rc;
    return result_has_result();
}

VTNH_API const char *vtnh_result_error(void) {
    VTNH_THREAD_GUARD(nullptr);
    if (refuse_pending("vtnh_result_error")) return nullptr;
    return run_error();
}

VTNH_API int vtnh_result_intent(const char *name) {
    VTNH_THREAD_GUARD(kBusyNo);
    if (int rc = refuse_pending("vtnh_result_intent")) return rc;
    return result_intent(name);
}

VTNH_API const char *vtnh_result_message(void) {
    VTNH_THREAD_GUARD(nullptr);
    if (refuse_pending("vtnh_result_message")) return nullptr;
    return result_message();
}

VTNH_API const char *vtnh_result_message_key(void) {
    VTNH_THREAD_GUARD(nullptr);
    if (refuse_pending("vtnh_result_message_key")) return nullptr;
    return result_message_key();
}

VTNH_API const char *vtnh_result_new_page(void) {
    VTNH_THREAD_GUARD(nullptr);
    if (refuse_pending("vtnh_result_new_page")) return nullptr;
    return result_new_page();
}

VTNH_API const char *vtnh_result_item(void) {
    VTNH_THREAD_GUARD(nullptr);
    if (refuse_pending("vtnh_result_item")) return nullptr;
    return result_item();
}

VTNH_API int vtnh_result_setting_count(void) {
    VTNH_THREAD_GUARD(kBusy);
    if (int rc = refuse_pending("vtnh_result_setting_count")) return rc;
    return result_setting_count();
}

VTNH_API const char *vtnh_result_setting(int index) {
    VTNH_THREAD_GUARD(nullptr);
    if (refuse_pending("vtnh_result_setting")) return nullptr;
    return result_setting(index);
}

VTNH_API int vtnh_log_count(void) {
    VTNH_THREAD_GUARD(kBusy);
    if (int rc = refuse_pending("vtnh_log_count")) return rc;
    return log_count();
}

VTNH_API const char *vtnh_log_key(int index) {
    VTNH_THREAD_GUARD(nullptr);
    if (refuse_pending("vtnh_log_key")) return nullptr;
    return log_key(index);
}

VTNH_API const char *vtnh_log_text(int index) {
    VTNH_THREAD_GUARD(nullptr);
    if (refuse_pending("vtnh_log_text")) return nullptr;
    return log_text(index);
}

VTNH_API int vtnh_alert_count(void) {
    VTNH_THREAD_GUARD(kBusy);
    if (int rc = refuse_pending("vtnh_alert_count")) return rc;
    return alert_count();
}

VTNH_API const char *vtnh_alert(int index) {
    VTNH_THREAD_GUARD(nullptr);
    if (refuse_pending("vtnh_alert")) return nullptr;
    return alert_at(index);
}

}  // extern "C"
