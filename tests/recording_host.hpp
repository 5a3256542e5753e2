// The host's user-interface callbacks as the tests install them: every call
// is recorded, and translations answer from a table.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "vtnh.h"

struct RecordingHost {
    std::vector<std::string> alerts;
    std::vector<std::pair<std::string, std::string>> translations;  // (key, display)
    std::map<std::string, std::string> translate_to;                 // key -> answer
    std::string translated;
    std::vector<int> indicator;

    // Installs the alert, translate and indicator callbacks with this record
    // as their user pointer.
    void install_ui() {
        ASSERT_EQ(vtnh_set_alert_cb(
                      [](const char *text, void *u) {
                          static_cast<RecordingHost *>(u)->alerts.emplace_back(text);
                      },
                      this),
                  0);
        ASSERT_EQ(vtnh_set_translate_cb(
                      [](const char *key, const char *display, void *u) -> const char * {
                          auto *h = static_cast<RecordingHost *>(u);
                          h->translations.emplace_back(key, display);
                          auto it = h->translate_to.find(key);
                          if (it == h->translate_to.end()) return nullptr;
                          h->translated = it->second;
                          return h->translated.c_str();
                      },
                      this),
                  0);
        ASSERT_EQ(vtnh_set_indicator_cb(
                      [](int on, void *u) { static_cast<RecordingHost *>(u)->indicator.push_back(on); },
                      this),
                  0);
    }
};
