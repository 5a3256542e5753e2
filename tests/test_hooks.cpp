// SPDX-License-Identifier: MIT
// Host callbacks and the context store.
#include "recording_host.hpp"
#include "support.hpp"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// The user-interface callbacks, recorded with the user pointer of every call.
RecordingHost host;

// What the uuid and validation callbacks saw, with the user pointer of every
// call.
struct Seen {
    // One entry per call, so a vector's size is the number of calls and its contents show which
    // user pointer came with them.
    std::vector<void *> uuid, validation;
    // Stored as strings, so the records do not depend on how long the callback's arguments stay
    // readable.
    std::vector<std::string> services, requests;
    std::vector<size_t> uuid_caps;
    // Starts true and can only be cleared, so it says something only together with a check that
    // the uuid callback was called.
    bool uuid_buffer_zeroed = true;
    int intruders = 0;  // calls of callbacks that should never have been installed
} seen;

// Clears the records only. The installed callbacks and their user pointers stay, which lets a test
// look at one run at a time.
void forget_calls() {
    seen = Seen{};
    host.clear_records();
}

// Answers from a buffer that it overwrites on every call.
const char *on_translate_reusing(const char *key, const char *, void *) {
    // The static buffer is the point: a caller that kept the pointer instead of copying the text
    // would see it change with the next answer.
    static char buf[64];
    snprintf(buf, sizeof buf, "T(%s)", key);
    return buf;
}

// A well-behaved minting callback: it records its arguments, looks at the buffer before writing
// and reports success with 0.
int on_uuid(char *buf, size_t cap, void *user) {
    seen.uuid.push_back(user);
    seen.uuid_caps.push_back(cap);
    // The bound is inclusive because cap leaves out the terminator: with a cap of 255 the buffer
    // has 256 bytes, and bytes 0 to 255 are read.
    for (size_t i = 0; i <= cap; i++)
        if (buf[i] != '\0') seen.uuid_buffer_zeroed = false;
    strcpy(buf, "minted-id");
    return 0;
}

// Plays a service that accepts whatever it is asked. It keeps the service name and the request
// text for the tests and answers with a fixed reply.
int on_validation(const char *service, const char *request, char *buf, int, void *user) {
    seen.validation.push_back(user);
    seen.services.push_back(service);
    seen.requests.push_back(request);
    strcpy(buf, R"({"IsOK":true})");
    return 0;
}

// The intruder functions are offered to the library only from inside a handler, where installing
// must be refused. Any call of one of them raises the counter, so a single check for 0 covers the
// five.
void intruder_alert(const char *, void *) { seen.intruders++; }
const char *intruder_translate(const char *, const char *, void *) {
    seen.intruders++;
    return "intruder";
}
void intruder_indicator(int, void *) { seen.intruders++; }
int intruder_uuid(char *buf, size_t, void *) {
    seen.intruders++;
    buf[0] = 'x';
    return 0;
}
int intruder_validation(const char *, const char *, char *, int, void *) {
    seen.intruders++;
    return -1;
}

// Distinct user pointers, one per callback.
int u_alert, u_translate, u_indicator, u_uuid, u_validation;

// Returns void because the ASSERT macros need that. A failed ASSERT leaves only this function, not
// the test that called it.
void install_all() {
    host.install_alert(&u_alert);
    host.install_translate(&u_translate);
    host.install_indicator(&u_indicator);
    ASSERT_EQ(vtnh_set_uuid_cb(on_uuid, &u_uuid), 0);
    ASSERT_EQ(vtnh_set_validation_cb(on_validation, &u_validation), 0);
}

// Runs the debrid validation without an "ID": an accepting service makes it
// use all five callbacks (indicator on and off, validation, a minted ID, the
// translated "Success" alert).
int run_validation() {
    // Forgetting first means that the counts checked afterwards belong to this run alone, even
    // when a test runs the validation several times.
    forget_calls();
    // -100 marks a failure to begin, so it is not mistaken for the status of the run itself.
    if (vtnh_invoke_begin("ValidateDebridServiceSettings") != 0) return -100;
    return vtnh_invoke();
}

// Comparing whole vectors checks the number of calls and the pointers at once. The indicator
// appears twice, for on and off, and the others once. It describes one validation run, so the
// records must have been cleared before that run.
void expect_all_five_with_their_users() {
    EXPECT_EQ(host.alert_users, std::vector<void *>{&u_alert});
    EXPECT_EQ(host.translate_users, std::vector<void *>{&u_translate});
    EXPECT_EQ(host.indicator_users, (std::vector<void *>{&u_indicator, &u_indicator}));
    EXPECT_EQ(seen.uuid, std::vector<void *>{&u_uuid});
    EXPECT_EQ(seen.validation, std::vector<void *>{&u_validation});
    EXPECT_EQ(seen.intruders, 0);
}

const char kItem[] = R"({"Key":"old","DisplayName":"old"})";

