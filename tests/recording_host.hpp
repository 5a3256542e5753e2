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

    // Forgets every call recorded so far.
    void clear_records() {
        alerts.clear();
        translations.clear();
        indicator.clear();
    }

    // Each installs its callback with this record as the user pointer; a call
    // with any other user pointer fails the test. The library never passes
    // a NULL text to them.
    void install_alert() {
        ASSERT_EQ(vtnh_set_alert_cb(
                      [](const char *text, void *u) {
                          EXPECT_NE(text, nullptr);
                          self(u)->alerts.emplace_back(text ? text : "<NULL>");
                      },
                      this),
                  0);
        installed() = this;
    }
    void install_translate() {
        ASSERT_EQ(vtnh_set_translate_cb(
                      [](const char *key, const char *display, void *u) -> const char * {
                          EXPECT_NE(key, nullptr);
                          EXPECT_NE(display, nullptr);
                          RecordingHost *h = self(u);
                          h->translations.emplace_back(key ? key : "<NULL>",
                                                       display ? display : "<NULL>");
                          auto it = key ? h->translate_to.find(key) : h->translate_to.end();
                          if (it != h->translate_to.end()) {
                              h->translated = it->second;
                              return h->translated.c_str();
                          }
                          return h->answer_every ? h->answer_every->c_str() : nullptr;
                      },
                      this),
                  0);
        installed() = this;
    }
    void install_indicator() {
        ASSERT_EQ(vtnh_set_indicator_cb([](int on, void *u) { self(u)->indicator.push_back(on); },
                                        this),
                  0);
        installed() = this;
    }
    // The alert, translate and indicator callbacks.
    void install_ui() {
        install_alert();
        install_translate();
        install_indicator();
    }

private:
    static RecordingHost *&installed() {
        static RecordingHost *host = nullptr;
        return host;
    }
    static RecordingHost *self(void *u) {
        EXPECT_EQ(u, installed()) << "a callback got another user pointer";
        return installed();
    }
};
