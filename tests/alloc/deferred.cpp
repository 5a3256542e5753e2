// SPDX-License-Identifier: MIT
// The sweep's scenario of runs that finish later: a handler defers and is
// resumed, a run is cancelled, a validation answers later (also with a
// retry after a refused answer copy), a waiting validation is cancelled and
// one is left pending for the final shutdown to free.
#include <gtest/gtest.h>

#include "sweep.hpp"

using sweep::Checker;
using sweep::Fail;

namespace {

Checker *g_c;
vtnh_token g_token;
int g_on, g_off, g_alerts;

#define CALL(expr) c.call([&] { return (expr); })

void indicator(int on, void *) { (on ? g_on : g_off)++; }
void alert(const char *, void *) { g_alerts++; }
int uuid(char *buf, size_t cap, void *) {
    snprintf(buf, cap, "uuid-9");
    return 0;
}

// Writes "A" and defers; a failing write ends the run with its status.
int h_later(const char *, void *) {
    Checker &c = *g_c;
    int rc = CALL(vtnh_set("A", "1"));
    if (c.status("vtnh_set", rc, 0)) return rc;
    rc = CALL(vtnh_defer(&g_token));
    c.status("vtnh_defer", rc, VTNH_PENDING, {});
    return rc;
}

// The continuation: "B" and a message.
int finish(const char *, void *) {
    Checker &c = *g_c;
    int rc = CALL(vtnh_set("B", "2"));
    if (c.status("vtnh_set", rc, 0)) return rc;
    rc = CALL(vtnh_result_set_message("Key", "Done"));
    if (c.status("vtnh_result_set_message", rc, 0)) return rc;
    return 0;
}

// A validation callback that answers later.
int validate_later(const char *, const char *, char *, int, void *) { return vtnh_defer(&g_token); }

const char kAccept[] = "{\"IsOK\":true,\"RuntimeSettings\":{\"Port\":\"8080\"}}";

void s_deferred(Checker &c) {
    g_c = &c;
    c.status("vtnh_set_indicator_cb", CALL(vtnh_set_indicator_cb(indicator, nullptr)), 0);
    c.status("vtnh_set_alert_cb", CALL(vtnh_set_alert_cb(alert, nullptr)), 0);
    c.status("vtnh_set_uuid_cb", CALL(vtnh_set_uuid_cb(uuid, nullptr)), 0);
    c.status("vtnh_register", CALL(vtnh_register("Later", h_later, nullptr)), 0);

    // Deferred and resumed: the same outcome as a synchronous run.
    c.status("vtnh_invoke_begin", CALL(vtnh_invoke_begin("Later")), 0);
    c.status("vtnh_arg_set", CALL(vtnh_arg_set("Old", "x")), 0);
    c.status("vtnh_invoke", CALL(vtnh_invoke()), VTNH_PENDING);
    c.status("vtnh_resume", CALL(vtnh_resume(g_token, finish, nullptr)), 0);
    c.summary("vtnh_result_json resumed", CALL(vtnh_result_json()),
              "{\"handler\":\"Later\",\"code\":0,\"status\":\"OK\",\"has_result\":true,"
              "\"ok\":false,\"message_key\":\"Key\",\"message\":\"Done\",\"dismiss\":false,"
              "\"go_back\":false,\"reload\":false,\"close\":false,\"new_page\":null,"
              "\"item\":null,\"settings\":[],\"log\":[],\"alerts\":[],\"runtime_settings\":"
              "{\"Old\":\"x\",\"A\":\"1\",\"B\":\"2\"},\"changed\":[\"A\",\"B\"],\"removed\":[],"
              "\"error\":null}");

    // Deferred and cancelled.
    c.status("vtnh_invoke_begin", CALL(vtnh_invoke_begin("Later")), 0);
    c.status("vtnh_invoke", CALL(vtnh_invoke()), VTNH_PENDING);
    c.status("vtnh_cancel", CALL(vtnh_cancel(g_token)), 0);
    c.text("vtnh_result_error", CALL(vtnh_result_error()), "handler \"Later\": run cancelled",
           false);

    // A validation answered later, the indicator on and off once.
    c.status("vtnh_set_validation_cb", CALL(vtnh_set_validation_cb(validate_later, nullptr)), 0);
    g_on = g_off = g_alerts = 0;
    c.status("vtnh_invoke_begin", CALL(vtnh_invoke_begin("ValidateDebridServiceSettings")), 0);
    c.status("vtnh_invoke", CALL(vtnh_invoke()), VTNH_PENDING);
    int rc = CALL(vtnh_validation_answer(g_token, kAccept));
    // A failed copy of the answer leaves the run waiting: answered again.
    if (c.status("vtnh_validation_answer", rc, 0) && vtnh_pending() == g_token)
        c.status("vtnh_validation_answer again", CALL(vtnh_validation_answer(g_token, kAccept)), 0);
    // Unless the run still waits (every copy of the answer failed).
    c.require(vtnh_pending() != 0 || (g_on == g_off && g_on <= 1),
              "validation: the indicator went on %d and off %d times", g_on, g_off);
    c.text(
        "vtnh_out_json", CALL(vtnh_out_json()),
        "{\"UserID\":null,\"ProfileID\":\"0\",\"Port\":\"8080\",\"RuntimeType\":\"DEBRIDSETTINGS\","
        "\"ID\":\"uuid-9\"}",
        true);

    // A waiting validation cancelled (or the one before, when it still
    // waits): the counts run on, every run shows and hides it once.
    c.status("vtnh_invoke_begin", CALL(vtnh_invoke_begin("ValidateMediaServerSettings")), 0);
    c.status("vtnh_invoke", CALL(vtnh_invoke()), VTNH_PENDING);
    c.status("vtnh_cancel", CALL(vtnh_cancel(g_token)), 0);
    c.require(vtnh_pending() != 0 || (g_on == g_off && g_on <= 2),
              "cancelled: the indicator went on %d and off %d times", g_on, g_off);

    // One left waiting: the final shutdown cancels it and frees what it holds.
    c.status("vtnh_invoke_begin", CALL(vtnh_invoke_begin("ValidateMediaServerSettings")), 0);
    c.status("vtnh_arg_set", CALL(vtnh_arg_set("ID", "kept")), 0);
    c.status("vtnh_invoke", CALL(vtnh_invoke()), VTNH_PENDING);
}

#undef CALL

}  // namespace

TEST(AllocSweep, Deferred) { sweep::sweep_scenario("deferred", s_deferred); }