// Runs the version built-in on an item whose fields both read "old", so a test can tell whether
// they were rewritten. The item can only be set between beginning the invocation and running it,
// and -101 marks a failure of that step.
int run_version() {
    if (vtnh_invoke_begin("StringReplacement_Version") != 0) return -100;
    if (vtnh_arg_set_item(kItem) != 0) return -101;
    return vtnh_invoke();
}

}  // namespace

// Each callback has a variable of its own as user pointer, so a pointer handed to the wrong
// callback would show up.
TEST_F(Vtnh, CallbacksReceiveTheirUserPointers) {
    install_all();
    ASSERT_EQ(run_validation(), 0);
    expect_all_five_with_their_users();
    EXPECT_EQ(host.indicator, (std::vector<int>{1, 0}));
    EXPECT_EQ(seen.services, std::vector<std::string>{"debrid"});
    EXPECT_EQ(host.alerts, std::vector<std::string>{"Success"});
    // The minted ID does not stay internal: it comes back to the host as the output value "ID".
    EXPECT_STREQ(vtnh_out_value("ID"), "minted-id");
}

// Callbacks and context stay across invocations, registrations and scans.
TEST_F(Vtnh, HooksPersistUntilTheStateIsReleased) {
    install_all();
    ASSERT_EQ(vtnh_set_context("AppVersion", "2.0"), 0);
    ASSERT_EQ(run_validation(), 0);
    // Registering, unregistering, scanning and resetting the scan all happen between two
    // validation runs. None of them may drop a callback or a context value.
    ASSERT_EQ(vtnh_register(
                  "Host", [](const char *, void *) { return 0; }, nullptr),
              0);
    ASSERT_EQ(vtnh_unregister("Host"), 0);
    ASSERT_EQ(vtnh_scan_template(R"({"Type":"NativeHandler","DefaultValue":"A"})"), 1);
    vtnh_scan_reset();
    // Running the validation again clears the earlier records, so the check below speaks only of
    // the state after those calls.
    ASSERT_EQ(run_validation(), 0);
    expect_all_five_with_their_users();
    ASSERT_EQ(run_version(), 0);
    EXPECT_STREQ(vtnh_context_get("AppVersion"), "2.0");
    // The built-in writes a "v" in front of the context value, so "2.0" becomes "v2.0".
    EXPECT_STREQ(vtnh_item_get("Key"), "v2.0");
}

TEST_F(Vtnh, SettingACallbackAgainReplacesItAndNullRemovesIt) {
    install_all();
    int second = 0;
    // Only the indicator is installed again, with another pointer. The old pointer must not
    // receive a call any more.
    host.install_indicator(&second);
    ASSERT_EQ(run_validation(), 0);
    EXPECT_EQ(host.indicator_users, (std::vector<void *>{&second, &second}));

    const struct {
        const char *label;
        std::function<int()> remove;
    } removals[] = {
        {"alert", [] { return vtnh_set_alert_cb(nullptr, &u_alert); }},
        {"translate", [] { return vtnh_set_translate_cb(nullptr, &u_translate); }},
        {"indicator", [] { return vtnh_set_indicator_cb(nullptr, &u_indicator); }},
    };
    // Removing means passing a null function. The user pointer given along with it does not keep
    // the callback installed.
    for (const auto &r : removals) EXPECT_EQ(r.remove(), 0) << r.label;
    // The run still succeeds: alert, translate and indicator are optional, unlike the two
    // callbacks removed below.
    ASSERT_EQ(run_validation(), 0);
    EXPECT_TRUE(host.alert_users.empty());
    EXPECT_TRUE(host.translate_users.empty());
    EXPECT_TRUE(host.indicator_users.empty());
    EXPECT_EQ(seen.uuid.size(), 1u);

    // Without the uuid callback no ID can be minted.
    ASSERT_EQ(vtnh_set_uuid_cb(nullptr, nullptr), 0);
    EXPECT_EQ(run_validation(), VTNH_ERR_NO_CALLBACK);
    EXPECT_TRUE(seen.uuid.empty());
    // The service was still asked once although the run failed, so the validation comes before the
    // ID is minted. Swapping the two steps would change this count.
    EXPECT_EQ(seen.validation.size(), 1u);

    ASSERT_EQ(vtnh_set_validation_cb(nullptr, nullptr), 0);
    EXPECT_EQ(run_validation(), VTNH_ERR_NO_CALLBACK);
    EXPECT_STREQ(vtnh_last_error(), "no validation callback installed (vtnh_set_validation_cb)");
    EXPECT_TRUE(seen.validation.empty());
}

