// SPDX-License-Identifier: MIT
// How long returned texts live, in the patterns ordinary host code writes:
// several vtnh_item_get texts at once, a caching getter asked again, a
// result text passed on to the next invocation, the missing list walked
// while registering. Under ASan a read of a freed text ends the test at once.
#include <cstring>
#include <string>
#include <vector>

#include "support.hpp"

namespace {

constexpr const char kItem[] =
    R"({"Server":{"Host":"media.example.org","Port":8096},"Name":"Living room","On":true})";

int noop(const char *, void *) { return 0; }

// Opens an invocation of an unregistered name with kItem as the item.
void open_with_item(const char *item = kItem) {
    ASSERT_EQ(vtnh_invoke_begin("Read"), 0);
    ASSERT_EQ(vtnh_arg_set_item(item), 0);
}

class Lifetimes : public Vtnh {};

TEST_F(Lifetimes, ItemTextsOfDifferentPathsLiveSideBySide) {
    open_with_item();
    // printf("%s %s", vtnh_item_get(...), vtnh_item_get(...))
    const char *host = vtnh_item_get("Server.Host");
    const char *port = vtnh_item_get("Server.Port");
    const char *server = vtnh_item_get("server");
    const char *on = vtnh_item_get("On");
    EXPECT_STREQ(host, "media.example.org");
    EXPECT_STREQ(port, "8096");
    EXPECT_STREQ(server, R"({"Host":"media.example.org","Port":8096})");
    EXPECT_STREQ(on, "true");
    // Paths that find nothing leave every text as it was.
    EXPECT_EQ(vtnh_item_get("Server.None"), nullptr);
    EXPECT_EQ(vtnh_item_get(nullptr), nullptr);
    EXPECT_STREQ(host, "media.example.org");
    // The same path again, unchanged: the same text.
    EXPECT_EQ(vtnh_item_get("Server.Host"), host);
    EXPECT_EQ(vtnh_item_get("Server.Port"), port);
}

TEST_F(Lifetimes, AnEditedMemberGivesANewTextAndLeavesTheOthers) {
    static const char *host_before;
    int rc = run_handler(
        "Edit",
        [] {
            EXPECT_STREQ(vtnh_item_get("Name"), "Living room");
            host_before = vtnh_item_get("Server.Host");
            EXPECT_EQ(vtnh_item_set("Name", "Kitchen"), 0);
            const char *name_after = vtnh_item_get("Name");
            EXPECT_STREQ(name_after, "Kitchen");
            EXPECT_STREQ(host_before, "media.example.org");
            EXPECT_EQ(vtnh_item_get("Server.Host"), host_before);
            return 0;
        },
        [] { ASSERT_EQ(vtnh_arg_set_item(kItem), 0); });
    EXPECT_EQ(rc, 0);
    EXPECT_STREQ(vtnh_item_get("Name"), "Kitchen");
    EXPECT_STREQ(host_before, "media.example.org");
}

// The texts read from an item stay valid across the next invocation, until
// the first read of its item.
TEST_F(Lifetimes, ItemTextsOutliveTheirDocumentUntilTheNextRead) {
    open_with_item();
    const char *host = vtnh_item_get("Server.Host");
    const char *name = vtnh_item_get("Name");
    open_with_item(R"({"Server":{"Host":"other"},"Name":"Other"})");
    EXPECT_STREQ(host, "media.example.org");
    EXPECT_STREQ(name, "Living room");
    EXPECT_STREQ(vtnh_item_get("Server.Host"), "other");
    EXPECT_STREQ(vtnh_item_get("Name"), "Other");
    // A path passed in from a text of the earlier document, which this very
    // read lets go, and from a text of the same document.
    open_with_item(R"({"Other":"found"})");
    const char *path = vtnh_item_get("Other");
    open_with_item(R"({"found":"yes"})");
    EXPECT_STREQ(vtnh_item_get(path), "yes");
    open_with_item(R"({"Other":"found","found":"yes"})");
    path = vtnh_item_get("Other");
    EXPECT_STREQ(vtnh_item_get(path), "yes");
    EXPECT_STREQ(path, "found");
}

// Beyond the 4096 paths that keep texts of their own, further paths share
// one text, as every path did before.
TEST_F(Lifetimes, PathsBeyondTheMapShareOneText) {
    constexpr int kPaths = 4096 + 3;
    std::string item = "{";
    for (int i = 0; i < kPaths; i++)
        item += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":\"v" + std::to_string(i) + "\"";
    item += "}";
    open_with_item(item.c_str());
    std::vector<const char *> texts;
    for (int i = 0; i < kPaths; i++)
        texts.push_back(vtnh_item_get(("m" + std::to_string(i)).c_str()));
    for (int i = 0; i < 4096; i++) ASSERT_EQ(texts[i], "v" + std::to_string(i)) << i;
    EXPECT_STREQ(texts[kPaths - 1], ("v" + std::to_string(kPaths - 1)).c_str());
    // The kept paths still answer with their own texts.
    EXPECT_EQ(vtnh_item_get("m0"), texts[0]);
}

// ---- the caching getters ------------------------------------------------------

struct Cached {
    const char *name;
    const char *(*get)();
};

const Cached kCached[] = {
    {"vtnh_result_json", vtnh_result_json},
    {"vtnh_out_json", vtnh_out_json},
    {"vtnh_out_item_json", vtnh_out_item_json},
    {"vtnh_item_get", [] { return vtnh_item_get("Server.Host"); }},
};

TEST_F(Lifetimes, ACachingGetterAskedAgainWithoutAChangeGivesTheSameText) {
    ASSERT_EQ(vtnh_register("Run", noop, nullptr), 0);
    ASSERT_EQ(vtnh_invoke_begin("Run"), 0);
    ASSERT_EQ(vtnh_arg_set("A", "1"), 0);
    ASSERT_EQ(vtnh_arg_set_item(kItem), 0);
    ASSERT_EQ(vtnh_invoke(), 0);
    for (const Cached &c : kCached) {
        SCOPED_TRACE(c.name);
        const char *first = c.get();
        ASSERT_NE(first, nullptr);
        std::string copy = first;
        EXPECT_EQ(c.get(), first);
        EXPECT_EQ(c.get(), first);
        EXPECT_EQ(copy, first);
    }
    // After a change the text is new and shows it.
    ASSERT_EQ(vtnh_arg_set("A", "2"), 0);
    EXPECT_NE(strstr(vtnh_out_json(), "\"A\":\"2\""), nullptr);
    EXPECT_NE(strstr(vtnh_result_json(), "\"A\":\"2\""), nullptr);
}

TEST_F(Lifetimes, TheMintedIdIsTheSameTextWhileItStands) {
    ASSERT_EQ(vtnh_set_uuid_cb(
                  [](char *buf, size_t, void *) {
                      memcpy(buf, "id-1", 5);
                      return 0;
                  },
                  nullptr),
              0);
    int rc = run_handler("Mint", [] {
        const char *first = vtnh_mint_id();
        EXPECT_STREQ(first, "id-1");
        EXPECT_EQ(vtnh_mint_id(), first);
        EXPECT_EQ(vtnh_set("ID", "host"), 0);
        EXPECT_STREQ(vtnh_mint_id(), "host");
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

// ---- the result record across the next vtnh_invoke_begin -----------------------

TEST_F(Lifetimes, SaveNewServerHandsItsItemToTheNextInvocation) {
    ASSERT_EQ(vtnh_invoke_begin("SaveNewServer"), 0);
    ASSERT_EQ(vtnh_arg_set("ID", "1"), 0);
    ASSERT_EQ(vtnh_arg_set("RuntimeType", "SMB"), 0);
    ASSERT_EQ(vtnh_invoke(), 0);
    // "the page runs NetworkPageReload next"
    const char *next = vtnh_result_item();
    ASSERT_NE(next, nullptr);
    ASSERT_EQ(vtnh_register("NetworkPageReload", noop, nullptr), 0);
    ASSERT_EQ(vtnh_invoke_begin("NetworkPageReload"), 0);
    EXPECT_EQ(vtnh_result_item(), nullptr);  // the new invocation has no result yet
    ASSERT_EQ(vtnh_arg_set_item(next), 0);
    EXPECT_STREQ(vtnh_item_get("DefaultValue"), "NetworkPageReload");
    EXPECT_EQ(vtnh_invoke(), 0);
}

struct ResultText {
    const char *name;
    const char *(*get)();
};

const ResultText kResultTexts[] = {
    {"vtnh_result_message", vtnh_result_message},
    {"vtnh_result_message_key", vtnh_result_message_key},
    {"vtnh_result_new_page", vtnh_result_new_page},
    {"vtnh_result_item", vtnh_result_item},
    {"vtnh_result_setting", [] { return vtnh_result_setting(0); }},
    {"vtnh_log_key", [] { return vtnh_log_key(0); }},
    {"vtnh_log_text", [] { return vtnh_log_text(0); }},
};

int fill_result(const char *, void *) {
    vtnh_result_set_message("Key", "Text");
    vtnh_result_set_new_page(R"({"page":1})");
    vtnh_result_set_item(R"({"item":1})");
    vtnh_result_add_setting(R"({"setting":1})");
    vtnh_log_add("LogKey", "LogText");
    return 0;
}

TEST_F(Lifetimes, ResultTextsLastUntilTheNextRun) {
    ASSERT_EQ(vtnh_register("Fill", fill_result, nullptr), 0);
    ASSERT_EQ(vtnh_invoke_begin("Fill"), 0);
    ASSERT_EQ(vtnh_invoke(), 0);
    std::vector<std::pair<const char *, std::string>> kept;
    for (const ResultText &r : kResultTexts) {
        ASSERT_NE(r.get(), nullptr) << r.name;
        kept.emplace_back(r.get(), r.get());
    }
    // A refused and a successful vtnh_invoke_begin, arguments from the kept
    // texts: every text still reads as it did.
    ASSERT_EQ(vtnh_invoke_begin(""), VTNH_ERR_INVALID_ARG);
    ASSERT_EQ(vtnh_invoke_begin(kept[0].first), 0);
    ASSERT_EQ(vtnh_arg_set(kept[5].first, kept[6].first), 0);
    ASSERT_EQ(vtnh_arg_set_json(kept[4].first), 0);
    ASSERT_EQ(vtnh_arg_set_item(kept[3].first), 0);
    for (size_t i = 0; i < kept.size(); i++)
        EXPECT_EQ(kept[i].first, kept[i].second) << kResultTexts[i].name;
    for (const ResultText &r : kResultTexts) EXPECT_EQ(r.get(), nullptr) << r.name;
    EXPECT_STREQ(vtnh_out_value("LogKey"), "LogText");
    EXPECT_STREQ(vtnh_out_value("setting"), "1");
    EXPECT_STREQ(vtnh_item_get("item"), "1");
    EXPECT_EQ(vtnh_invoke(), VTNH_ERR_NOT_REGISTERED);  // the run empties the record
    EXPECT_STREQ(vtnh_last_error(), "no handler registered as \"Text\"");
}

// ---- the missing list while registering -----------------------------------------

constexpr const char kNeeds[] = R"([
  {"Type":"NativeHandler","DefaultValue":"A"}, {"Type":"NativeHandler","DefaultValue":"B"},
  {"Type":"NativeHandler","DefaultValue":"C"}, {"Type":"NativeHandler","DefaultValue":"D"},
  {"Type":"NativeHandler","DefaultValue":"E"}])";

TEST_F(Lifetimes, TheMissingListWalkedFromItsEndRegistersEveryName) {
    ASSERT_EQ(vtnh_init(), 0);
    ASSERT_EQ(vtnh_scan_template(kNeeds), 5);
    ASSERT_EQ(vtnh_missing_count(), 5);
    std::vector<std::string> registered;
    for (int i = vtnh_missing_count() - 1; i >= 0; i--) {
        const char *name = vtnh_missing(i);
        ASSERT_NE(name, nullptr) << i;
        registered.emplace_back(name);
        ASSERT_EQ(vtnh_register(name, noop, nullptr), 0);
    }
    EXPECT_EQ(registered, (std::vector<std::string>{"E", "D", "C", "B", "A"}));
    EXPECT_EQ(vtnh_missing_count(), 0);
}

// The list follows the registry: walked forwards, each registration shifts
// the names after it, so every other name is passed over.
TEST_F(Lifetimes, TheMissingListWalkedForwardsShiftsUnderTheLoop) {
    ASSERT_EQ(vtnh_init(), 0);
    ASSERT_EQ(vtnh_scan_template(kNeeds), 5);
    for (int i = 0; i < vtnh_missing_count(); i++)
        ASSERT_EQ(vtnh_register(vtnh_missing(i), noop, nullptr), 0);
    EXPECT_EQ(vtnh_missing_count(), 2);
    EXPECT_STREQ(vtnh_missing(0), "B");
    EXPECT_STREQ(vtnh_missing(1), "D");
}

}  // namespace
