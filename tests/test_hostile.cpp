// SPDX-License-Identifier: MIT
// Hostile inputs: extreme nesting through every JSON entry point, sizes at
// and one byte past every limit, invalid UTF-8 and escaped NUL characters,
// a validation callback that asks for odd buffer sizes, the JSON paths on a
// thread with the 1 MiB stack of a mobile app's background thread, and the
// JSONTestSuite files through every JSON entry point.
#include <pthread.h>
#include <yyjson.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "../src/base/read_flags.hpp"
#include "recording_host.hpp"
#include "summary_reader.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;

// A std::string copy makes EXPECT_EQ compare the text instead of two pointers, and it stays
// unchanged when a later call writes a new message.
std::string last_error() { return vtnh_last_error(); }

// A JSON text that reads strictly: valid JSON and valid UTF-8.
bool strict_json(const char *text) {
    if (!text) return false;
    // Flags of 0 select yyjson's standard reading, without any of its extensions. The free below
    // also accepts the NULL of a failed read.
    yyjson_doc *doc = yyjson_read(text, strlen(text), 0);
    yyjson_doc_free(doc);
    return doc != nullptr;
}

// Every text a JSON getter hands out now is strict JSON (or NULL).
void expect_getters_strict() {
    for (const char *text : {vtnh_out_json(), vtnh_out_item_json(), vtnh_result_json(),
                             vtnh_result_new_page(), vtnh_result_item(), vtnh_result_setting(0)})
        if (text) {
            // Only the first 200 bytes are printed, as some of these texts are tens of megabytes
            // long.
            EXPECT_TRUE(strict_json(text)) << std::string(text).substr(0, 200);
        }
}

// Runs f on a thread whose stack is 1 MiB, as an app's background thread has.
void on_small_stack(const std::function<void()> &f) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // A failed ASSERT leaves only this helper, so the caller goes on without f having run; the
    // failure is still recorded.
    ASSERT_EQ(pthread_attr_setstacksize(&attr, size_t{1} << 20), 0);
    pthread_t t;
    // pthread_create needs a plain function, so the lambda captures nothing and gets f through its
    // void pointer.
    auto body = [](void *p) -> void * {
        (*static_cast<const std::function<void()> *>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&t, &attr, body, const_cast<std::function<void()> *>(&f)), 0);
    // The thread uses f by address. Joining before the return keeps f, and the locals it refers
    // to, alive for as long as the thread needs them.
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
}

// ---- a scriptable validation callback --------------------------------------

struct Validation {
    std::vector<int> asks;  // answers of the first calls, in order
    std::string response;   // written by the call after them
    bool fill_cap = false;  // pad the response with spaces to exactly cap
    std::vector<int> caps;  // cap of every call
    // Counts the calls and doubles as the index into asks, so a Validation serves one run and is
    // not reset.
    int calls = 0;
};
// Borrowed, not owned: validate points it at its argument, which must stay alive until the run is
// over.
Validation *g_val;

// Returns 0 once the answer is in buf, or a positive number to ask for a buffer of that size. A
// response of 16777216 bytes offered 65536 returns 16777216 and is written by the next call,
// provided the library offers that much.
int validation_cb(const char *, const char *, char *buf, int cap, void *) {
    Validation &v = *g_val;
    v.caps.push_back(cap);
    int i = v.calls++;
    // The scripted answers come first. With asks {70000, 80000} the first call returns 70000 and
    // the second 80000, whatever cap they were given; the response is reached only by a third
    // call.
    if (i < static_cast<int>(v.asks.size())) return v.asks[i];
    if (v.response.size() > static_cast<size_t>(cap)) return static_cast<int>(v.response.size());
    // No terminating NUL is written, so the library must not rely on the callback for one.
    memcpy(buf, v.response.data(), v.response.size());
    if (v.fill_cap)
        memset(buf + v.response.size(), ' ', static_cast<size_t>(cap) - v.response.size());
    return 0;
}

// Records the alerts of the validation runs.
RecordingHost g_host;

// Always the same text, so that no run depends on a random value.
int uuid_cb(char *buf, size_t cap, void *) {
    snprintf(buf, cap, "minted");
    return 0;
}

// Runs a validation handler with the callback v and returns its status.
int validate(Validation &v, const char *handler = "ValidateDebridServiceSettings") {
    // Set before vtnh_invoke, since the callback reads it during the run. The callbacks are
    // registered again on every call, which lets tests shut the library down between two runs.
    g_val = &v;
    // Drops the alerts of earlier runs, so a test can compare g_host.alerts with the alerts of
    // this run alone.
    g_host.clear_records();
    EXPECT_EQ(vtnh_set_validation_cb(validation_cb, nullptr), 0);
    g_host.install_alert();
    EXPECT_EQ(vtnh_set_uuid_cb(uuid_cb, nullptr), 0);
    EXPECT_EQ(vtnh_invoke_begin(handler), 0);
    // A setting of the host's own, which ValidationBuffer later expects to find unchanged.
    EXPECT_EQ(vtnh_arg_set("ID", "host-id"), 0);
    return vtnh_invoke();
}

// ---- deep nesting -----------------------------------------------------------

// 10 million levels for every entry point that takes up to 64 MiB; the
// validation answer is bounded at 16 MiB, so it nests as deep as that allows.
constexpr size_t kDeep = 10'000'000;

const std::string &deep_array() {
    // Built once and shared by the cases. The text has 20,000,000 bytes, well below the 67,108,864
    // allowed, so what is tested is its depth and not its size.
    static const std::string s = std::string(kDeep, '[') + std::string(kDeep, ']');
    return s;
}
const std::string &deep_object() {
    static const std::string s = "{\"a\":" + deep_array() + "}";
    return s;
}
// A handler node below the nesting, where no scan looks.
const std::string &deep_template() {
    static const std::string s = "{\"a\":" + std::string(kDeep, '[') +
                                 "{\"Type\":\"NativeHandler\",\"DefaultValue\":\"Bottom\"}" +
                                 std::string(kDeep, ']') + "}";
    return s;
}
std::string deep_answer(const std::string &head, const std::string &tail) {
    // Fills what head and tail leave of the 16 MiB with balanced brackets. An odd room loses a
    // byte to the division: a head of 24 and a tail of 1 leave 16777191, so 8388595 of each
    // bracket, and the text ends one byte short of the limit.
    size_t room = 16777216 - head.size() - tail.size();
    return head + std::string(room / 2, '[') + std::string(room / 2, ']') + tail;
}