// Covers what the translator is given when key or display is NULL, and who owns the text it
// returns.
TEST_F(Vtnh, TranslateCallbackContract) {
    host.install_translate(&u_translate);
    forget_calls();
    ASSERT_EQ(run_handler("H",
                          [] {
                              vtnh_log_add("Key", "Display");
                              vtnh_log_add("KeyOnly", nullptr);
                              vtnh_log_add(nullptr, "DisplayOnly");
                              return 0;
                          }),
              0);
    // A null display is replaced by the key, and a null key arrives as an empty string, so the
    // translator is handed text in both cases.
    EXPECT_EQ(host.translations,
              (std::vector<std::pair<std::string, std::string>>{
                  {"Key", "Display"}, {"KeyOnly", "KeyOnly"}, {"", "DisplayOnly"}}));
    // A NULL answer keeps the display text.
    ASSERT_EQ(vtnh_log_count(), 3);
    EXPECT_STREQ(vtnh_log_text(0), "Display");
    EXPECT_STREQ(vtnh_log_text(1), "KeyOnly");
    EXPECT_STREQ(vtnh_log_text(2), "DisplayOnly");

    // An answer in storage that the callback reuses is copied at once.
    ASSERT_EQ(vtnh_set_translate_cb(on_translate_reusing, &u_translate), 0);
    ASSERT_EQ(run_handler("H",
                          [] {
                              vtnh_log_add("one", "1");
                              vtnh_log_add("two", "2");
                              return 0;
                          }),
              0);
    ASSERT_EQ(vtnh_log_count(), 2);
    // Both answers came from the same buffer. If the log kept the pointer, this line would read
    // "T(two)" as well.
    EXPECT_STREQ(vtnh_log_text(0), "T(one)");
    EXPECT_STREQ(vtnh_log_text(1), "T(two)");
}

// Any non-zero argument reaches the callback as 1, so 7 and -1 both arrive as 1.
TEST_F(Vtnh, IndicatorCallbackGetsZeroOrOne) {
    host.install_indicator(&u_indicator);
    forget_calls();
    ASSERT_EQ(run_handler("H",
                          [] {
                              vtnh_indicator(1);
                              vtnh_indicator(0);
                              vtnh_indicator(7);
                              vtnh_indicator(-1);
                              return 0;
                          }),
              0);
    EXPECT_EQ(host.indicator, (std::vector<int>{1, 0, 1, 1}));
    // Four calls, although the last two carry the same value: a repeated state is passed on and
    // not swallowed.
    EXPECT_EQ(host.indicator_users.size(), 4u);
}

// Follows the uuid callback through the buffer it is given, an overlong answer, and the two ways
// of failing.
TEST_F(Vtnh, UuidCallbackContract) {
    ASSERT_EQ(vtnh_set_uuid_cb(on_uuid, &u_uuid), 0);
    forget_calls();
    std::string minted;
    ASSERT_EQ(run_handler("H",
                          [&] {
                              // Copied into a string inside the handler, so the comparison after
                              // the run does not depend on how long the returned pointer lasts.
                              minted = str_or(vtnh_mint_id());
                              return 0;
                          }),
              0);
    EXPECT_EQ(minted, "minted-id");
    // The cap counts the characters of the identifier without the terminator.
    EXPECT_EQ(seen.uuid_caps, std::vector<size_t>{255});
    EXPECT_TRUE(seen.uuid_buffer_zeroed);
    EXPECT_EQ(seen.uuid, std::vector<void *>{&u_uuid});

    // A callback writing all 256 bytes gets its last byte cut.
    ASSERT_EQ(vtnh_set_uuid_cb(
                  [](char *buf, size_t cap, void *) {
                      // Fills the buffer to its last byte and leaves no terminator, so the library
                      // has to put one there itself. Of the 256 letters 255 remain.
                      memset(buf, 'z', cap + 1);
                      return 0;
                  },
                  nullptr),
              0);
    ASSERT_EQ(run_handler("H",
                          [&] {
                              minted = str_or(vtnh_mint_id());
                              return 0;
                          }),
              0);
    EXPECT_EQ(minted, std::string(255, 'z'));

    // A non-zero result or an empty identifier is a failure.
    const struct {
        const char *label;
        vtnh_uuid_fn fn;
        const char *message;
    } failures[] = {
        {"non-zero result",
         [](char *buf, size_t, void *) {
             // The buffer holds a usable identifier, but the result of 3 must outweigh it.
             strcpy(buf, "id");
             return 3;
         },
         "mint_id: uuid callback failed (3)"},
        {"empty text", [](char *, size_t, void *) { return 0; },
         "mint_id: uuid callback failed (0)"},
    };
    for (const auto &f : failures) {
        SCOPED_TRACE(f.label);
        ASSERT_EQ(vtnh_set_uuid_cb(f.fn, nullptr), 0);
        bool got_null = false;
        std::string message;
        // The run itself still ends with 0: a failed mint is reported to the handler by NULL and
        // the last error, and the handler decides what follows.
        ASSERT_EQ(run_handler("H",
                              [&] {
                                  got_null = vtnh_mint_id() == nullptr;
                                  message = vtnh_last_error();
                                  return 0;
                              }),
                  0);
        EXPECT_TRUE(got_null);
        EXPECT_EQ(message, f.message);
        // A failed mint must not leave an "ID" behind, not even the text that the first callback
        // wrote.
        EXPECT_EQ(vtnh_out_value("ID"), nullptr);
    }
}

