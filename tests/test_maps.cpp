// SPDX-License-Identifier: MIT
// The settings merge, the JSON intake, the limited set into the argument map
// and the argument map written as a JSON object.
#include "support.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Tests reach these bounds exactly and step over them with + 1. The expected messages further down
// spell out the same numbers as literals, so a changed limit has to be changed there too.
constexpr size_t kMaxKey = 65536;
constexpr size_t kMaxValue = 16777216;
constexpr int kMaxEntries = 4096;
constexpr size_t kMaxJson = 67108864;

using Entry = std::pair<std::string, std::optional<std::string>>;

// The argument map in order; a key without a value has no second part.
std::vector<Entry> out_entries() {
    // Keys are read by position and values by key, which works because a repeated key replaces its
    // entry instead of adding another. The texts are copied, so the list stays usable after later
    // calls change the map.
    std::vector<Entry> entries;
    for (int i = 0; i < vtnh_out_count(); i++) {
        const char *key = vtnh_out_key(i);
        const char *value = vtnh_out_value(key);
        // A null value becomes nullopt and not an empty string, so comparisons can tell a JSON
        // null from "".
        entries.emplace_back(key, value ? std::optional<std::string>(value) : std::nullopt);
    }
    return entries;
}

std::vector<std::string> warnings() {
    std::vector<std::string> list;
    for (int i = 0; i < vtnh_warning_count(); i++) list.emplace_back(vtnh_warning(i));
    return list;
}

std::string key_name(int i) {
    // Zero padding gives names of one width, k0000 to k4095 for a full map, so the index can be
    // read back from the key. Even the longest int, 11 characters with its sign, fits in the 16
    // bytes.
    char buf[16];
    snprintf(buf, sizeof buf, "k%04d", i);
    return buf;
}

// A JSON object of the given members, each a string value.
std::string json_object(const std::vector<std::pair<std::string, std::string>> &members) {
    // Keys and values go in without escaping, so callers must pass text free of quotes,
    // backslashes and control characters.
    std::string text = "{";
    for (size_t i = 0; i < members.size(); i++) {
        if (i) text += ",";
        text += "\"" + members[i].first + "\":\"" + members[i].second + "\"";
    }
    return text + "}";
}

// Opens an invocation before each test, so the bodies can set arguments at once. Tests that need
// no open invocation, or begin their own first one, use Vtnh directly.
class Maps : public Vtnh {
protected:
    void SetUp() override {
        // The base setup has to come first, since the invocation is opened on the state it
        // prepares. If the assertion fails, GoogleTest does not run the test body.
        Vtnh::SetUp();
        ASSERT_EQ(vtnh_invoke_begin("Probe"), 0);
    }
};

}  // namespace

// ---- Settings merge -------------------------------------------------------

TEST_F(Maps, MergeStoresScalarsInDocumentOrderWithNumbersAsWritten) {
    // Passing these numbers through a double would show: 1.50 would lose its zero, -0 could lose
    // its sign, and the 30 digits of "h" exceed what a double holds exactly.
    ASSERT_EQ(vtnh_arg_set_json(R"({"a":1.50,"b":true,"c":null,"d":"x","e":1e3,"f":-0,)"
                                R"("g":false,"h":123456789012345678901234567890,)"
                                R"("i":Infinity,"j":-Infinity,"k":NaN,"l":"")"
                                "}"),
              0);
    // "c" and "l" look alike but differ: null stores a key without a value, "" stores an empty
    // value.
    std::vector<Entry> want = {
        {"a", "1.50"},       {"b", "true"},
        {"c", std::nullopt}, {"d", "x"},
        {"e", "1e3"},        {"f", "-0"},
        {"g", "false"},      {"h", "123456789012345678901234567890"},
        {"i", "Infinity"},   {"j", "-Infinity"},
        {"k", "NaN"},        {"l", ""},
    };
    EXPECT_EQ(out_entries(), want);
    EXPECT_EQ(vtnh_warning_count(), 0);
    EXPECT_STREQ(vtnh_last_error(), "");
}

