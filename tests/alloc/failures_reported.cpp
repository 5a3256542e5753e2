// SPDX-License-Identifier: MIT
// Lack of memory is reported, never taken for a result: a list that cannot
// be built says -6, a summary is whole or NULL, and the validation handlers
// fail with -6 and no alert for it. Each allocation of the call fails in
// turn.
#include <string>
#include <vector>

#include "failing_alloc.hpp"
#include "support.hpp"

namespace {

const char kTemplate[] = R"([{"Type":"NativeHandler","DefaultValue":"NewServer"},)"
                         R"({"Type":"NativeHandler","DefaultValue":"Zeta"},)"
                         R"({"Type":"NativeHandler","DefaultValue":"Alpha"}])";

// A list call with its right answer; texts are compared through text.
struct ListCall {
    const char *label;
    long (*count)();
    const char *(*text)();
    long want;
    const char *want_text;
};

const ListCall kListCalls[] = {
    {"vtnh_required_count", [] { return long{vtnh_required_count()}; }, nullptr, 3, nullptr},
    {"vtnh_missing_count", [] { return long{vtnh_missing_count()}; }, nullptr, 2, nullptr},
    {"vtnh_required", nullptr, [] { return vtnh_required(0); }, 0, "Alpha"},
    {"vtnh_missing", nullptr, [] { return vtnh_missing(1); }, 0, "Zeta"},
};

class ListOutOfMemory : public Vtnh, public ::testing::WithParamInterface<ListCall> {};

TEST_P(ListOutOfMemory, SaysSoAndBuildsAgainOnTheNextCall) {
    const ListCall &c = GetParam();
    for (long k = 1;; k++) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        vtnh_shutdown();
        ASSERT_EQ(vtnh_scan_template(kTemplate), 3);
        ASSERT_EQ(vtnh_unregister("nope"), VTNH_ERR_NOT_REGISTERED);  // a last error to keep
        fa::fail_at(k, false);
        long got = 0;
        const char *text = nullptr;
        if (c.count)
            got = fa::armed_call(c.count);
        else
            text = fa::armed_call(c.text);
        bool fired = fa::fired();
        fa::fail_at(0, false);
        if (!fired) {
            // Past the last allocation: the answer, and the last error as it was.
            if (c.count)
                EXPECT_EQ(got, c.want);
            else
                EXPECT_STREQ(text, c.want_text);
            EXPECT_STREQ(vtnh_last_error(), "\"nope\" is not registered");
            EXPECT_GE(k, 2) << "the build makes no allocation";
            break;
        }
        if (c.count)
            EXPECT_EQ(got, VTNH_ERR_OOM);
        else
            EXPECT_EQ(text, nullptr);
        EXPECT_STREQ(vtnh_last_error(), "out of memory");
        // The next call tries the build again.
        if (c.count)
            EXPECT_EQ(c.count(), c.want);
        else
            EXPECT_STREQ(c.text(), c.want_text);
    }
    vtnh_shutdown();
    EXPECT_EQ(fa::live(), 0);
}

INSTANTIATE_TEST_SUITE_P(Lists, ListOutOfMemory, ::testing::ValuesIn(kListCalls),
                         [](const auto &info) { return std::string(info.param.label); });