TEST_F(Vtnh, AlertCallbackGetsTheTranslatedText) {
    host.install_alert(&u_alert);
    forget_calls();
    // Without an "ID" this built-in fails and raises an alert, which makes it a short way to get
    // one.
    ASSERT_EQ(vtnh_invoke_begin("EnterEditMode"), 0);
    EXPECT_EQ(vtnh_invoke(), VTNH_ERR_HANDLER_FAILED);
    // With no translator installed the alert carries the built-in display text.
    EXPECT_EQ(host.alerts,
              std::vector<std::string>{"Unable to save, please test the connection first."});
    EXPECT_EQ(host.alert_users, std::vector<void *>{&u_alert});

    ASSERT_EQ(vtnh_set_translate_cb(on_translate_reusing, nullptr), 0);
    forget_calls();
    ASSERT_EQ(vtnh_invoke_begin("EnterEditMode"), 0);
    EXPECT_EQ(vtnh_invoke(), VTNH_ERR_HANDLER_FAILED);
    // The translator here answers with the key in "T(...)", so the alert shows both that it was
    // asked and which key it was given.
    EXPECT_EQ(host.alerts, std::vector<std::string>{"T(VANTAROX_Code_UnableToSaveTest)"});
}

// Installing and removing are both refused while a handler runs, and the refusals must leave the
// five callbacks as they were.
TEST_F(Vtnh, CallbackChangesAreRefusedInsideAHandler) {
    install_all();
    std::vector<int> codes;
    std::vector<std::string> messages;
    ASSERT_EQ(run_handler("H",
                          [&] {
                              // Reads the last error right after each call, before the next
                              // refusal can write its own.
                              auto note = [&](int rc) {
                                  codes.push_back(rc);
                                  messages.push_back(vtnh_last_error());
                              };
                              note(vtnh_set_alert_cb(intruder_alert, nullptr));
                              note(vtnh_set_translate_cb(intruder_translate, nullptr));
                              note(vtnh_set_indicator_cb(intruder_indicator, nullptr));
                              note(vtnh_set_uuid_cb(intruder_uuid, nullptr));
                              note(vtnh_set_validation_cb(intruder_validation, nullptr));
                              // Removal goes through the same setters, so a null function must be
                              // refused as well.
                              note(vtnh_set_alert_cb(nullptr, nullptr));
                              note(vtnh_set_translate_cb(nullptr, nullptr));
                              // The translator in use stays for the rest of the run.
                              forget_calls();
                              vtnh_log_add("Key", "Display");
                              return 0;
                          }),
              0);
    // The number of calls is fixed first, so the loop cannot pass by having too few entries to
    // look at.
    ASSERT_EQ(codes.size(), 7u);
    for (size_t i = 0; i < codes.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(codes[i], VTNH_ERR_INVALID_ARG);
        EXPECT_EQ(messages[i], "callback change inside a handler");
    }
    EXPECT_EQ(host.translate_users, std::vector<void *>{&u_translate});
    EXPECT_EQ(seen.intruders, 0);
    // And every callback is still the one installed before.
    ASSERT_EQ(run_validation(), 0);
    expect_all_five_with_their_users();
}

TEST_F(Vtnh, SetContextRefusals) {
    ASSERT_EQ(vtnh_init(), 0);
    // One byte over each limit: 65536 + 1 for the key and 16777216 + 1 for the value.
    const std::string long_key(65537, 'k');
    const std::string long_value(16777217, 'v');
    const struct {
        const char *label;
        const char *key;
        const char *value;
        const char *message;
    } cases[] = {
        {"NULL key", nullptr, "v", "set_context: empty key"},
        {"empty key", "", "v", "set_context: empty key"},
        {"empty key, NULL value", "", nullptr, "set_context: empty key"},
        {"key of 65537 bytes", long_key.c_str(), "v", "key longer than 65536 bytes"},
        {"key of 65537 bytes, NULL value", long_key.c_str(), nullptr,
         "key longer than 65536 bytes"},
        {"value of 16777217 bytes", "k", long_value.c_str(), "value longer than 16777216 bytes"},
    };
    // The last case tries an overlong value on this same key. Reading "kept" afterwards shows that
    // a refused call does not touch the stored value.
    ASSERT_EQ(vtnh_set_context("k", "kept"), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // The key is checked even when the value is NULL, so asking to remove an empty or overlong
        // key is refused and not passed over as an absent one.
        EXPECT_EQ(vtnh_set_context(c.key, c.value), VTNH_ERR_INVALID_ARG);
        EXPECT_STREQ(vtnh_last_error(), c.message);
        EXPECT_STREQ(vtnh_context_get("k"), "kept");
    }
}