void deep_arguments() {
    ASSERT_EQ(vtnh_invoke_begin("Deep"), 0);
    // Both texts must be read to the end before they can be refused: the first for its root, the
    // second for the nested value under "a". Neither may leave a setting behind.
    EXPECT_EQ(vtnh_arg_set_json(deep_array().c_str()), VTNH_ERR_INVALID_ARG);
    EXPECT_EQ(last_error(), "settings: not a JSON object");
    EXPECT_EQ(vtnh_arg_set_json(deep_object().c_str()), VTNH_ERR_INVALID_ARG);
    EXPECT_EQ(last_error(), "settings: value of \"a\" is an object/array (C# throws)");
    EXPECT_EQ(vtnh_out_count(), 0);
}

void deep_item() {
    int rc = run_handler(
        "Deep",
        [] {
            // Getting a nested member writes it back as JSON text, so this goes through all 10
            // million levels once more.
            EXPECT_EQ(str_or(vtnh_item_get("a")), deep_array());
            return vtnh_item_set("b", "x");
        },
        [] {
            // This function runs before the handler and gives it its item. The refused array comes
            // first, and the object after it must still be accepted.
            EXPECT_EQ(vtnh_arg_set_item(deep_array().c_str()), VTNH_ERR_INVALID_ARG);
            EXPECT_EQ(last_error(), "arg_set_item: not a JSON object");
            EXPECT_EQ(vtnh_arg_set_item(deep_object().c_str()), 0);
        });
    EXPECT_EQ(rc, 0);
    const std::string &obj = deep_object();
    // The expected text is the old object without its closing brace, then the new member and a new
    // brace. So vtnh_item_set appends a new name at the end and leaves the deep member as it was.
    EXPECT_EQ(str_or(vtnh_out_item_json()), obj.substr(0, obj.size() - 1) + ",\"b\":\"x\"}");
}