TEST_F(Maps, MergeRefusesARootThatIsNotAnObject) {
    // The seeded entry shows that a refusal neither clears nor changes the map. Its return value
    // is not checked here, as the final comparison would reveal a failed set.
    vtnh_arg_set("keep", "1");
    // Each text is well-formed JSON, so the refusal comes from the check on the root's type and
    // not from the reader. An array holding an object does not count as an object either.
    for (const char *text : {"[]", "[{\"a\":1}]", "\"text\"", "12", "null", "true"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(vtnh_arg_set_json(text), -5);
        EXPECT_STREQ(vtnh_last_error(), "settings: not a JSON object");
    }
    EXPECT_EQ(out_entries(), (std::vector<Entry>{{"keep", "1"}}));
}

TEST_F(Maps, MergeOfAnEmptyObjectChangesNothing) {
    vtnh_arg_set("keep", "1");
    EXPECT_EQ(vtnh_arg_set_json("{}"), 0);
    EXPECT_EQ(vtnh_arg_set_json(" { } "), 0);
    EXPECT_EQ(out_entries(), (std::vector<Entry>{{"keep", "1"}}));
    EXPECT_EQ(vtnh_warning_count(), 0);
}

// The validation pass runs over every member before anything is stored, so
// an offending member late in the object keeps the earlier ones out too.
TEST_F(Maps, MergeValidationStoresNothingWhenAnyMemberIsRefused) {
    // One byte over the limit. The case that drops one character and appends an escaped NUL is
    // again 65537 bytes once decoded, so it breaks both key rules and shows which is tested first.
    const std::string long_key(kMaxKey + 1, 'k');
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {R"({"a":"1","z":{"x":1}})", "settings: value of \"z\" is an object/array (C# throws)"},
        {R"({"a":"1","b":2,"z":[1,2]})", "settings: value of \"z\" is an object/array (C# throws)"},
        {R"({"a":"1","z":{}})", "settings: value of \"z\" is an object/array (C# throws)"},
        {R"({"a":"1","z":[]})", "settings: value of \"z\" is an object/array (C# throws)"},
        {"{\"a\":\"1\",\"" + long_key + "\":\"v\"}", "settings: key longer than 65536 bytes"},
        // The length is checked before the NUL.
        {"{\"" + long_key.substr(1) + "\\u0000\":\"v\"}", "settings: key longer than 65536 bytes"},
        {R"({"a":"1","x\u0000y":"v"})", "settings: key contains NUL"},
        {R"({"a":"1","\u0000":"v"})", "settings: key contains NUL"},
        // The first offending member decides the message.
        {R"({"x\u0000y":"v","z":[]})", "settings: key contains NUL"},
        {R"({"z":[],"x\u0000y":"v"})", "settings: value of \"z\" is an object/array (C# throws)"},
        // Within a member, the kind of value is checked before the key.
        {"{\"" + long_key + "\":[]}",
         "settings: value of \"" + long_key + "\" is an object/array (C# throws)"},
    };
    // A fresh invocation per case gives an empty map, so a count of 0 proves that the valid "a"
    // ahead of the bad member was not stored. Only the last message, which quotes the 65537-byte
    // key, is long enough to be cut by substr.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        ASSERT_EQ(vtnh_invoke_begin("Probe"), 0);
        EXPECT_EQ(vtnh_arg_set_json(c.text.c_str()), -5);
        // The last error holds at most 1023 bytes.
        EXPECT_EQ(std::string(vtnh_last_error()), c.message.substr(0, 1023));
        EXPECT_EQ(vtnh_out_count(), 0);
        EXPECT_EQ(vtnh_warning_count(), 0);
    }
}

TEST_F(Maps, MergeTakesKeysUpTo65536Bytes) {
    // Exactly 65536 bytes, so the limit is inclusive; the validation cases above cover 65537.
    const std::string key(kMaxKey, 'k');
    ASSERT_EQ(vtnh_arg_set_json(("{\"" + key + "\":\"v\"}").c_str()), 0);
    ASSERT_EQ(vtnh_out_count(), 1);
    EXPECT_EQ(std::string(vtnh_out_key(0)), key);
    EXPECT_STREQ(vtnh_out_value(key.c_str()), "v");
}