TEST_F(Vtnh, ContextKeyAndValueAtTheirLimits) {
    std::string key(65536, 'k');
    // The last byte differs from the rest, so a key or value cut at the end could not pass for the
    // whole one.
    key.back() = 'K';
    std::string value(16777216, 'v');
    value.back() = 'V';
    ASSERT_EQ(vtnh_set_context(key.c_str(), value.c_str()), 0);
    const char *got = vtnh_context_get(key.c_str());
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(strlen(got), value.size());
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of 16 MB.
    EXPECT_TRUE(std::string(got) == value);
    // A key one byte shorter is another key.
    EXPECT_EQ(vtnh_context_get(key.substr(1).c_str()), nullptr);
}

TEST_F(Vtnh, ContextSetReplaceAndRemove) {
    ASSERT_EQ(vtnh_set_context("a", "1"), 0);
    ASSERT_EQ(vtnh_set_context("b", "2"), 0);
    ASSERT_EQ(vtnh_set_context("c", "3"), 0);
    // Setting a key again replaces its value; the neighbours "a" and "c" are not involved.
    ASSERT_EQ(vtnh_set_context("b", "two"), 0);
    EXPECT_STREQ(vtnh_context_get("b"), "two");

    // Removing an absent key changes nothing.
    ASSERT_EQ(vtnh_unregister("nope"), VTNH_ERR_NOT_REGISTERED);
    EXPECT_EQ(vtnh_set_context("absent", nullptr), 0);
    EXPECT_STREQ(vtnh_last_error(), "\"nope\" is not registered");

    ASSERT_EQ(vtnh_set_context("a", nullptr), 0);
    EXPECT_EQ(vtnh_context_get("a"), nullptr);
    EXPECT_STREQ(vtnh_context_get("b"), "two");
    EXPECT_STREQ(vtnh_context_get("c"), "3");
    ASSERT_EQ(vtnh_set_context("a", "again"), 0);
    EXPECT_STREQ(vtnh_context_get("a"), "again");
    // Keys are compared byte for byte.
    EXPECT_EQ(vtnh_context_get("A"), nullptr);
    EXPECT_EQ(vtnh_context_get("a "), nullptr);
    EXPECT_EQ(vtnh_context_get(nullptr), nullptr);
    // Context keys live apart from the handlers, so the registry still holds just the built-ins.
    EXPECT_EQ(vtnh_count(), kBuiltinCount);
}

// The limit counts the keys that are present: a replacement is free, and a removal gives its place
// back.
TEST_F(Vtnh, AtMost4096ContextKeys) {
    auto key = [](int i) { return "key" + std::to_string(i); };
    for (int i = 0; i < 4096; i++) ASSERT_EQ(vtnh_set_context(key(i).c_str(), "v"), 0) << i;
    // With 4096 keys stored, a new one is refused and must not be readable afterwards.
    EXPECT_EQ(vtnh_set_context("one-too-many", "v"), VTNH_ERR_INVALID_ARG);
    EXPECT_STREQ(vtnh_last_error(), "too many context keys");
    EXPECT_EQ(vtnh_context_get("one-too-many"), nullptr);
    // Existing keys can still be set.
    EXPECT_EQ(vtnh_set_context(key(4095).c_str(), "new"), 0);
    EXPECT_STREQ(vtnh_context_get(key(4095).c_str()), "new");
    // An empty value is not a removal, so key0 keeps its place. If it gave the place up,
    // "two-more" below would fit in.
    EXPECT_EQ(vtnh_set_context(key(0).c_str(), ""), 0);
    // Removing one key makes room for one more, and the others stay.
    ASSERT_EQ(vtnh_set_context(key(2000).c_str(), nullptr), 0);
    EXPECT_EQ(vtnh_set_context("one-more", "m"), 0);
    // The one place freed by key2000 has gone to "one-more", so the table is full again.
    EXPECT_EQ(vtnh_set_context("two-more", "m"), VTNH_ERR_INVALID_ARG);
    for (int i = 0; i < 4096; i++) {
        // key2000 was removed, key4095 was replaced, key0 was emptied, and the others keep their
        // first value.
        const char *expected = i == 2000 ? nullptr : i == 4095 ? "new" : i == 0 ? "" : "v";
        const char *got = vtnh_context_get(key(i).c_str());
        if (!expected) {
            EXPECT_EQ(got, nullptr) << i;
        } else {
            EXPECT_STREQ(got, expected) << i;
        }
    }
    EXPECT_STREQ(vtnh_context_get("one-more"), "m");
}

