// The host's user-interface callbacks as the tests install them: every call
// is recorded, and translations answer from a table. Every suite that
// records alerts, translations or the busy indicator uses this host.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vtnh.h"

struct RecordingHost {
    std::vector<std::string> alerts;
    std::vector<std::pair<std::string, std::string>> translations;  // (key, display)
    std::map<std::string, std::string> translate_to;                 // key -> answer
    std::optional<std::string> answer_every;  // the answer to keys not in translate_to
    std::string translated;
    std::vector<int> indicator;

    // The user pointer each callback got, call by call.
    std::vector<void *> alert_users, translate_users, indicator_users;

    // Forgets every call recorded so far.
    void clear_records() {
        alerts.clear();
        translations.clear();
        indicator.clear();
        alert_users.clear();
        translate_users.clear();
        indicator_users.clear();
    }

    // Each installs its callback with this record, or the given pointer, as
    // the user pointer; a call with any other user pointer fails the test.
    // The library never passes a NULL text to them.
    void install_alert() { install_alert(this); }
    void install_alert(void *user) {
        ASSERT_EQ(vtnh_set_alert_cb(
                      [](const char *text, void *u) {
                          RecordingHost *h = called(u, &RecordingHost::alert_user_);
                          EXPECT_NE(text, nullptr);
                          h->alert_users.push_back(u);
                          h->alerts.emplace_back(text ? text : "<NULL>");
                      },
                      user),
                  0);
        alert_user_ = user;
        installed() = this;
    }
    void install_translate() { install_translate(this); }
    void install_translate(void *user) {
        ASSERT_EQ(vtnh_set_translate_cb(
                      [](const char *key, const char *display, void *u) -> const char * {
                          RecordingHost *h = called(u, &RecordingHost::translate_user_);
                          EXPECT_NE(key, nullptr);
                          EXPECT_NE(display, nullptr);
                          h->translate_users.push_back(u);
                          h->translations.emplace_back(key ? key : "<NULL>",
                                                       display ? display : "<NULL>");
                          auto it = key ? h->translate_to.find(key) : h->translate_to.end();
                          if (it != h->translate_to.end()) {
                              h->translated = it->second;
                              return h->translated.c_str();
                          }
                          return h->answer_every ? h->answer_every->c_str() : nullptr;
                      },
                      user),
                  0);
        translate_user_ = user;
        installed() = this;
    }
    void install_indicator() { install_indicator(this); }
    void install_indicator(void *user) {
        ASSERT_EQ(vtnh_set_indicator_cb(
                      [](int on, void *u) {
                          RecordingHost *h = called(u, &RecordingHost::indicator_user_);
                          h->indicator_users.push_back(u);
                          h->indicator.push_back(on);
                      },
                      user),
                  0);
        indicator_user_ = user;
        installed() = this;
    }
    // The alert, translate and indicator callbacks.
    void install_ui() {
        install_alert();
        install_translate();
        install_indicator();
    }

private:
    void *alert_user_ = nullptr, *translate_user_ = nullptr, *indicator_user_ = nullptr;

    // The host the callbacks record into: the one that installed them last.
    static RecordingHost *&installed() {
        static RecordingHost *host = nullptr;
        return host;
    }
    static RecordingHost *called(void *u, void *RecordingHost::*expected) {
        RecordingHost *h = installed();
        EXPECT_EQ(u, h->*expected) << "a callback got another user pointer";
        return h;
    }
};