// The summary of a run that sets every member: any allocation of
// vtnh_result_json that fails makes it NULL with "out of memory"; it is never
// a document with something left out.
TEST_F(Vtnh, SummaryIsWholeOrNull) {
    ASSERT_EQ(vtnh_set_alert_cb([](const char *, void *) {}, nullptr), 0);
    int rc = run_handler(
        "Whole",
        [] {
            vtnh_set("b", "changed");
            vtnh_set("n", "caf\xE9");
            vtnh_log_add("k", "line");
            vtnh_result_set_ok(1);
            vtnh_result_set_message("Key", "Message");
            vtnh_result_set_intent("dismiss", 1);
            vtnh_result_set_new_page(R"({"Page":[1,2,{"x":null}]})");
            vtnh_result_set_item(R"({"It":true})");
            vtnh_result_add_setting(R"({"s":1.50})");
            vtnh_result_add_setting(R"({"t":"u"})");
            return 0;
        },
        [] {
            vtnh_arg_set("a", "1");
            vtnh_arg_set("b", "2");
            vtnh_arg_set("gone", "3");
        });
    ASSERT_EQ(rc, 0);
    const std::string whole = str_or(vtnh_result_json());
    ASSERT_NE(whole, "<NULL>");
    long failing = 0;
    for (long k = 1;; k++) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        vtnh_unregister("nope");
        fa::fail_at(k, false);
        const char *text = fa::armed_call([] { return vtnh_result_json(); });
        bool fired = fa::fired();
        fa::fail_at(0, false);
        if (!fired) {
            EXPECT_EQ(str_or(text), whole);
            break;
        }
        failing++;
        EXPECT_EQ(text, nullptr) << text;
        EXPECT_STREQ(vtnh_last_error(), "out of memory");
        EXPECT_EQ(str_or(vtnh_result_json()), whole);  // the next call writes it whole
    }
    // The document, its values, the written text and its cached copy at least:
    // the stored JSON texts go in as they are, without a read of their own.
    EXPECT_GE(failing, 4);
    vtnh_shutdown();
    EXPECT_EQ(fa::live(), 0);
}

// An accepted validation run that merges settings and mints an ID, with each
// allocation of vtnh_invoke failing in turn: 0 when the failure was absorbed
// (an alert text dropped), else -6 with "out of memory"; never -2 or -4, and
// never an alert that shows the lack of memory.
TEST_F(Vtnh, ValidationRunsOutOfMemoryAsMinusSix) {
    // The alerts are kept disarmed: the test's own memory is not the library's.
    static std::vector<std::string> alerts;
    alerts.reserve(8);
    ASSERT_EQ(vtnh_set_alert_cb(
                  [](const char *text, void *) {
                      fa::Disarm d;
                      alerts.push_back(text);
                  },
                  nullptr),
              0);
    ASSERT_EQ(vtnh_set_uuid_cb(
                  [](char *buf, size_t cap, void *) {
                      snprintf(buf, cap, "minted");
                      return 0;
                  },
                  nullptr),
              0);
    ASSERT_EQ(vtnh_set_validation_cb(
                  [](const char *, const char *, char *buf, int cap, void *) {
                      snprintf(buf, static_cast<size_t>(cap), "%s",
                               R"({"IsOK":true,"RuntimeSettings":{"Port":"8080","More":1}})");
                      return 0;
                  },
                  nullptr),
              0);
    long failing = 0;
    for (long k = 1;; k++) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        alerts.clear();
        ASSERT_EQ(vtnh_invoke_begin("ValidateDebridServiceSettings"), 0);
        ASSERT_EQ(vtnh_arg_set("Host", "h"), 0);
        fa::fail_at(k, false);
        int rc = fa::armed_call([] { return vtnh_invoke(); });
        bool fired = fa::fired();
        fa::fail_at(0, false);
        if (!fired) {
            ASSERT_EQ(rc, 0) << vtnh_last_error();
            EXPECT_STREQ(vtnh_out_value("ID"), "minted");
            EXPECT_EQ(alerts, std::vector<std::string>{"Success"});
            break;
        }
        for (const std::string &a : alerts) EXPECT_EQ(a, "Success");
        if (rc == 0) continue;
        failing++;
        EXPECT_EQ(rc, VTNH_ERR_OOM);
        EXPECT_STREQ(vtnh_last_error(), "out of memory");
        EXPECT_TRUE(alerts.empty());
    }
    EXPECT_GE(failing, 10);
    vtnh_shutdown();
    EXPECT_EQ(fa::live(), 0);
}

}  // namespace