// An empty value is stored and read back as "", but the built-ins treat it
// as not set.
TEST_F(Vtnh, EmptyContextValueCountsAsNotSetForTheBuiltins) {
    ASSERT_EQ(vtnh_set_context("AppVersion", ""), 0);
    const char *got = vtnh_context_get("AppVersion");
    // Tells an empty value, which gives a pointer to "", from an absent key, which gives NULL.
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got, "");
    EXPECT_EQ(run_version(), VTNH_ERR_NO_CALLBACK);
    EXPECT_STREQ(vtnh_last_error(), "StringReplacement_Version: context AppVersion not set");
    // The run failed before it wrote anything, so the item still has its old text.
    EXPECT_STREQ(vtnh_item_get("Key"), "old");

    ASSERT_EQ(vtnh_set_context("AppVersion", nullptr), 0);
    // An absent key leads to the same status as the empty value did.
    EXPECT_EQ(run_version(), VTNH_ERR_NO_CALLBACK);

    ASSERT_EQ(vtnh_set_context("AppVersion", "1.2"), 0);
    ASSERT_EQ(run_version(), 0);
    EXPECT_STREQ(vtnh_item_get("Key"), "v1.2");
    // The version goes into both the key and the display name.
    EXPECT_STREQ(vtnh_item_get("DisplayName"), "v1.2");
}

// "UserID" is read as stored, an empty one staying empty; "ProfileID"
// counts as not set when empty and is then sent as "0".
TEST_F(Vtnh, EmptyUserIdStaysEmptyWhileEmptyProfileIdDoesNot) {
    install_all();
    ASSERT_EQ(vtnh_set_context("UserID", ""), 0);
    ASSERT_EQ(vtnh_set_context("ProfileID", ""), 0);
    ASSERT_EQ(run_validation(), 0);
    ASSERT_EQ(seen.requests.size(), 1u);
    // The fragment is matched as raw text, so it also fixes the order of the two members and the
    // absence of blanks between them.
    EXPECT_NE(seen.requests[0].find(R"("UserID":"","ProfileID":"0")"), std::string::npos)
        << seen.requests[0];
    // The output values follow the request: the user stays empty and the profile reads "0".
    EXPECT_STREQ(vtnh_out_value("UserID"), "");
    EXPECT_STREQ(vtnh_out_value("ProfileID"), "0");
}

TEST_F(Vtnh, ContextChangesAreRefusedInsideAHandler) {
    ASSERT_EQ(vtnh_set_context("AppVersion", "1.2"), 0);
    std::vector<int> codes;
    std::vector<std::string> messages;
    std::string read_inside;
    // The handler returns 0 and the run succeeds, so a refused change is not itself a failure of
    // the run.
    ASSERT_EQ(run_handler("H",
                          [&] {
                              auto note = [&](int rc) {
                                  codes.push_back(rc);
                                  messages.push_back(vtnh_last_error());
                              };
                              note(vtnh_set_context("AppVersion", "9.9"));
                              note(vtnh_set_context("AppVersion", nullptr));
                              note(vtnh_set_context("New", "v"));
                              // A null key would be "empty key" outside a handler. Here the
                              // message is the one about the handler, so that check comes first.
                              note(vtnh_set_context(nullptr, nullptr));
                              // Reading stays allowed during a run and must give the value from
                              // before the refused calls.
                              read_inside = str_or(vtnh_context_get("AppVersion"));
                              return 0;
                          }),
              0);
    ASSERT_EQ(codes.size(), 4u);
    for (size_t i = 0; i < codes.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(codes[i], VTNH_ERR_INVALID_ARG);
        EXPECT_EQ(messages[i], "vtnh_set_context inside a handler");
    }
    EXPECT_EQ(read_inside, "1.2");
    EXPECT_STREQ(vtnh_context_get("AppVersion"), "1.2");
    EXPECT_EQ(vtnh_context_get("New"), nullptr);
}

// Reading a context key leaves the registry empty, while setting one initialises the library and
// brings the built-ins in.
TEST_F(Vtnh, ContextReadsDoNotInitialise) {
    EXPECT_EQ(vtnh_context_get("AppVersion"), nullptr);
    EXPECT_EQ(vtnh_context_get(nullptr), nullptr);
    EXPECT_EQ(vtnh_count(), 0);
    ASSERT_EQ(vtnh_set_context("AppVersion", "1.2"), 0);
    EXPECT_EQ(vtnh_count(), kBuiltinCount);
    EXPECT_STREQ(vtnh_context_get("AppVersion"), "1.2");
}

// ---- callbacks that call back into the library ---------------------------------

