// SPDX-License-Identifier: MIT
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

// A case of the translation rule: the key and display text a service gets,
// whether a translate callback is installed and what it answers, then what
// the callback must be called with (NULL key: not called) and the key and
// text the service must store.
struct TranslationCase {
    const char *key;
    const char *display;
    bool callback;
    const char *answer;
    const char *cb_key;
    const char *cb_display;
    const char *stored_key;
    const char *stored_text;
};

struct RecordingHost {
    std::vector<std::string> alerts;
    std::vector<std::pair<std::string, std::string>> translations;  // (key, display)
    std::map<std::string, std::string> translate_to;                // key -> answer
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
    // For a table of translation cases: forgets the calls so far, then
    // installs the translate callback answering every key with answer
    // (NULL: no answer), or removes it when installed is false.
    void use_translator(bool installed, const char *answer) {
        clear_records();
        answer_every.reset();
        if (answer) answer_every = answer;
        if (installed)
            install_translate();
        else
            ASSERT_EQ(vtnh_set_translate_cb(nullptr, nullptr), 0);
    }
    // The translate callback ran once, with key and display; with a NULL key,
    // it did not run.
    void expect_one_translation(const char *key, const char *display) const {
        if (!key) {
            EXPECT_TRUE(translations.empty());
            return;
        }
        ASSERT_EQ(translations.size(), 1u);
        EXPECT_EQ(translations[0].first, key);
        EXPECT_EQ(translations[0].second, display);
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