// The result setters keep the deep object; the summary reads it back.
void deep_result(int (*setter)(const char *), const char *label, const char *(*getter)()) {
    // The handler lambda cannot capture the parameters, so they are copied to statics on each
    // call. This allows one body to serve all three setters.
    static int (*set)(const char *);
    static const char *name;
    set = setter;
    name = label;
    int rc = run_handler("Deep", [] {
        // The refusal comes first, so that the accepted object after it also shows that a failed
        // call does not block the next one.
        EXPECT_EQ(set(deep_array().c_str()), VTNH_ERR_INVALID_ARG);
        EXPECT_EQ(last_error(), std::string(name) + ": not a JSON object");
        return set(deep_object().c_str());
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(str_or(getter()), deep_object());
    const char *summary = vtnh_result_json();
    ASSERT_NE(summary, nullptr);
    // The summary carries the whole object and not a shortened form; reading it strictly then
    // walks the nesting yet again.
    EXPECT_NE(std::string(summary).find(deep_object()), std::string::npos);
    EXPECT_TRUE(strict_json(summary));
}

void deep_new_page() { deep_result(vtnh_result_set_new_page, "new_page", vtnh_result_new_page); }
void deep_result_item() { deep_result(vtnh_result_set_item, "item", vtnh_result_item); }
void deep_setting() {
    // vtnh_result_setting takes an index, so a lambda gives it the getter type that deep_result
    // expects.
    deep_result(vtnh_result_add_setting, "setting", [] { return vtnh_result_setting(0); });
}

void deep_templates() {
    ASSERT_EQ(vtnh_init(), 0);
    // The result is 0 because the only handler node lies below the nesting. Depth is not an error
    // for a scan: it leaves a warning and goes on.
    EXPECT_EQ(vtnh_scan_template(deep_template().c_str()), 0);
    ASSERT_EQ(vtnh_warning_count(), 1);
    EXPECT_STREQ(vtnh_warning(0), "scan: nesting deeper than 512 skipped");
    EXPECT_EQ(vtnh_scan_template(deep_array().c_str()), 0);
    EXPECT_EQ(vtnh_warning_count(), 3);
    EXPECT_EQ(vtnh_required_count(), 0);
}

void deep_validation() {
    ASSERT_EQ(vtnh_init(), 0);
    Validation merge;
    merge.response = deep_answer("{\"IsOK\":true,\"RuntimeSettings\":{\"a\":", "}}");
    // Confirms that the room was even and the answer sits exactly on the limit. With one byte more
    // the request for a larger buffer would be refused and the merge never reached.
    ASSERT_EQ(merge.response.size(), 16777216u);
    EXPECT_EQ(validate(merge), VTNH_ERR_BAD_ARGS);
    EXPECT_EQ(last_error(), "settings: value of \"a\" is an object/array (C# throws)");
    // The first call is offered 64 KiB and asks for the size of the response; the second gets
    // exactly that and writes it.
    EXPECT_EQ(merge.caps, (std::vector<int>{65536, 16777216}));

    Validation refused;
    refused.response = deep_answer("{\"IsOK\":false,\"Message\":", "}");
    // Here the deep value is the refusal's message. It cannot be shown as text, so the run fails
    // with the general wording and no log line is added.
    EXPECT_EQ(validate(refused), VTNH_ERR_HANDLER_FAILED);
    EXPECT_EQ(last_error(), "DEBRIDSETTINGS: validation refused");
    EXPECT_EQ(vtnh_log_count(), 0);

    Validation array;
    array.response = deep_answer("", "");
    EXPECT_EQ(validate(array), VTNH_ERR_HANDLER_FAILED);
    EXPECT_EQ(last_error(), "DEBRIDSETTINGS: validation response is not a JSON object");
    // Only the alert of the last run is listed, since validate clears the records each time.
    EXPECT_EQ(g_host.alerts, (std::vector<std::string>{"Failed."}));
}

struct DeepCase {
    const char *name;
    void (*run)();
    bool small_stack;
};

// gtest would print the bytes of the case, padding included.
void PrintTo(const DeepCase &c, std::ostream *os) { *os << c.name; }

// Combines the library fixture with a DeepCase parameter, so each case is a test of its own with
// the fixture's setup around it.
class DeepNesting : public Vtnh, public ::testing::WithParamInterface<DeepCase> {};

TEST_P(DeepNesting, IsReadWalkedCopiedAndWrittenWithoutRecursion) {
    const DeepCase &c = GetParam();
    if (c.small_stack)
        on_small_stack([&] {
            c.run();
            // Shut down inside the thread, so this call too has only 1 MiB of stack after the deep
            // values were stored.
            vtnh_shutdown();
        });
    else
        c.run();
}

// Every function is listed twice, once for the ordinary stack and once for the small one. Add both
// entries for a new entry point.
const DeepCase kDeepCases[] = {
    {"Arguments", deep_arguments, false},
    {"Item", deep_item, false},
    {"NewPage", deep_new_page, false},
    {"ResultItem", deep_result_item, false},
    {"Setting", deep_setting, false},
    {"Templates", deep_templates, false},
    {"ValidationAnswer", deep_validation, false},
    {"ArgumentsSmallStack", deep_arguments, true},
    {"ItemSmallStack", deep_item, true},
    {"NewPageSmallStack", deep_new_page, true},
    {"ResultItemSmallStack", deep_result_item, true},
    {"SettingSmallStack", deep_setting, true},
    {"TemplatesSmallStack", deep_templates, true},
    {"ValidationAnswerSmallStack", deep_validation, true},
};
// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(EntryPoints, DeepNesting, ::testing::ValuesIn(kDeepCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- limits: exactly at and one byte past -------------------------------------

// The header's limits, which these tests pin to the documented numbers.
constexpr size_t kMaxJson = VTNH_MAX_JSON_BYTES, kMaxValue = VTNH_MAX_VALUE_BYTES,
                 kMaxKey = VTNH_MAX_KEY_BYTES;
// Checked while compiling. The messages expected below spell these numbers out, so a changed limit
// stops the build here before it fails in many places.
static_assert(kMaxJson == 67108864 && kMaxValue == 16777216 && kMaxKey == 65536);
static_assert(VTNH_MAX_MAP_ENTRIES == 4096 && VTNH_MAX_LOG_LINES == 4096 &&
              VTNH_MAX_SETTINGS == 4096 && VTNH_MAX_NAME_BYTES == 1024);

// A JSON object text of exactly len bytes (padded with white space).
std::string json_of_size(size_t len) {
    // len must be at least 9, the length of the object that replaces the first spaces. Since white
    // space may follow a JSON value, the text is valid at every such size.
    std::string s(len, ' ');
    s.replace(0, 9, "{\"a\":\"x\"}");
    return s;
}

// Each JSON entry point with its label, run on text; returns the status.
struct JsonEntry {
    // Also the prefix the library puts in front of its message, so it must match that wording
    // exactly.
    const char *label;
    int (*run)(const std::string &);
};

const std::string *g_text;
int through_handler(int (*setter)(const char *), const std::string &text) {
    static int (*set)(const char *);
    // The result setters are called from inside a running handler. The handler returns the
    // setter's status and run_handler passes it on, so a refusal can be compared directly.
    set = setter;
    g_text = &text;
    return run_handler("Entry", [] { return set(g_text->c_str()); });
}

// The arguments need an open invocation and the result setters a running handler, so each entry
// makes its own. A scan returns a node count instead of a status; its entry turns that into 0, and
// a failure into -5, the value expected for VTNH_ERR_INVALID_ARG.
const JsonEntry kJsonEntries[] = {
    {"arg_set_json",
     [](const std::string &t) {
         EXPECT_EQ(vtnh_invoke_begin("Entry"), 0);
         return vtnh_arg_set_json(t.c_str());
     }},
    {"arg_set_item",
     [](const std::string &t) {
         EXPECT_EQ(vtnh_invoke_begin("Entry"), 0);
         return vtnh_arg_set_item(t.c_str());
     }},
    {"new_page", [](const std::string &t) { return through_handler(vtnh_result_set_new_page, t); }},
    {"item", [](const std::string &t) { return through_handler(vtnh_result_set_item, t); }},
    {"setting", [](const std::string &t) { return through_handler(vtnh_result_add_setting, t); }},
    {"scan", [](const std::string &t) { return vtnh_scan_template(t.c_str()) < 0 ? -5 : 0; }},
};

TEST_F(Vtnh, JsonTextsOfExactly64MiBAreReadAndOneByteMoreIsRefused) {
    // Built once outside the loop, since each text takes 64 MiB.
    const std::string at = json_of_size(kMaxJson), past = json_of_size(kMaxJson + 1);
    for (const JsonEntry &e : kJsonEntries) {
        SCOPED_TRACE(e.label);
        EXPECT_EQ(e.run(at), 0) << last_error();
        EXPECT_EQ(e.run(past), VTNH_ERR_INVALID_ARG);
        EXPECT_EQ(last_error(),
                  std::string(e.label) + ": 67108865 bytes exceeds the 67108864-byte limit");
        // Drops the state of this entry, so that the next one starts without its stored text.
        vtnh_shutdown();
    }
}

// Each place a value or a key is stored one at a time, with the limit
// message it refuses an over-long one with.
struct StoreCase {
    const char *name;
    int (*store)(const char *key, const char *value);
};

int in_handler(int (*f)(const char *, const char *), const char *key, const char *value) {
    static int (*store)(const char *, const char *);
    static const char *k, *v;
    store = f;
    k = key;
    v = value;
    // The last function runs before the handler and provides an item, because vtnh_item_set needs
    // one to store into. The handler then returns the status of the store under test.
    return run_handler(
        "Store",
        [] {
            EXPECT_EQ(vtnh_arg_set_item("{}"), VTNH_ERR_INVALID_ARG);  // refused inside a handler
            return store(k, v);
        },
        [] { vtnh_arg_set_item("{\"x\":1}"); });
}

// All entries have one signature, so the same four checks run against each store. Those that need
// an invocation or a handler set it up themselves.
const StoreCase kStores[] = {
    {"vtnh_arg_set",
     [](const char *k, const char *v) {
         EXPECT_EQ(vtnh_invoke_begin("Store"), 0);
         return vtnh_arg_set(k, v);
     }},
    {"vtnh_set", [](const char *k, const char *v) { return in_handler(vtnh_set, k, v); }},
    {"vtnh_item_set", [](const char *k, const char *v) { return in_handler(vtnh_item_set, k, v); }},
    {"vtnh_set_context", vtnh_set_context},
};

TEST_F(Vtnh, ValuesOf16MiBAndKeysOf65536BytesAreTheLargestStored) {
    const std::string value_at(kMaxValue, 'v'), value_past(kMaxValue + 1, 'v');
    const std::string key_at(kMaxKey, 'k'), key_past(kMaxKey + 1, 'k');
    for (const StoreCase &s : kStores) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.store("k", value_at.c_str()), 0);
        // One byte past the limit is refused while "k" already holds a value, so the limit applies
        // to replacing a value as well as to adding one.
        EXPECT_EQ(s.store("k", value_past.c_str()), VTNH_ERR_INVALID_ARG);
        EXPECT_EQ(last_error(), "value longer than 16777216 bytes");
        EXPECT_EQ(s.store(key_at.c_str(), "v"), 0);
        EXPECT_EQ(s.store(key_past.c_str(), "v"), VTNH_ERR_INVALID_ARG);
        EXPECT_EQ(last_error(), "key longer than 65536 bytes");
        vtnh_shutdown();
    }
    // The settings merge checks the key only; its value is bounded by the text.
    ASSERT_EQ(vtnh_invoke_begin("Store"), 0);
    EXPECT_EQ(vtnh_arg_set_json(("{\"" + key_at + "\":\"" + value_past + "\"}").c_str()), 0);
    // The stored value has 16777217 bytes, one more than vtnh_arg_set takes, and is kept whole.
    EXPECT_EQ(strlen(vtnh_out_value(key_at.c_str())), kMaxValue + 1);
    EXPECT_EQ(vtnh_arg_set_json(("{\"" + key_past + "\":1}").c_str()), VTNH_ERR_INVALID_ARG);
    EXPECT_EQ(last_error(), "settings: key longer than 65536 bytes");
}

