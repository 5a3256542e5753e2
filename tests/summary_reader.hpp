// SPDX-License-Identifier: MIT
// Reading members of the latest run's summary document (vtnh_result_json).
#pragma once

#include <gtest/gtest.h>
#include <yyjson.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vtnh.h"

// The summary read strictly, or no document (doc NULL) when there is no
// summary or it does not read.
struct SummaryDoc {
    yyjson_doc *doc = nullptr;
    bool present = false;  // vtnh_result_json gave a text
    SummaryDoc() {
        const char *text = vtnh_result_json();
        present = text != nullptr;
        if (text) doc = yyjson_read(text, strlen(text), 0);
    }
    SummaryDoc(const SummaryDoc &) = delete;
    SummaryDoc &operator=(const SummaryDoc &) = delete;
    ~SummaryDoc() { yyjson_doc_free(doc); }
    // The member, or NULL; a missing or unreadable summary fails the test.
    yyjson_val *member(const char *name) const {
        EXPECT_TRUE(present) << "no summary";
        EXPECT_NE(doc, nullptr) << "the summary is not JSON";
        return yyjson_obj_get(yyjson_doc_get_root(doc), name);
    }
};

// A member of the summary as compact JSON: "<no summary>" when there is
// none, "<not JSON>" when it does not read, "<absent>" without the member.
inline std::string summary_member(const char *name) {
    SummaryDoc s;
    if (!s.present) return "<no summary>";
    if (!s.doc) return "<not JSON>";
    yyjson_val *v = yyjson_obj_get(yyjson_doc_get_root(s.doc), name);
    char *text = v ? yyjson_val_write(v, 0, nullptr) : nullptr;
    std::string out = text ? text : "<absent>";
    free(text);
    return out;
}

// A boolean member of the summary; the test fails when it is not one.
inline bool summary_flag(const char *name) {
    SummaryDoc s;
    yyjson_val *v = s.member(name);
    EXPECT_TRUE(yyjson_is_bool(v)) << name;
    return yyjson_get_bool(v);
}

// The strings of an array member of the summary; the test fails when it is
// not an array of strings.
inline std::vector<std::string> summary_strings(const char *name) {
    std::vector<std::string> items;
    SummaryDoc s;
    yyjson_val *arr = s.member(name);
    EXPECT_TRUE(yyjson_is_arr(arr)) << name;
    size_t idx, max;
    yyjson_val *v;
    yyjson_arr_foreach(arr, idx, max, v) {
        EXPECT_TRUE(yyjson_is_str(v)) << name;
        items.emplace_back(yyjson_is_str(v) ? yyjson_get_str(v) : "<not a string>");
    }
    return items;
}