TEST_F(Maps, MergeValueIsBoundOnlyByTheTextSize) {
    // One byte more than vtnh_arg_set takes for a value, yet the merge stores it whole. The whole
    // text is still far below the 64 MiB limit on JSON input.
    const std::string value(kMaxValue + 1, 'v');
    ASSERT_EQ(vtnh_arg_set_json(("{\"big\":\"" + value + "\"}").c_str()), 0);
    EXPECT_EQ(std::string(str_or(vtnh_out_value("big"))), value);
}

TEST_F(Maps, MergeReplacesRepeatedKeysInPlaceWithOneWarningEach) {
    vtnh_arg_set("first", "0");
    vtnh_arg_set("b", "old");
    // "b" replaces "old" at index 1 and gives the first warning. "a" is new and goes to index 2
    // without one, then its repeat replaces "1" there and gives the second. Keys already in the
    // map and keys repeated within the object are thus reported alike.
    ASSERT_EQ(vtnh_arg_set_json(R"({"a":"1","b":"new","a":"2"})"), 0);
    EXPECT_EQ(out_entries(), (std::vector<Entry>{{"first", "0"}, {"b", "new"}, {"a", "2"}}));
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "settings: duplicate key \"b\" (last wins)",
                              "settings: duplicate key \"a\" (last wins)",
                          }));
}

TEST_F(Maps, MergeNullReplacesAValueWithNone) {
    vtnh_arg_set("a", "1");
    // Null does not remove the key: the entry stays with no value, and the replacement still
    // counts as a duplicate.
    ASSERT_EQ(vtnh_arg_set_json(R"({"a":null})"), 0);
    EXPECT_EQ(out_entries(), (std::vector<Entry>{{"a", std::nullopt}}));
    EXPECT_EQ(warnings(), (std::vector<std::string>{"settings: duplicate key \"a\" (last wins)"}));
}

TEST_F(Maps, MergeCutsAValueAtAnEscapedNulWithAWarning) {
    ASSERT_EQ(vtnh_arg_set_json(R"({"v":"x\u0000y","w":"\u0000tail","n":"ok"})"), 0);
    EXPECT_EQ(out_entries(), (std::vector<Entry>{{"v", "x"}, {"w", ""}, {"n", "ok"}}));
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "settings: value of \"v\" contains NUL, truncated",
                              "settings: value of \"w\" contains NUL, truncated",
                          }));
    // The JSON is written from the stored values, so the cut-off tails are gone here as well, and
    // "w" is an empty string and not null.
    EXPECT_STREQ(str_or(vtnh_out_json()).c_str(), R"({"v":"x","w":"","n":"ok"})");
}

// A handler's merge (the validation handlers merge the service's settings
// while they run) replaces keys silently.
TEST_F(Vtnh, MergeInsideAHandlerReportsNoDuplicates) {
    // The callback stands in for the service and names "Host" twice. With the argument "a" set
    // beforehand, the merge replaces it with "b" and then "c", two replacements that would each
    // warn in a merge outside a handler.
    ASSERT_EQ(vtnh_set_validation_cb(
                  [](const char *, const char *, char *buf, int cap, void *) {
                      snprintf(buf, static_cast<size_t>(cap), "%s",
                               R"({"IsOK":true,"RuntimeSettings":{"Host":"b","Host":"c"}})");
                      return 0;
                  },
                  nullptr),
              0);
    ASSERT_EQ(vtnh_invoke_begin("ValidateDebridServiceSettings"), 0);
    ASSERT_EQ(vtnh_arg_set("ID", "id-1"), 0);
    ASSERT_EQ(vtnh_arg_set("Host", "a"), 0);
    ASSERT_EQ(vtnh_invoke(), 0) << vtnh_last_error();
    EXPECT_STREQ(vtnh_out_value("Host"), "c");
    // "ID" was set first, so index 1 shows that "Host" kept its place through both replacements.
    EXPECT_EQ(vtnh_out_key(1), std::string("Host"));
    EXPECT_EQ(vtnh_warning_count(), 0) << str_or(vtnh_warning(0));
}