namespace {

// What the handler calls, and what the callback calls once from inside.
struct Reentry {
    const char *name;
    const char *callback;     // the callback that calls back in
    // Both calls give their result as text, so that statuses, pointers and messages can share one
    // table.
    std::string (*inner)();   // what that callback calls
    std::string (*outer)();   // what the handler calls; NULL: run EnterEditMode without "ID"
    const char *want_inner;   // the inner call's result and last error
    const char *want_outer;   // the outer call's result (or the run's status)
    const char *want_calls;   // the callbacks entered, in order
    const char *want_record;  // log lines, message and "ID" after the run
};

// The state of the case being run. The test replaces it for each case and must set c before a
// callback can fire, because entered() reads through it.
struct Callbacks {
    const Reentry *c = nullptr;
    std::string calls, inner;
    // Allows one call back per case, so a callback that is entered again later does not start
    // another.
    bool fired = false;
    // Above zero while the inner call is running, which is how a nested entry is told from a later
    // one.
    int depth = 0;
} cb;

// Records the entry of a callback and, the first time, makes its call back
// in. A callback entered again while it runs is recorded and does nothing.
void entered(const char *which) {
    bool calling_back = strcmp(cb.c->callback, which) == 0;
    // Entries are joined by blanks in order, as in "translate alert translate".
    cb.calls += cb.calls.empty() ? which : std::string(" ") + which;
    if (!calling_back) return;
    // No expected text in the table contains this mark, so a library that enters the running
    // callback again fails the case without looping.
    if (cb.depth > 0) {
        cb.calls += "(re-entered)";
        return;
    }
    if (cb.fired) return;
    // Both this flag and the depth are set before the inner call, since that call may come back
    // here through another callback.
    cb.fired = true;
    cb.depth++;
    cb.inner = cb.c->inner();
    cb.depth--;
}

std::string status(int rc) { return std::to_string(rc); }
// The call that gave rc has finished before the last error is read, so the text belongs to that
// call. A success with no error text gives "0 " with the trailing blank, as in the table.
std::string status_err(int rc) { return status(rc) + " " + vtnh_last_error(); }
std::string text_err(const char *s) { return str_or(s) + " " + vtnh_last_error(); }

// The answer is built only after entered() returns. The string is static because its characters
// must outlive the return.
const char *reentry_translate(const char *key, const char *, void *) {
    static std::string answer;
    entered("translate");
    answer = std::string("T(") + key + ")";
    return answer.c_str();
}
int reentry_uuid(char *buf, size_t, void *) {
    // The inner call is made before the buffer is filled, so an identifier minted inside would be
    // seen apart from the one written here.
    entered("uuid");
    strcpy(buf, "uuid-1");
    return 0;
}
void reentry_indicator(int, void *) { entered("indicator"); }
void reentry_alert(const char *, void *) { entered("alert"); }

// With a null key the display text serves as the key too, hence the "missing=missing" in the
// expected records.
std::string log_inner() { return status_err(vtnh_log_add(nullptr, "missing")); }
std::string message_inner() { return status_err(vtnh_result_set_message("inner", nullptr)); }
std::string mint_inner() { return text_err(vtnh_mint_id()); }
// A null ID asks the commit to mint one, which is what leads it back to the uuid callback.
std::string commit_inner() { return status_err(vtnh_commit_connection("RT", nullptr)); }
std::string indicator_inner() { return status_err(vtnh_indicator(0)); }
std::string log_key_inner() { return status_err(vtnh_log_add("k2", nullptr)); }

// The outer calls give the status alone, because the last error may still hold what the inner call
// left.
std::string log_outer() { return status(vtnh_log_add("k", "d")); }
std::string message_outer() { return status(vtnh_result_set_message("k", "d")); }
std::string mint_outer() { return str_or(vtnh_mint_id()); }
std::string commit_outer() { return status(vtnh_commit_connection("RT", "u")); }
std::string indicator_outer() { return status(vtnh_indicator(1)); }

#define NO_UUID "mint_id: no uuid callback installed (vtnh_set_uuid_cb)"
#define NO_UUID_COMMIT "commit_connection: no uuid callback to mint ID"

// Traced for the first row: the handler logs k, the translator is entered and logs "missing"
// itself. That line stays untranslated, because the translator counts as not installed while it
// runs, and it is stored first. Then the answer "T(k)" comes back and the outer line follows as
// [k=T(k)].
const Reentry kReentries[] = {
    // The translate callback logs its misses or sets a message: the inner
    // call keeps its text untranslated, and its line comes first.
    {"translate logs from a log line", "translate", log_inner, log_outer, "0 ", "0", "translate",
     "log [missing=missing] [k=T(k)]; message -; ID -"},
    {"translate logs from the message", "translate", log_inner, message_outer, "0 ", "0",
     "translate", "log [missing=missing]; message k=T(k); ID -"},
    {"translate logs from an alert", "translate", log_inner, nullptr, "0 ", "-3", "translate alert",
     "log [missing=missing]; message -; ID -"},
    {"translate sets the message from a log line", "translate", message_inner, log_outer, "0 ", "0",
     "translate", "log [k=T(k)]; message inner=inner; ID -"},
    {"translate sets the message from the message", "translate", message_inner, message_outer, "0 ",
     "0", "translate", "log; message k=T(k); ID -"},
    // The uuid callback asks for an ID itself: no callback to mint with.
    {"uuid mints from a mint", "uuid", mint_inner, mint_outer, "<NULL> " NO_UUID, "uuid-1", "uuid",
     "log; message -; ID uuid-1"},
    {"uuid commits from a mint", "uuid", commit_inner, mint_outer, "-4 " NO_UUID_COMMIT, "uuid-1",
     "uuid", "log; message -; ID uuid-1"},
    {"uuid mints from a commit", "uuid", mint_inner, commit_outer, "<NULL> " NO_UUID, "0", "uuid",
     "log; message -; ID uuid-1"},
    {"uuid commits from a commit", "uuid", commit_inner, commit_outer, "-4 " NO_UUID_COMMIT, "0",
     "uuid", "log; message -; ID uuid-1"},
    // The indicator callback switches the indicator: it is not called again.
    {"indicator switches from a switch", "indicator", indicator_inner, indicator_outer, "0 ", "0",
     "indicator", "log; message -; ID -"},
    // Other callbacks answer from inside a callback.
    {"translate switches the indicator", "translate", indicator_inner, log_outer, "0 ", "0",
     "translate indicator", "log [k=T(k)]; message -; ID -"},
    {"translate mints", "translate", mint_inner, log_outer, "uuid-1 ", "0", "translate uuid",
     "log [k=T(k)]; message -; ID uuid-1"},
    {"uuid logs a translated line", "uuid", log_key_inner, mint_outer, "0 ", "uuid-1",
     "uuid translate", "log [k2=T(k2)]; message -; ID uuid-1"},
    {"indicator logs a translated line", "indicator", log_key_inner, indicator_outer, "0 ", "0",
     "indicator translate", "log [k2=T(k2)]; message -; ID -"},
    {"alert logs a translated line", "alert", log_key_inner, nullptr, "0 ", "-3",
     "translate alert translate", "log [k2=T(k2)]; message -; ID -"},
};

#undef NO_UUID
#undef NO_UUID_COMMIT

// GoogleTest finds this overload by the type's namespace and prints the row's name instead of its
// raw bytes.
void PrintTo(const Reentry &r, std::ostream *os) { *os << r.name; }

class CallingBack : public Vtnh, public ::testing::WithParamInterface<Reentry> {};

std::string g_outer;
// Registered handlers are plain functions, so the result goes out through a global. Returning 0 in
// any case keeps the status of the run apart from the result of the outer call.
int h_outer(const char *, void *) {
    g_outer = cb.c->outer();
    return 0;
}

// While a callback runs, the library treats that one callback as not installed and the others as
// available. Each row is checked by the inner result, the outer result, the order of entries and
// the record left by the run.
TEST_P(CallingBack, FindsItsOwnCallbackNotInstalled) {
    const Reentry &r = GetParam();
    // Old calls and the fired flag would otherwise carry over from the case before.
    cb = Callbacks{};
    cb.c = &r;
    g_outer.clear();
    ASSERT_EQ(vtnh_set_translate_cb(reentry_translate, nullptr), 0);
    ASSERT_EQ(vtnh_set_uuid_cb(reentry_uuid, nullptr), 0);
    ASSERT_EQ(vtnh_set_indicator_cb(reentry_indicator, nullptr), 0);
    ASSERT_EQ(vtnh_set_alert_cb(reentry_alert, nullptr), 0);
    ASSERT_EQ(vtnh_register("Outer", h_outer, nullptr), 0);
    // Rows without an outer call use the built-in's own alert, so the callbacks are reached
    // without a host handler.
    ASSERT_EQ(vtnh_invoke_begin(r.outer ? "Outer" : "EnterEditMode"), 0);
    int rc = vtnh_invoke();
    if (r.outer) {
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(g_outer, r.want_outer);
    } else {
        // For these rows the expected outer text is the status of the run, "-3".
        EXPECT_EQ(status(rc), r.want_outer);
    }
    EXPECT_EQ(cb.inner, r.want_inner);
    EXPECT_EQ(cb.calls, r.want_calls);

    // Puts the log, message and ID into one text, such as "log [k=T(k)]; message -; ID -", so that
    // one comparison covers the whole record.
    std::string record = "log";
    for (int i = 0; i < vtnh_log_count(); i++)
        record += std::string(" [") + vtnh_log_key(i) + "=" + vtnh_log_text(i) + "]";
    record += "; message ";
    // The key is tested first because it is NULL when no message was set, and a std::string cannot
    // be made from that.
    record += vtnh_result_message_key()
                  ? std::string(vtnh_result_message_key()) + "=" + str_or(vtnh_result_message())
                  : "-";
    record += "; ID " + str_or(vtnh_out_value("ID"), "-");
    EXPECT_EQ(record, r.want_record);
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them to be
// unique, so two rows may not differ in punctuation alone. "uuid mints from a mint" becomes
// "uuid_mints_from_a_mint".
std::string reentry_name(const ::testing::TestParamInfo<Reentry> &info) {
    std::string n;
    // The cast matters because isalnum is undefined for negative values, which a plain char may
    // hold.
    for (const char *c = info.param.name; *c; c++)
        n += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(EachCallback, CallingBack, ::testing::ValuesIn(kReentries), reentry_name);

}  // namespace