TEST_F(Vtnh, EveryListHoldsAtMost4096Entries) {
    // `settings` through vtnh_arg_set and through the merge.
    ASSERT_EQ(vtnh_invoke_begin("Full"), 0);
    for (int i = 0; i < VTNH_MAX_MAP_ENTRIES; i++)
        ASSERT_EQ(vtnh_arg_set(("k" + std::to_string(i)).c_str(), "v"), 0);
    // A full map still takes a new value for a key it holds; only a new key is refused.
    EXPECT_EQ(vtnh_arg_set("k0", "again"), 0);
    EXPECT_EQ(vtnh_arg_set("one more", "v"), VTNH_ERR_INVALID_ARG);
    EXPECT_EQ(last_error(), "more than 4096 settings");
    // One key exists and the other would be the 4097th. The merge has to count the new keys first,
    // or "k1" would already hold "x" when the second one is refused.
    EXPECT_EQ(vtnh_arg_set_json("{\"k1\":\"x\",\"one more\":1}"), VTNH_ERR_INVALID_ARG);
    EXPECT_EQ(last_error(), "settings: more than 4096 keys");
    EXPECT_STREQ(vtnh_out_value("k1"), "v");  // refused whole, before anything is stored
    EXPECT_EQ(vtnh_out_count(), VTNH_MAX_MAP_ENTRIES);

    // The context store.
    for (int i = 0; i < VTNH_MAX_MAP_ENTRIES; i++)
        ASSERT_EQ(vtnh_set_context(("c" + std::to_string(i)).c_str(), "v"), 0);
    EXPECT_EQ(vtnh_set_context("c7", "again"), 0);
    EXPECT_EQ(vtnh_set_context("one more", "v"), VTNH_ERR_INVALID_ARG);
    EXPECT_EQ(last_error(), "too many context keys");

    // Log lines and settings objects of one run.
    int rc = run_handler("Lists", [] {
        for (int i = 0; i < VTNH_MAX_LOG_LINES; i++) {
            // Returning a failure code ends the loop at the first refusal, and the check of rc
            // reports it once instead of up to 4096 times.
            if (vtnh_log_add("key", "text") != 0) return -3;
            if (vtnh_result_add_setting("{}") != 0) return -3;
        }
        // Both lists are now full. Each refuses the next entry with its own message, and the run
        // still succeeds because the handler returns 0.
        EXPECT_EQ(vtnh_log_add("key", "text"), VTNH_ERR_INVALID_ARG);
        EXPECT_EQ(last_error(), "log_add: more than 4096 lines");
        EXPECT_EQ(vtnh_result_add_setting("{}"), VTNH_ERR_INVALID_ARG);
        EXPECT_EQ(last_error(), "more than 4096 settings");
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(vtnh_log_count(), VTNH_MAX_LOG_LINES);
    EXPECT_EQ(vtnh_result_setting_count(), VTNH_MAX_SETTINGS);
    EXPECT_TRUE(strict_json(vtnh_result_json()));
}

TEST_F(Vtnh, HandlerNamesOf1024BytesAreTheLongestAccepted) {
    const std::string at(1024, 'h'), past(1025, 'h');
    auto fn = [](const char *, void *) { return 0; };
    EXPECT_EQ(vtnh_register(at.c_str(), fn, nullptr), 0);
    // The same limit holds for registering, for opening an invocation and for unregistering, so a
    // name that is too long is refused at each of them.
    EXPECT_EQ(vtnh_register(past.c_str(), fn, nullptr), VTNH_ERR_INVALID_ARG);
    EXPECT_EQ(vtnh_invoke_begin(at.c_str()), 0);
    EXPECT_EQ(vtnh_invoke(), 0);
    EXPECT_EQ(vtnh_invoke_begin(past.c_str()), VTNH_ERR_INVALID_ARG);
    EXPECT_EQ(vtnh_unregister(past.c_str()), VTNH_ERR_INVALID_ARG);
    EXPECT_EQ(vtnh_unregister(at.c_str()), 0);
    // The not-registered message of a 1024-byte name is cut to 1023 bytes.
    EXPECT_EQ(vtnh_unregister(at.c_str()), VTNH_ERR_NOT_REGISTERED);
    // The opening quote and 1022 letters make 1023 bytes, so the closing quote and the words after
    // it are cut off.
    EXPECT_EQ(last_error(), "\"" + at.substr(0, 1022));
}

// ---- invalid UTF-8 and escaped NUL characters --------------------------------

const char kBad[] = "bad\xff\xfe";         // not UTF-8
// These bytes would encode U+D800, which UTF-8 does not allow even though the bit pattern is well
// formed.
const char kSurrogate[] = "\xed\xa0\x80";  // an encoded surrogate
// Two bytes for U+002F, which has to be written as the single byte 0x2F.
const char kOverlong[] = "\xc0\xaf";       // an overlong slash

// The same bad texts written with each invalid sequence as U+FFFD.
const std::string kRep = "\xef\xbf\xbd";
// The valid start is kept and each bad byte gets its own U+FFFD: neither 0xFF nor 0xFE can occur
// in UTF-8.
const std::string kBadShown = "bad" + kRep + kRep;
// Three replacements and not one: after 0xED the byte 0xA0 is not allowed, so each of the three
// bytes is replaced by itself.
const std::string kSurrogateShown = kRep + kRep + kRep;
const std::string kOverlongShown = kRep + kRep;

TEST_F(Vtnh, ArgumentsWithInvalidUtf8AreKeptAndWrittenWithReplacements) {
    const std::pair<const char *, std::string> bads[] = {
        {kBad, kBadShown}, {kSurrogate, kSurrogateShown}, {kOverlong, kOverlongShown}};
    for (const auto &[bad, shown] : bads) {
        for (bool in_key : {true, false}) {
            SCOPED_TRACE(std::string(in_key ? "key " : "value ") + bad);
            std::string want = in_key ? "{\"" + shown + "\":\"v\"}" : "{\"k\":\"" + shown + "\"}";
            ASSERT_EQ(vtnh_invoke_begin("NoSuchHandler"), 0);
            EXPECT_EQ(vtnh_arg_set(in_key ? bad : "k", in_key ? "v" : bad), 0);
            // The key comes back with its original bytes. Replacement happens only when JSON is
            // written, so the host can still look a setting up by the name it gave.
            EXPECT_STREQ(vtnh_out_key(0), in_key ? bad : "k");
            EXPECT_EQ(str_or(vtnh_out_json()), want);
            // The name is not registered, so no handler can change the settings, yet the run still
            // leaves a summary that shows them.
            EXPECT_EQ(vtnh_invoke(), VTNH_ERR_NOT_REGISTERED);
            EXPECT_EQ(summary_member("runtime_settings"), want);
            // The same through the settings merge.
            ASSERT_EQ(vtnh_invoke_begin("NoSuchHandler"), 0);
            // The bad bytes stand unescaped in the JSON text, so the reader itself has to let them
            // through.
            std::string json = in_key ? std::string("{\"") + bad + "\":\"v\"}"
                                      : std::string("{\"k\":\"") + bad + "\"}";
            EXPECT_EQ(vtnh_arg_set_json(json.c_str()), 0);
            EXPECT_EQ(str_or(vtnh_out_json()), want);
        }
    }
}

TEST_F(Vtnh, EscapedNulInArgumentsIsRefusedInKeysAndCutInValues) {
    ASSERT_EQ(vtnh_invoke_begin("Nul"), 0);
    // The doubled backslash keeps the escape in the JSON text, where the reader turns it into a
    // NUL inside the key. As a C string such a key would end at "a", so it is refused instead of
    // being stored under another name.
    EXPECT_EQ(vtnh_arg_set_json("{\"a\\u0000b\":1}"), VTNH_ERR_INVALID_ARG);
    EXPECT_EQ(last_error(), "settings: key contains NUL");
    EXPECT_EQ(vtnh_out_count(), 0);
    // A value is cut at its NUL and not refused: "x\0y" becomes "x", and a lone NUL becomes the
    // empty string. Each of the two leaves its own warning.
    EXPECT_EQ(vtnh_arg_set_json("{\"v\":\"x\\u0000y\",\"w\":\"\\u0000\"}"), 0);
    EXPECT_STREQ(vtnh_out_value("v"), "x");
    EXPECT_STREQ(vtnh_out_value("w"), "");
    ASSERT_EQ(vtnh_warning_count(), 2);
    EXPECT_STREQ(vtnh_warning(1), "settings: value of \"w\" contains NUL, truncated");
    EXPECT_STREQ(vtnh_out_json(), "{\"v\":\"x\",\"w\":\"\"}");
}

TEST_F(Vtnh, ItemWithInvalidUtf8OrEscapedNulStaysReadable) {
    // Three members: a bad name with a bad value, a name and a value that hold a NUL, and an
    // object with a bad value inside. The handler then replaces the first and the last.
    std::string item = std::string("{\"") + kBad + "\":\"" + kBad +
                       "\",\"n\\u0000m\":\"a\\u0000b\",\"ok\":{\"in\":\"" + kBad + "\"}}";
    int rc = run_handler(
        "Item",
        [] {
            EXPECT_STREQ(vtnh_item_get(kBad), kBad);  // the string member as its bytes
            EXPECT_EQ(vtnh_item_get("ok"), nullptr);  // an object holding it cannot be written
            EXPECT_STREQ(vtnh_item_get("ok.in"), kBad);
            EXPECT_EQ(vtnh_item_get("n"), nullptr);      // "n\0m" is three bytes long
            EXPECT_EQ(vtnh_item_set(kBad, nullptr), 0);  // replaces the member of that name
            // With this no bad value is left in the item, so the result below depends on the name
            // alone.
            EXPECT_EQ(vtnh_item_set("ok", "fine"), 0);
            return 0;
        },
        [&] { EXPECT_EQ(vtnh_arg_set_item(item.c_str()), 0); });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(vtnh_out_item_json(), nullptr);  // a name is still not UTF-8
    rc = run_handler(
        "Item", [] { return vtnh_item_set("x", kSurrogate); },
        [] { EXPECT_EQ(vtnh_arg_set_item("{\"n\\u0000m\":\"a\\u0000b\"}"), 0); });
    EXPECT_EQ(rc, 0);
    // The escaped NULs are not the cause, as the next run writes the same item without trouble. It
    // is the value of "x" that cannot be written.
    EXPECT_EQ(vtnh_out_item_json(), nullptr);
    rc = run_handler(
        "Item", [] { return 0; },
        [] { EXPECT_EQ(vtnh_arg_set_item("{\"n\\u0000m\":\"a\\u0000b\"}"), 0); });
    EXPECT_EQ(rc, 0);
    // Without a bad byte in it, an item keeps its NULs and has them written as escapes again.
    EXPECT_STREQ(vtnh_out_item_json(), "{\"n\\u0000m\":\"a\\u0000b\"}");
}

TEST_F(Vtnh, ResultTextsWithInvalidUtf8AreRefusedAsInvalid) {
    int rc = run_handler("Result", [] {
        std::string page = std::string("{\"p\":\"") + kBad + "\"}";
        EXPECT_EQ(vtnh_result_set_new_page(page.c_str()), VTNH_ERR_INVALID_ARG);
        EXPECT_EQ(last_error(), "new_page: text is not valid UTF-8");
        EXPECT_EQ(vtnh_result_set_item(("{\"" + std::string(kOverlong) + "\":1}").c_str()),
                  VTNH_ERR_INVALID_ARG);
        EXPECT_EQ(last_error(), "item: text is not valid UTF-8");
        EXPECT_EQ(vtnh_result_add_setting(("[\"" + std::string(kSurrogate) + "\"]").c_str()),
                  VTNH_ERR_INVALID_ARG);  // not an object: refused before the write
        EXPECT_EQ(last_error(), "setting: not a JSON object");
        EXPECT_EQ(vtnh_result_add_setting(("{\"s\":\"" + std::string(kSurrogate) + "\"}").c_str()),
                  VTNH_ERR_INVALID_ARG);
        EXPECT_EQ(last_error(), "setting: text is not valid UTF-8");
        // An escaped NUL is valid JSON and valid UTF-8, so this text is accepted, unlike the
        // settings merge, which refuses such a key.
        EXPECT_EQ(vtnh_result_add_setting("{\"nul\":\"a\\u0000b\"}"), 0);
        return 0;
    });
    EXPECT_EQ(rc, 0);
    // The refused texts leave nothing behind: no page, no item, and a list that holds only the
    // last setting.
    EXPECT_EQ(vtnh_result_new_page(), nullptr);
    EXPECT_EQ(vtnh_result_item(), nullptr);
    EXPECT_EQ(vtnh_result_setting_count(), 1);
    EXPECT_STREQ(vtnh_result_setting(0), "{\"nul\":\"a\\u0000b\"}");
    EXPECT_TRUE(strict_json(vtnh_result_json()));
}

TEST_F(Vtnh, SummaryWithAnInvalidUtf8TextIsWrittenWithReplacements) {
    // Every string of the summary is valid UTF-8, and nothing else of it is lost.
    struct Case {
        int (*run)();
        const char *member;
        std::string value;
    };
    const Case cases[] = {
        {[] { return vtnh_log_add(kBad, "text"); }, "log",
         "[{\"key\":\"" + kBadShown + "\",\"text\":\"text\"}]"},
        {[] { return vtnh_log_add("key", kSurrogate); }, "log",
         "[{\"key\":\"key\",\"text\":\"" + kSurrogateShown + "\"}]"},
        {[] { return vtnh_result_set_message(kOverlong, nullptr); }, "message",
         "\"" + kOverlongShown + "\""},
        {[] { return vtnh_set(kBad, "v"); }, "changed", "[\"" + kBadShown + "\"]"},
        {[] { return vtnh_set("k", kBad); }, "runtime_settings", "{\"k\":\"" + kBadShown + "\"}"},
    };
    for (const Case &c : cases) {
        // A static, so the lambda handed to run_handler can reach the case without a capture.
        static int (*current)();
        current = c.run;
        SCOPED_TRACE(c.member);
        EXPECT_EQ(run_handler("Summary", [] { return current(); }), 0);
        EXPECT_TRUE(strict_json(vtnh_result_json()));
        // Each member shows the replaced text, while the handler name below shows that the rest of
        // the summary is still written.
        EXPECT_EQ(summary_member(c.member), c.value);
        EXPECT_EQ(summary_member("handler"), "\"Summary\"");
        vtnh_shutdown();
    }
    // A failure message that is not UTF-8 fails the run all the same; the
    // message stays readable as given, the summary shows it replaced.
    EXPECT_EQ(run_handler("Summary", [] { return vtnh_handler_fail(kBad); }),
              VTNH_ERR_HANDLER_FAILED);
    EXPECT_STREQ(vtnh_result_error(), kBad);
    // Each of the two bad bytes becomes one U+FFFD, as in the other members of the summary.
    EXPECT_EQ(summary_member("error"), "\"bad\xEF\xBF\xBD\xEF\xBF\xBD\"");
    vtnh_shutdown();
    // A handler name that is not UTF-8 runs, and its summary shows it replaced.
    ASSERT_EQ(vtnh_register(
                  kBad, [](const char *, void *) { return 0; }, nullptr),
              0);
    ASSERT_EQ(vtnh_invoke_begin(kBad), 0);
    EXPECT_EQ(vtnh_invoke(), 0);
    EXPECT_EQ(summary_member("handler"), "\"" + kBadShown + "\"");
}

TEST_F(Vtnh, TemplatesWithInvalidUtf8OrEscapedNulInNames) {
    // Four of the five objects count as nodes. The fourth does not, because its key is "Type" with
    // a NUL after it and so is not "Type". The fifth does: its type is taken up to the NUL.
    std::string t = std::string("[{\"Type\":\"NativeHandler\",\"DefaultValue\":\"") + kBad +
                    "\"},{\"Type\":\"NativeHandler\",\"DefaultValue\":\"a\\u0000b\"},"
                    "{\"Type\":\"NativeHandler\",\"DefaultValue\":\"\\u0000\"},"
                    "{\"Type\\u0000\":\"NativeHandler\",\"DefaultValue\":\"NotANode\"},"
                    "{\"Type\":\"NativeHandler\\u0000x\",\"DefaultValue\":\"Node\"}]";
    EXPECT_EQ(vtnh_scan_template(t.c_str()), 4);
    // Two of the four nodes have a NUL in their name, "a\0b" and "\0". Both count as empty, so
    // neither adds a required name.
    EXPECT_EQ(vtnh_scan_empty_count(), 2);
    ASSERT_EQ(vtnh_required_count(), 2);
    // "Node" comes first although it is last in the template; in byte order 'N' precedes 'b'.
    EXPECT_STREQ(vtnh_required(0), "Node");
    EXPECT_STREQ(vtnh_required(1), kBad);
    EXPECT_EQ(vtnh_required_refs(kBad), 1);
    EXPECT_EQ(vtnh_missing_count(), 2);
}

TEST_F(Vtnh, ValidationWithInvalidUtf8OrEscapedNul) {
    // An argument that is not UTF-8: the request to the service is refused.
    ASSERT_EQ(vtnh_set_validation_cb(validation_cb, nullptr), 0);
    Validation never;
    g_val = &never;
    ASSERT_EQ(vtnh_invoke_begin("ValidateMediaServerSettings"), 0);
    ASSERT_EQ(vtnh_arg_set("Host", kBad), 0);
    EXPECT_EQ(vtnh_invoke(), VTNH_ERR_INVALID_ARG);
    EXPECT_EQ(last_error(), "MEDIASERVERSETTINGS: validation request is not valid UTF-8");
    // The request could not be written, so the service was not asked at all.
    EXPECT_EQ(never.calls, 0);

    // An answer whose settings are not UTF-8 is refused whole; nothing of it
    // is stored.
    Validation bad;
    bad.response = std::string("{\"IsOK\":true,\"RuntimeSettings\":{\"Host\":\"") + kBad + "\"}}";
    EXPECT_EQ(validate(bad), VTNH_ERR_HANDLER_FAILED);
    EXPECT_EQ(last_error(), "DEBRIDSETTINGS: validation response is not valid UTF-8");
    EXPECT_EQ(vtnh_out_value("Host"), nullptr);
    EXPECT_EQ(g_host.alerts, (std::vector<std::string>{"Failed."}));
    // Both names are in the list although the answer was refused, so these settings do not come
    // from it, and "Host" is missing.
    EXPECT_EQ(summary_member("changed"), "[\"UserID\",\"ProfileID\"]");

    // An escaped NUL in a settings key of the answer fails the merge.
    Validation nul;
    nul.response = "{\"IsOK\":true,\"RuntimeSettings\":{\"a\\u0000\":\"x\",\"b\":\"y\\u0000z\"}}";
    // The answer itself was accepted and the merge of its settings failed, hence a status other
    // than the one for a refused answer. The alert shows the merge's message in place of
    // "Failed.".
    EXPECT_EQ(validate(nul), VTNH_ERR_BAD_ARGS);
    EXPECT_EQ(last_error(), "settings: key contains NUL");
    EXPECT_EQ(g_host.alerts, (std::vector<std::string>{"settings: key contains NUL"}));

    // A refusal message that is not UTF-8 is neither logged nor shown.
    Validation msg;
    // An IsOK of 0 is a refusal like false. Its message would normally reach the user, so the bad
    // bytes must be noticed before anything is logged or shown.
    msg.response = std::string("{\"IsOK\":0,\"Message\":{\"Key\":\"") + kBad + "\"}}";
    EXPECT_EQ(validate(msg), VTNH_ERR_HANDLER_FAILED);
    EXPECT_EQ(last_error(), "DEBRIDSETTINGS: validation response is not valid UTF-8");
    EXPECT_EQ(vtnh_log_count(), 0);
    EXPECT_EQ(g_host.alerts, (std::vector<std::string>{"Failed."}));
    EXPECT_TRUE(strict_json(vtnh_result_json()));
}

// ---- the validation callback's buffer sizes ------------------------------------

struct SizeCase {
    const char *name;
    // The scripted answers of the callback; once they are used up it writes its response.
    std::vector<int> asks;
    int status;
    std::vector<int> caps;  // the cap of every call made
};

void PrintTo(const SizeCase &c, std::ostream *os) { *os << c.name; }

class ValidationBuffer : public Vtnh, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ValidationBuffer, GrowsOnceToALargerSizeUpTo16MiB) {
    const SizeCase &c = GetParam();
    Validation v;
    v.asks = c.asks;
    v.response = "{\"IsOK\":true}";
    EXPECT_EQ(validate(v), c.status) << last_error();
    EXPECT_EQ(v.caps, c.caps);
    // The message names the request that was turned down, which is the answer to the last call
    // made. For asks {70000, 80000} there were two calls, so it is asks[1], 80000; for {16777217}
    // there was one, so asks[0].
    if (c.status == VTNH_ERR_HANDLER_FAILED)
        EXPECT_EQ(last_error(), "validation callback asked for " +
                                    std::to_string(c.asks[c.caps.size() - 1]) + " bytes");
    else
        EXPECT_STREQ(vtnh_out_value("ID"), "host-id");
}

// The first buffer has 65536 bytes. A request leads to a second call only if it is larger than
// that and at most 16777216: 65537 is granted, while 65536 and 16777217 are not. A second request
// fails whatever its size. The status -3 is VTNH_ERR_HANDLER_FAILED.
const SizeCase kSizes[] = {
    {"NoRetry", {}, 0, {65536}},
    {"Smaller", {65535}, -3, {65536}},
    {"Same", {65536}, -3, {65536}},
    {"OneMore", {65537}, 0, {65536, 65537}},
    {"Largest", {16777216}, 0, {65536, 16777216}},
    {"OnePastLargest", {16777217}, -3, {65536}},
    {"IntMax", {INT_MAX}, -3, {65536}},
    {"TwiceGrowing", {70000, 80000}, -3, {65536, 70000}},
    // A callback that always asks for one byte more is called twice.
    {"OneByteMoreEachTime", {65537, 65538, 65539, 65540}, -3, {65536, 65537}},
    {"TwiceSame", {70000, 70000}, -3, {65536, 70000}},
    {"GrowThenShrink", {70000, 100}, -3, {65536, 70000}},
};
INSTANTIATE_TEST_SUITE_P(Sizes, ValidationBuffer, ::testing::ValuesIn(kSizes),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Vtnh, ValidationAnswerFillingTheWholeBufferIsRead) {
    // With 0 nothing is asked for and the first buffer of 65536 bytes is filled; the other value
    // fills the largest one the library grants.
    for (int ask : {0, 16777216}) {
        SCOPED_TRACE(ask);
        Validation v;
        if (ask) v.asks = {ask};
        v.response = "{\"IsOK\":true,\"RuntimeSettings\":{\"Port\":\"1\"}}";
        v.fill_cap = true;  // no terminator: the library adds one past cap
        EXPECT_EQ(validate(v), 0) << last_error();
        EXPECT_STREQ(vtnh_out_value("Port"), "1");
    }
}

// ---- JSONTestSuite through every JSON entry point --------------------------------

fs::path suite_dir() {
    // The environment variable takes precedence over the folder next to the repository.
    if (const char *env = getenv("VTNH_JSONTESTSUITE")) return env;
    // The shared folder lies beside the repository.
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / "shared" / "corpus" /
           "jsontestsuite";
}

std::vector<std::pair<std::string, std::string>> suite_files() {
    std::vector<std::pair<std::string, std::string>> files;
    for (const char *sub : {"test_parsing", "test_transform"}) {
        fs::path dir = suite_dir() / sub;
        // A missing folder is passed over, so the list may come back empty; SetUp decides what
        // that means.
        if (!fs::is_directory(dir)) continue;
        for (const auto &entry : fs::directory_iterator(dir)) {
            // Binary mode keeps every byte as it is, since many of these files differ only in odd
            // bytes.
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            std::string text = ss.str();
            text = text.substr(0, strlen(text.c_str()));  // the library sees up to the first NUL
            files.emplace_back(entry.path().filename().string(), text);
        }
    }
    // A directory is listed in no defined order, so sorting gives every run the same sequence.
    std::sort(files.begin(), files.end());
    return files;
}

// What yyjson itself makes of a text under the given reader flags.
struct Reading {
    // merges means that the settings merge should accept the object: no nested value and no NUL in
    // a key. writes means that yyjson can write it and the result reads strictly. Both stay false
    // for a root that is not an object.
    bool read = false, object = false, merges = false, writes = false;
    std::string compact;
};

Reading read_with(const std::string &text, yyjson_read_flag flags) {
    Reading r;
    // yyjson_read_opts takes a non-const pointer because it can also parse in place, hence the
    // cast.
    yyjson_doc *doc =
        yyjson_read_opts(const_cast<char *>(text.data()), text.size(), flags, nullptr, nullptr);
    if (!doc) return r;
    r.read = true;
    yyjson_val *root = yyjson_doc_get_root(doc);
    r.object = yyjson_is_obj(root);
    if (r.object) {
        r.merges = true;
        yyjson_val *k, *v;
        size_t i, n;
        yyjson_obj_foreach(root, i, n, k, v) {
            // yyjson stores a key with its length, so a NUL inside shows as a difference: for
            // "a\0b" strlen gives 1 and the length is 3.
            if (yyjson_is_arr(v) || yyjson_is_obj(v) ||
                strlen(yyjson_get_str(k)) != yyjson_get_len(k))
                r.merges = false;
        }
        size_t len;
        // Returns NULL when a string is not valid UTF-8, which leaves writes false. Otherwise the
        // text is allocated and has to be freed here.
        char *w = yyjson_write(doc, 0, &len);
        if (w) {
            r.writes = strict_json(w);
            r.compact = w;
            free(w);
        }
    }
    yyjson_doc_free(doc);
    return r;
}

class JsonTestSuite : public Vtnh {
protected:
    void SetUp() override {
        Vtnh::SetUp();
        // Loaded after the base setup. Both macros below return from SetUp, and gtest then leaves
        // out the test body, so the tests may rely on a list that is not empty.
        files_ = suite_files();
        // Under CI a missing corpus is a failure, not a reason to skip.
        if (files_.empty() && getenv("CI")) FAIL() << "no JSONTestSuite files in " << suite_dir();
        if (files_.empty()) GTEST_SKIP() << "no JSONTestSuite files in " << suite_dir();
    }
    std::vector<std::pair<std::string, std::string>> files_;
};

bool starts_with(const std::string &s, const std::string &prefix) {
    // If s is shorter than the prefix, compare uses what there is and reports a difference, so no
    // length check is needed.
    return s.compare(0, prefix.size(), prefix) == 0;
}

TEST_F(JsonTestSuite, ArgumentsAndItemAcceptWhatTheReaderAccepts) {
    for (const auto &[name, text] : files_) {
        SCOPED_TRACE(name);
        // The expectation comes from yyjson under the library's own flags and not from the file
        // names, so the test asks whether the library agrees with its reader.
        Reading r = read_with(text, vtnh_impl::kHostReadFlags);
        ASSERT_EQ(vtnh_invoke_begin("Suite"), 0);
        int rc = vtnh_arg_set_json(text.c_str());
        if (!r.read) {
            EXPECT_EQ(rc, VTNH_ERR_INVALID_ARG);
            EXPECT_TRUE(starts_with(last_error(), "arg_set_json: invalid JSON at byte "))
                << last_error();
        } else {
            // A text can be readable and still be refused here, for a nested value, a NUL in a key
            // or a root that is not an object.
            EXPECT_EQ(rc, r.merges ? 0 : VTNH_ERR_INVALID_ARG) << last_error();
        }
        rc = vtnh_arg_set_item(text.c_str());
        // The item takes any object, nested or not, so it is checked against object and not
        // against merges.
        EXPECT_EQ(rc, r.object ? 0 : VTNH_ERR_INVALID_ARG) << last_error();
        if (r.object) {
            // An object that was accepted but cannot be written gives NULL, which str_or shows as
            // "<NULL>".
            EXPECT_EQ(str_or(vtnh_out_item_json()), r.writes ? r.compact : "<NULL>");
        }
        expect_getters_strict();
    }
}

TEST_F(JsonTestSuite, ResultSettersAndScanAcceptWhatTheReaderAccepts) {
    for (const auto &[name, text] : files_) {
        SCOPED_TRACE(name);
        // Statics again, so that the handler can reach the text and its reading; both are set anew
        // for each file.
        static const std::string *t;
        static Reading r;
        t = &text;
        r = read_with(text, vtnh_impl::kHostReadFlags);
        int rc = run_handler("Suite", [] {
            // The setters write the text out while they store it, so one that reads but cannot be
            // written is refused at once, unlike an item.
            int want = !r.read || !r.object || !r.writes ? VTNH_ERR_INVALID_ARG : 0;
            EXPECT_EQ(vtnh_result_set_new_page(t->c_str()), want) << last_error();
            EXPECT_EQ(vtnh_result_set_item(t->c_str()), want) << last_error();
            EXPECT_EQ(vtnh_result_add_setting(t->c_str()), want) << last_error();
            return 0;
        });
        EXPECT_EQ(rc, 0);
        if (r.writes) {
            // The stored form is compact, without the white space of the file.
            EXPECT_EQ(str_or(vtnh_result_new_page()), r.compact);
            EXPECT_EQ(str_or(vtnh_result_setting(0)), r.compact);
        }
        const char *summary = vtnh_result_json();
        ASSERT_NE(summary, nullptr);
        EXPECT_TRUE(strict_json(summary));
        expect_getters_strict();

        // A scan takes any readable text, whatever its root, so only r.read decides here.
        rc = vtnh_scan_template(text.c_str());
        if (r.read)
            EXPECT_GE(rc, 0) << last_error();
        else
            EXPECT_TRUE(rc == VTNH_ERR_INVALID_ARG &&
                        starts_with(last_error(), "scan: invalid JSON"))
                << rc << " " << last_error();
        vtnh_shutdown();
    }
}

TEST_F(JsonTestSuite, ValidationAnswerIsReadStrictlyButForItsThreeFlags) {
    for (const auto &[name, text] : files_) {
        SCOPED_TRACE(name);
        Reading r = read_with(text, 352);
        Validation v;
        v.response = text;
        int rc = validate(v);
        // Copied now, before any other library call can replace the message.
        std::string err = last_error();
        // An empty answer has a message of its own and must be sorted out first, because yyjson
        // does not read it as an object either.
        if (text.empty()) {
            EXPECT_EQ(err, "DEBRIDSETTINGS: validation service returned nothing");
        } else if (!r.object) {
            EXPECT_EQ(rc, VTNH_ERR_HANDLER_FAILED);
            EXPECT_EQ(err, "DEBRIDSETTINGS: validation response is not a JSON object");
            EXPECT_EQ(g_host.alerts, (std::vector<std::string>{"Failed."}));
        } else {
            EXPECT_NE(err, "DEBRIDSETTINGS: validation response is not a JSON object");
            // None of the files says IsOK: every readable object is a refusal.
            EXPECT_EQ(rc, VTNH_ERR_HANDLER_FAILED);
            EXPECT_EQ(err, "DEBRIDSETTINGS: validation refused");
        }
        expect_getters_strict();
        vtnh_shutdown();
    }
}

TEST_F(JsonTestSuite, EveryEntryPointOnASmallStack) {
    // One thread works through all the files, with a shutdown after each.
    on_small_stack([&] {
        for (const auto &[name, text] : files_) {
            SCOPED_TRACE(name);
            static const std::string *t;
            t = &text;
            // The statuses are ignored on purpose, as the tests above check them. What counts is
            // that every call returns on 1 MiB of stack and that the getters hand out strict JSON.
            run_handler(
                "Small",
                [] {
                    vtnh_result_set_new_page(t->c_str());
                    vtnh_item_get("a");
                    return 0;
                },
                [] {
                    vtnh_arg_set_json(t->c_str());
                    vtnh_arg_set_item(t->c_str());
                });
            vtnh_scan_template(text.c_str());
            expect_getters_strict();
            vtnh_shutdown();
        }
    });
}

}  // namespace