// The validation pass counts the keys an object would add (each distinct key
// once, keys `settings` holds not at all): an object that would take the map past
// 4096 keys is refused whole, before anything is stored.
TEST_F(Maps, MergeThatWouldOverfillTheMapIsRefusedWhole) {
    // Builds members for from up to but not including to. Each begins with a comma, so the result
    // must follow a first member: members(2, 21, "n") after "n1" completes n1 to n20.
    auto members = [](int from, int to, const char *prefix) {
        std::string s;
        for (int i = from; i < to; i++)
            s += ",\"" + std::string(prefix) + std::to_string(i) + "\":1";
        return s;
    };
    struct Case {
        const char *label;
        int args;          // keys k0000... set one at a time first
        std::string json;  // the object merged
        int rc;
        int count;          // `settings` afterwards
        const char *k0000;  // its value afterwards
    };
    // The sum of held and distinct new keys decides. 4095 held plus n1 and n2 makes 4097, refused;
    // 4094 plus the same two makes 4096, accepted. In both, k0000 is already held and counts for
    // nothing. Likewise 4076 held has room for n1 to n20 but not for n21.
    const Case cases[] = {
        {"one new key too many", kMaxEntries - 1, R"({"k0000":"new","n1":"a","n2":"b"})", -5,
         kMaxEntries - 1, "v"},
        {"5000 new keys into an empty map", 0, "{\"x\":0" + members(1, 5000, "x") + "}", -5, 0,
         nullptr},
        {"exactly the room left", kMaxEntries - 2, R"({"k0000":"new","n1":"a","n2":"b"})", 0,
         kMaxEntries, "new"},
        {"a new key repeated 5000 times counts once", kMaxEntries - 1,
         "{\"n1\":0" +
             [] {
                 // With the leading "n1" the object has 5001 members but adds one key, so a count
                 // of members instead of distinct keys would wrongly refuse it.
                 std::string s;
                 for (int i = 0; i < 5000; i++) s += ",\"n1\":" + std::to_string(i);
                 return s;
             }() +
             "}",
         0, kMaxEntries, "v"},
        {"repeats of one new key fit", kMaxEntries - 1,
         R"({"n1":"a","n1":"b","k0001":"c","n1":"d"})", 0, kMaxEntries, "v"},
        // Enough distinct new keys that their count needs an index, each twice.
        {"20 new keys twice each, into room for 20", kMaxEntries - 20,
         "{\"n1\":0" + members(2, 21, "n") + members(1, 21, "n") + "}", 0, kMaxEntries, "v"},
        {"21 new keys twice each, into room for 20", kMaxEntries - 20,
         "{\"n1\":0" + members(2, 22, "n") + members(1, 22, "n") + "}", -5, kMaxEntries - 20, "v"},
        {"5000 members of keys present", kMaxEntries,
         "{\"k0000\":\"new\"" +
             [] {
                 std::string s;
                 // The modulo wraps after k4095, so k0000 is written as "new", then as 2 at i = 0
                 // and again at i = 4096. That is why the case expects "2" and not "new".
                 for (int i = 0; i < 5000; i++) s += ",\"" + key_name(i % kMaxEntries) + "\":2";
                 return s;
             }() +
             "}",
         0, kMaxEntries, "2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(vtnh_invoke_begin("Merge"), 0);
        for (int i = 0; i < c.args; i++) ASSERT_EQ(vtnh_arg_set(key_name(i).c_str(), "v"), 0);
        EXPECT_EQ(vtnh_arg_set_json(c.json.c_str()), c.rc) << vtnh_last_error();
        EXPECT_EQ(vtnh_out_count(), c.count);
        // EXPECT_STREQ accepts null on both sides, which the case starting from an empty map
        // relies on.
        EXPECT_STREQ(vtnh_out_value("k0000"), c.k0000);
        // In the refused cases that name n1 the map might have had room for it alone, so its
        // absence shows that nothing was stored up to the limit.
        if (c.rc != 0) {
            EXPECT_STREQ(vtnh_last_error(), "settings: more than 4096 keys");
            EXPECT_EQ(vtnh_out_value("n1"), nullptr);
        }
    }

    // Existing keys still take new values in a full map.
    ASSERT_EQ(vtnh_invoke_begin("Merge"), 0);
    // These are k0000 to k4094; n1 below takes the last of the 4096 places.
    for (int i = 0; i < kMaxEntries - 1; i++) ASSERT_EQ(vtnh_arg_set(key_name(i).c_str(), "v"), 0);
    ASSERT_EQ(vtnh_arg_set("n1", "a"), 0);
    EXPECT_EQ(vtnh_arg_set_json(R"({"n1":"b","k4094":null})"), 0);
    EXPECT_STREQ(vtnh_out_value("n1"), "b");
    // A null result could also mean that the key is gone. The unchanged count after it shows that
    // k4094 is still there without a value.
    EXPECT_EQ(vtnh_out_value("k4094"), nullptr);
    EXPECT_EQ(vtnh_out_count(), kMaxEntries);
}

TEST_F(Maps, MergeOf4096KeysInOneObjectFillsTheMapExactly) {
    std::vector<std::pair<std::string, std::string>> members;
    // Here the keys all come from a single object, so the limit is met by new keys alone, with
    // nothing held beforehand.
    for (int i = 0; i < kMaxEntries; i++) members.emplace_back(key_name(i), "v");
    ASSERT_EQ(vtnh_arg_set_json(json_object(members).c_str()), 0);
    EXPECT_EQ(vtnh_out_count(), kMaxEntries);
    EXPECT_EQ(vtnh_arg_set_json(R"({"one_more":"x"})"), -5);
    EXPECT_STREQ(vtnh_last_error(), "settings: more than 4096 keys");
}

// ---- JSON intake ----------------------------------------------------------

TEST_F(Maps, IntakeNamesTheCallerForANullText) {
    // Both entry points refuse null with the same code, but the message begins with the name of
    // the one called.
    EXPECT_EQ(vtnh_arg_set_json(nullptr), -5);
    EXPECT_STREQ(vtnh_last_error(), "arg_set_json: NULL");
    EXPECT_EQ(vtnh_arg_set_item(nullptr), -5);
    EXPECT_STREQ(vtnh_last_error(), "arg_set_item: NULL");
}

TEST_F(Maps, IntakeAcceptsTheHostDialect) {
    // Each text holds the single key "a", so one stored value and a count of 1 are enough to show
    // that comments, trailing commas and a byte order mark left nothing behind.
    struct Case {
        const char *text;
        const char *stored;  // value of "a"
    } cases[] = {
        {R"({"a":"1",})", "1"},
        {R"({"a":"1" , })", "1"},
        {"// leading line comment\n{\"a\":\"1\"}", "1"},
        {"/* block */{/* inside */\"a\"/**/:\"1\" // end\n}", "1"},
        {"{\"a\":\"1\"} // after the root\n", "1"},
        {"{\"a\":\"1\"} /* after the root */ \n\t", "1"},
        {"\xEF\xBB\xBF{\"a\":\"1\"}", "1"},
        {"\xEF\xBB\xBF {\"a\":2.0}", "2.0"},
        {"{\"a\":\"x\ty\"}", "x\ty"},          // a raw control character
        {"{\"a\":\"\xff\xfe\"}", "\xff\xfe"},  // invalid UTF-8 taken as is
        {R"({"a":"\u00e9\/"})", "\xc3\xa9/"},
        {R"({"a":Infinity})", "Infinity"},
        {R"({"a":-Infinity})", "-Infinity"},
        {R"({"a":NaN})", "NaN"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(vtnh_invoke_begin("Probe"), 0);
        EXPECT_EQ(vtnh_arg_set_json(c.text), 0) << vtnh_last_error();
        EXPECT_EQ(str_or(vtnh_out_value("a")), c.stored);
        EXPECT_EQ(vtnh_out_count(), 1);
    }
}

TEST_F(Maps, IntakeReportsUnreadableTextWithPositionAndReaderMessage) {
    // Positions are byte offsets from 0. In the first case {"a":"1"} fills bytes 0 to 8 and a
    // space is byte 9, so the second object is reported at 10. Text that breaks off is reported at
    // its length, 7 for the unclosed string.
    struct Case {
        const char *text;
        const char *message;
    } cases[] = {
        {R"({"a":"1"} {"b":"2"})",
         "arg_set_json: invalid JSON at byte 10: unexpected content after document"},
        {R"({"a":"1"} x)",
         "arg_set_json: invalid JSON at byte 10: unexpected content after document"},
        {R"({"a":})",
         "arg_set_json: invalid JSON at byte 5: unexpected character, expected a JSON value"},
        {R"({"a" 1})",
         "arg_set_json: invalid JSON at byte 5: unexpected character, expected ':' after key"},
        {R"({"a":"x)", "arg_set_json: invalid JSON at byte 7: unexpected end of data"},
        {R"({"a":01})",
         "arg_set_json: invalid JSON at byte 5: number with leading zero is not allowed"},
        {R"({"a":tru})", "arg_set_json: invalid JSON at byte 5: invalid literal, expected 'true'"},
        {"", "arg_set_json: invalid JSON at byte 0: input length is 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(vtnh_invoke_begin("Probe"), 0);
        EXPECT_EQ(vtnh_arg_set_json(c.text), -5);
        EXPECT_STREQ(vtnh_last_error(), c.message);
        EXPECT_EQ(vtnh_out_count(), 0);
    }
    // The item intake reports in the same form under its own name; "{}" and the space put the
    // array at byte 3.
    EXPECT_EQ(vtnh_arg_set_item("{} []"), -5);
    EXPECT_STREQ(vtnh_last_error(),
                 "arg_set_item: invalid JSON at byte 3: unexpected content after document");
}

// One buffer serves all four calls: the object's closing brace is the last
// byte within the limit, and the byte after it is one space too many.
TEST_F(Maps, IntakeReadsExactly64MiBAndRefusesOneByteMore) {
    // Resizing pads with spaces up to 67108865 bytes, and the brace then goes to index 67108863.
    // As trailing white space is legal, the longer text is refused for its size and not for its
    // syntax.
    std::string text = "{\"a\":\"1\"";
    text.resize(kMaxJson + 1, ' ');
    text[kMaxJson - 1] = '}';

    EXPECT_EQ(vtnh_arg_set_json(text.c_str()), -5);
    EXPECT_STREQ(vtnh_last_error(), "arg_set_json: 67108865 bytes exceeds the 67108864-byte limit");
    EXPECT_EQ(vtnh_arg_set_item(text.c_str()), -5);
    EXPECT_STREQ(vtnh_last_error(), "arg_set_item: 67108865 bytes exceeds the 67108864-byte limit");
    EXPECT_EQ(vtnh_out_count(), 0);
    EXPECT_EQ(vtnh_out_item_json(), nullptr);

    // Writing a NUL over the last space shortens the C string to exactly 67108864 bytes without
    // copying the buffer.
    text[kMaxJson] = '\0';
    EXPECT_EQ(vtnh_arg_set_json(text.c_str()), 0) << vtnh_last_error();
    EXPECT_STREQ(vtnh_out_value("a"), "1");
    EXPECT_EQ(vtnh_arg_set_item(text.c_str()), 0) << vtnh_last_error();
    EXPECT_STREQ(str_or(vtnh_out_item_json()).c_str(), R"({"a":"1"})");
}

// ---- The limited set into the argument map --------------------------------

TEST_F(Maps, ArgSetRefusesANullKeyAndTakesAnEmptyOne) {
    // Null and "" are different cases: null is refused, while the empty string is an ordinary key
    // that can be stored and listed.
    EXPECT_EQ(vtnh_arg_set(nullptr, "v"), -5);
    EXPECT_STREQ(vtnh_last_error(), "NULL key");
    EXPECT_EQ(vtnh_warning_count(), 0);
    EXPECT_EQ(vtnh_arg_set("", "empty"), 0);
    EXPECT_EQ(out_entries(), (std::vector<Entry>{{"", "empty"}}));
}

TEST_F(Maps, ArgSetKeyAndValueLimits) {
    const std::string key_ok(kMaxKey, 'k'), key_long(kMaxKey + 1, 'k');
    // Not const, because dropping one byte later turns this oversized value into the largest one
    // accepted.
    std::string value(kMaxValue + 1, 'v');

    EXPECT_EQ(vtnh_arg_set(key_long.c_str(), "v"), -5);
    EXPECT_STREQ(vtnh_last_error(), "key longer than 65536 bytes");
    EXPECT_EQ(vtnh_arg_set("big", value.c_str()), -5);
    EXPECT_STREQ(vtnh_last_error(), "value longer than 16777216 bytes");
    // The key is checked before the value.
    EXPECT_EQ(vtnh_arg_set(key_long.c_str(), value.c_str()), -5);
    EXPECT_STREQ(vtnh_last_error(), "key longer than 65536 bytes");
    // None of the three refusals left an entry, not even a key without its value.
    EXPECT_EQ(vtnh_out_count(), 0);

    value.pop_back();
    EXPECT_EQ(vtnh_arg_set(key_ok.c_str(), value.c_str()), 0);
    ASSERT_EQ(vtnh_out_count(), 1);
    EXPECT_EQ(std::string(vtnh_out_key(0)), key_ok);
    EXPECT_EQ(std::string(str_or(vtnh_out_value(key_ok.c_str()))), value);
}

TEST_F(Maps, ArgSetIntoAFullMapTakesOnlyExistingKeys) {
    for (int i = 0; i < kMaxEntries; i++) ASSERT_EQ(vtnh_arg_set(key_name(i).c_str(), "v"), 0);
    EXPECT_EQ(vtnh_arg_set("extra", "v"), -5);
    EXPECT_STREQ(vtnh_last_error(), "more than 4096 settings");
    // A key without a value takes up a place like any other, so it is refused by a full map too.
    EXPECT_EQ(vtnh_arg_set("extra", nullptr), -5);
    EXPECT_EQ(vtnh_out_count(), kMaxEntries);

    EXPECT_EQ(vtnh_arg_set("k2000", "changed"), 0);
    EXPECT_EQ(vtnh_arg_set("k4095", nullptr), 0);
    EXPECT_STREQ(vtnh_out_value("k2000"), "changed");
    // The replaced key is still at index 2000, so the set changed the entry in place and did not
    // remove and append it.
    EXPECT_STREQ(vtnh_out_key(2000), "k2000");
    EXPECT_EQ(vtnh_out_value("k4095"), nullptr);
    EXPECT_EQ(vtnh_out_count(), kMaxEntries);
}

// ---- The argument map as JSON ---------------------------------------------

TEST_F(Maps, OutJsonKeepsMapOrderAndWritesMissingValuesAsNull) {
    // An open invocation without arguments gives an empty object; null is kept for when none is
    // open.
    EXPECT_STREQ(vtnh_out_json(), "{}");
    vtnh_arg_set("b", "1");
    vtnh_arg_set("a", nullptr);
    vtnh_arg_set("", "");
    EXPECT_STREQ(vtnh_out_json(), R"({"b":"1","a":null,"":""})");
    vtnh_arg_set("b", "2");  // in place
    EXPECT_STREQ(vtnh_out_json(), R"({"b":"2","a":null,"":""})");
}

TEST_F(Maps, OutJsonIsCompactAndEscapesOnlyWhatJsonNeeds) {
    vtnh_arg_set("q\"k\\", "a/b\n\t\x01");
    vtnh_arg_set("caf\xc3\xa9", "\xe2\x82\xac \xf0\x9f\x98\x80");
    EXPECT_STREQ(vtnh_out_json(),
                 "{\"q\\\"k\\\\\":\"a/b\\n\\t\\u0001\","
                 "\"caf\xc3\xa9\":\"\xe2\x82\xac \xf0\x9f\x98\x80\"}");
}

TEST_F(Vtnh, OutJsonNeedsAnOpenFrame) {
    EXPECT_EQ(vtnh_out_json(), nullptr);
    ASSERT_EQ(vtnh_invoke_begin("Probe"), 0);
    EXPECT_STREQ(vtnh_out_json(), "{}");
    // Shutdown closes the open invocation, so the getter returns to null and not to "{}".
    vtnh_shutdown();
    EXPECT_EQ(vtnh_out_json(), nullptr);
}

// A key or value that is not valid UTF-8 is written with each invalid
// sequence as U+FFFD: a byte that cannot begin a character alone, else the
// longest start of a character that breaks off. The getters of single values
// keep the bytes as stored.
TEST_F(Maps, OutJsonReplacesEachInvalidSequenceOfAKeyOrValue) {
    const std::string fffd = "\xef\xbf\xbd";
    // In "\xe9t\xe9" the first byte announces three but "t" cannot continue it, so that byte alone
    // is replaced and "t" is kept. "\xe2\x82" is a valid start and becomes one replacement, while
    // in "\xed\xa0\x80" the second byte may not follow the first, so each of the three is
    // replaced.
    struct Case {
        const char *bytes;
        std::string written;
    } cases[] = {
        {"\xc3\xa9", "\xc3\xa9"},
        {"\xe2\x82\xac", "\xe2\x82\xac"},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"\xff", fffd},
        {"\xe9t\xe9", fffd + "t" + fffd},      // Latin-1
        {"\xc0\x80", fffd + fffd},             // overlong: neither byte begins a character
        {"\xed\xa0\x80", fffd + fffd + fffd},  // a surrogate
        {"\xf4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
        {"\xe2\x82", fffd},                               // cut short: one sequence
        {"\xf0\x9f\x98", fffd},
        {"\x80\xbf", fffd + fffd},  // lone continuation bytes
        // Beside a replaced byte, the lowest and the highest second byte of
        // each length are kept: U+0080, U+0800, U+10000 and U+07FF, U+FFFF,
        // U+10FFFF.
        {"\xff\xc2\x80\xe0\xa0\x80\xf0\x90\x80\x80", fffd + "\xc2\x80\xe0\xa0\x80\xf0\x90\x80\x80"},
        {"\xff\xdf\xbf\xef\xbf\xbf\xf4\x8f\xbf\xbf", fffd + "\xdf\xbf\xef\xbf\xbf\xf4\x8f\xbf\xbf"},
        {"\xff\xed\x9f\xbf\xe1\x80\x80", fffd + "\xed\x9f\xbf\xe1\x80\x80"},
    };
    for (const Case &c : cases) {
        // Each sequence is tried as a value and as a key, since both have to come out as valid
        // UTF-8.
        for (bool as_key : {false, true}) {
            SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)) +
                         (as_key ? " key" : " value"));
            ASSERT_EQ(vtnh_invoke_begin("Probe"), 0);
            // The entries on either side show that a broken sequence does not swallow the closing
            // quote or the member after it.
            vtnh_arg_set("before", "x");
            // The "z" makes a cut-off sequence end at an ordinary character, which must survive,
            // and not at the end of the string.
            std::string text = std::string("a") + c.bytes + "z";
            std::string shown = "a" + c.written + "z";
            if (as_key)
                vtnh_arg_set(text.c_str(), "v");
            else
                vtnh_arg_set("k", text.c_str());
            vtnh_arg_set("after", "y");
            std::string want = as_key
                                   ? "{\"before\":\"x\",\"" + shown + "\":\"v\",\"after\":\"y\"}"
                                   : "{\"before\":\"x\",\"k\":\"" + shown + "\",\"after\":\"y\"}";
            EXPECT_EQ(str_or(vtnh_out_json()), want);
            // The replacement happens in the written JSON only: the stored text still has its
            // original bytes. The key is at index 1, after "before".
            if (as_key)
                EXPECT_STREQ(vtnh_out_key(1), text.c_str());
            else
                EXPECT_STREQ(vtnh_out_value("k"), text.c_str());
        }
    }
}

TEST_F(Maps, OutJsonShowsTheBadValueReplacedUntilItIsSetAgain) {
    // The reader takes the raw 0xff byte as it is, so the bad byte reaches the map and is replaced
    // on writing. Setting "a" again must show in the next text, although one was already written
    // for this map.
    ASSERT_EQ(vtnh_arg_set_json("{\"a\":\"\xff\"}"), 0);
    EXPECT_STREQ(vtnh_out_json(), "{\"a\":\"\xef\xbf\xbd\"}");
    vtnh_arg_set("a", "fine");
    EXPECT_STREQ(vtnh_out_json(), R"({"a":"fine"})");
}
