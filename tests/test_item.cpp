// SPDX-License-Identifier: MIT
// The selected item: dotted-path reads, top-level edits by a handler and the
// whole item written back.
#include "support.hpp"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Both limits count bytes and are inclusive: a name of 65536 bytes is accepted, one of 65537 is
// refused. The error texts expected further down spell out the same numbers, so a changed limit
// has to be changed there too.
constexpr size_t kMaxKey = 65536;
constexpr size_t kMaxValue = 16777216;

// Opens a frame with item installed.
::testing::AssertionResult with_item(const char *item) {
    // Opening a frame drops the item of the one before, so a test may call this repeatedly, as the
    // table loops do, and start from a fresh item.
    if (vtnh_invoke_begin("Item") != 0) return ::testing::AssertionFailure() << "invoke_begin";
    if (vtnh_arg_set_item(item) != 0)
        return ::testing::AssertionFailure() << "arg_set_item: " << vtnh_last_error();
    return ::testing::AssertionSuccess();
}

// Runs body as a handler on item (no item when NULL); returns the status.
template <typename Body>
int edit(const char *item, Body body) {
    // The setup lambda captures nothing, so the item reaches it through this static. It holds only
    // the pointer, which is set anew on each call and has to stay valid until run_handler returns.
    static const char *pending;
    pending = item;
    return run_handler("Edit", body, [] {
        if (pending) vtnh_arg_set_item(pending);
    });
}

}  // namespace

// ---- Reading by path ------------------------------------------------------

TEST_F(Vtnh, ItemGetFoldsAsciiCaseAndTheLastMatchWins) {
    // Two members fold to "title" and two to "outer". Only the first "Outer" has an "inner", so
    // falling back to it would show up as "b" instead of null.
    ASSERT_TRUE(with_item(R"({"Title":"first","Other":1,"title":"second",)"
                          R"("Outer":{"Inner":"a","INNER":"b"},"outer":{"x":"y"}})"));
    EXPECT_STREQ(vtnh_item_get("TITLE"), "second");
    // The path is spelled exactly like the first member and still yields the later one: an exact
    // spelling gets no preference over a folded match.
    EXPECT_STREQ(vtnh_item_get("Title"), "second");
    EXPECT_STREQ(vtnh_item_get("oTHER"), "1");
    // Each segment takes the last match; a lookup does not fall back on an
    // earlier member of the same name.
    EXPECT_EQ(vtnh_item_get("OUTER.inner"), nullptr);
    EXPECT_STREQ(vtnh_item_get("OUTER.X"), "y");
}

TEST_F(Vtnh, ItemGetFoldsOnlyTheLettersAToZ) {
    // The symbol pairs and É / é differ only in bit 0x20, just as A and a do. A fold that set this
    // bit without checking for a letter would turn 0x40 into 0x60 and make "@" match "`". The
    // literals with \x84 are split because B and b are hex digits and would be read as part of the
    // escape.
    const struct {
        const char *name;  // as in the item
        const char *path;
        bool match;
    } cases[] = {
        {"Z", "z", true},
        {"a_1", "A_1", true},
        {"\xc3\x84"
         "B",
         "\xc3\x84"
         "b",
         true},
        {"@", "`", false},                // 0x40 / 0x60
        {"[", "{", false},                // 0x5B / 0x7B
        {"^", "~", false},                // 0x5E / 0x7E
        {"\xc3\x89", "\xc3\xa9", false},  // É / é
        {"key", "key ", false},
        {"key", "ke", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.path);
        // The name goes into the JSON text unescaped, so a new row must not contain a quote or a
        // backslash.
        const std::string item = std::string("{\"") + c.name + "\":\"hit\"}";
        ASSERT_TRUE(with_item(item.c_str()));
        // str_or turns a null result into "<NULL>", so a miss can be compared, and printed on
        // failure, like any other text.
        EXPECT_EQ(str_or(vtnh_item_get(c.path)), c.match ? "hit" : "<NULL>");
    }
}

TEST_F(Vtnh, ItemGetTurnsEachKindOfValueIntoText) {
    // Numbers must come back as spelled: 1.50 would lose its zero and 1e400 would overflow if they
    // went through a double. Objects and arrays are written compactly, while a string is returned
    // decoded and without its quotes.
    ASSERT_TRUE(with_item(R"({"s":"text","n":1.50,"e":1e3,"neg":-0,"huge":1e400,)"
                          R"("t":true,"f":false,"o":{ "b" : [ 1 , 2.0 ] , "c" : "x" },)"
                          R"("a":[1,{"k":null}],"inf":Infinity,"nul":null,"empty":"",)"
                          R"("eo":{},"ea":[],"u":"\u00e9\/","q":"a\"b"})"));
    const struct {
        const char *path;
        const char *text;
    } cases[] = {
        {"s", "text"},
        {"n", "1.50"},
        {"e", "1e3"},
        {"neg", "-0"},
        {"huge", "1e400"},
        {"t", "true"},
        {"f", "false"},
        {"o", R"({"b":[1,2.0],"c":"x"})"},
        {"a", R"([1,{"k":null}])"},
        {"inf", "Infinity"},
        {"empty", ""},
        {"eo", "{}"},
        {"ea", "[]"},
        {"u", "\xc3\xa9/"},
        {"q", "a\"b"},
        {"nul", nullptr},
        {"missing", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        // Both sides go through str_or, which keeps a null apart from an empty string: "empty"
        // gives "" while "nul" and "missing" give the null text.
        EXPECT_EQ(str_or(vtnh_item_get(c.path)), str_or(c.text));
    }
}

TEST_F(Vtnh, ItemGetWalksObjectsOnlyAndEmptySegmentsNameTheEmptyMember) {
    // A path always has at least one segment, so "" asks for the member with the empty name. "e.."
    // splits into "e", "" and "" and reaches "x" through two such members, while "z." finds
    // nothing because z is empty.
    ASSERT_TRUE(with_item(R"({"o":{"":"inner-empty","p":{"q":"deep"}},"":"top-empty",)"
                          R"("e":{"":{"":"x"}},"a":[{"x":1}],"s":"str","a.b":"dotted","z":{}})"));
    const struct {
        const char *path;
        const char *text;
    } cases[] = {
        {"", "top-empty"},
        {"o.", "inner-empty"},
        {"o.p.q", "deep"},
        {"O.P.Q", "deep"},
        {"o.p", R"({"q":"deep"})"},
        {"e..", "x"},
        {"e.", R"({"":"x"})"},
        {".x", nullptr},   // the empty member is a string
        {"a.0", nullptr},  // arrays are not walked
        {"a.x", nullptr},
        {"s.x", nullptr},
        {"o.p.q.r", nullptr},
        {"o..", nullptr},
        {"a.b", nullptr},  // a dot always separates
        {"z.", nullptr},
        {"z.a", nullptr},
        {"o.missing", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(str_or(vtnh_item_get(c.path)), str_or(c.text));
    }
}

TEST_F(Vtnh, ItemGetWithoutPathOrItemIsNull) {
    // No frame is open yet. The next steps add a frame without an item and then an empty item, and
    // the lookup gives null at each stage.
    EXPECT_EQ(vtnh_item_get("a"), nullptr);
    EXPECT_EQ(vtnh_out_item_json(), nullptr);
    ASSERT_EQ(vtnh_invoke_begin("Item"), 0);
    EXPECT_EQ(vtnh_item_get("a"), nullptr);
    EXPECT_EQ(vtnh_item_get(""), nullptr);
    EXPECT_EQ(vtnh_out_item_json(), nullptr);
    ASSERT_EQ(vtnh_arg_set_item("{}"), 0);
    EXPECT_EQ(vtnh_item_get(nullptr), nullptr);
    EXPECT_EQ(vtnh_item_get(""), nullptr);
    EXPECT_EQ(vtnh_item_get("a"), nullptr);
    // The written item is what separates an empty item from none: "{}" here, null above.
    EXPECT_STREQ(vtnh_out_item_json(), "{}");
}

// A text handed out stays until the getter produces the next one; a lookup
// that finds nothing or null produces none.
TEST_F(Vtnh, ItemGetTextLivesUntilTheNextTextOfTheGetter) {
    ASSERT_TRUE(with_item(R"({"s":"text","nul":null,"o":{"k":"v"}})"));
    // The pointer is held across the four lookups below. They fail in different ways: a null
    // value, an unknown name, a step into a string and a null path.
    const char *kept = vtnh_item_get("s");
    ASSERT_STREQ(kept, "text");
    EXPECT_EQ(vtnh_item_get("nul"), nullptr);
    EXPECT_EQ(vtnh_item_get("missing"), nullptr);
    EXPECT_EQ(vtnh_item_get("o.k.x"), nullptr);
    EXPECT_EQ(vtnh_item_get(nullptr), nullptr);
    EXPECT_STREQ(kept, "text");
    // This lookup produces a new text, so kept must not be read from here on.
    const char *object = vtnh_item_get("o");
    EXPECT_STREQ(object, R"({"k":"v"})");
}

TEST_F(Vtnh, ItemGetCutsAStringAtAnEscapedNul) {
    ASSERT_TRUE(with_item(R"({"s":"x\u0000y"})"));
    const char *text = vtnh_item_get("s");
    ASSERT_NE(text, nullptr);
    // The getter returns a plain C string, so a caller sees only what precedes the first NUL, here
    // one byte of the three stored.
    EXPECT_EQ(strlen(text), 1u);
    EXPECT_STREQ(text, "x");
    // The stored value is still whole: the writer escapes the NUL again and the "y" after it
    // survives.
    EXPECT_STREQ(vtnh_out_item_json(), R"({"s":"x\u0000y"})");
}

// ---- The item written back ------------------------------------------------

TEST_F(Vtnh, OutItemJsonIsCompactAndKeepsNumbersAsWritten) {
    // The input carries a byte order mark, both comment styles and trailing commas, and none of
    // them may reach the output. The escaped é comes back as its two UTF-8 bytes, while the tab
    // has to stay escaped.
    ASSERT_TRUE(
        with_item("\xEF\xBB\xBF /* item */ {\n  \"price\" : 1.50 ,\n  \"big\": 1e400,"
                  " \"neg\": -0.0, // note\n \"list\": [ 1 , 2 , ],\n"
                  "  \"sub\" : { \"k\" : null , } , \"s\":\"a/b\\u00e9\\t\",\n}"));
    EXPECT_STREQ(vtnh_out_item_json(),
                 "{\"price\":1.50,\"big\":1e400,\"neg\":-0.0,\"list\":[1,2],"
                 "\"sub\":{\"k\":null},\"s\":\"a/b\xc3\xa9\\t\"}");
    EXPECT_STREQ(vtnh_item_get("price"), "1.50");
}

TEST_F(Vtnh, InvalidUtf8InTheItemFailsOnlyTheWritesThatContainIt) {
    ASSERT_TRUE(
        with_item("{\"bad\":\"\xff\",\"o\":{\"in\":\"\xfe\"},\"ok\":\"y\",\"l\":[\"\xc3\"]}"));
    EXPECT_EQ(vtnh_out_item_json(), nullptr);
    // A string is handed out as its raw bytes without a UTF-8 check. An object or array has to be
    // written as JSON first, which is why "o" and "l" give null below although "o.in" can be read.
    EXPECT_STREQ(vtnh_item_get("bad"), "\xff");
    EXPECT_STREQ(vtnh_item_get("o.in"), "\xfe");
    EXPECT_EQ(vtnh_item_get("o"), nullptr);
    EXPECT_EQ(vtnh_item_get("l"), nullptr);
    EXPECT_STREQ(vtnh_item_get("ok"), "y");

    // The same rule with the bad bytes in member names, which are matched byte for byte.
    ASSERT_TRUE(with_item("{\"\xc3\":\"v\",\"o\":{\"\xe2\x82\":1}}"));
    EXPECT_EQ(vtnh_out_item_json(), nullptr);
    EXPECT_STREQ(vtnh_item_get("\xc3"), "v");
    EXPECT_EQ(vtnh_item_get("o"), nullptr);
    // The walk passes through "o" without writing it, so the member inside is reachable even
    // though "o" itself cannot be returned.
    EXPECT_STREQ(vtnh_item_get("o.\xe2\x82"), "1");
}

// Strings read from the item text are written back byte for byte, so the
// written text is checked on its own: every sequence edge, as a name and as
// a value, at the top and inside an object.
TEST_F(Vtnh, OutItemJsonRefusesEveryInvalidUtf8Sequence) {
    struct Case {
        // The valid rows sit right at the limits of the invalid ones: ED 9F BF is U+D7FF, just
        // below the surrogates, EE 80 80 is U+E000, just above them, and F4 8F BF BF is U+10FFFF,
        // the last code point.
        const char *bytes;
        bool valid;
    } cases[] = {
        {"\x7f", true},
        {"\xc2\x80", true},
        {"\xdf\xbf", true},
        {"\xe0\xa0\x80", true},
        {"\xed\x9f\xbf", true},
        {"\xee\x80\x80", true},
        {"\xef\xbf\xbf", true},
        {"\xf0\x90\x80\x80", true},
        {"\xf4\x8f\xbf\xbf", true},
        {"\x80", false},  // a lone continuation byte
        {"\xbf", false},
        {"\xc0\x80", false},          // overlong
        {"\xc1\xbf", false},          // overlong
        {"\xe0\x9f\xbf", false},      // overlong
        {"\xed\xa0\x80", false},      // a surrogate
        {"\xed\xbf\xbf", false},      // a surrogate
        {"\xf0\x8f\xbf\xbf", false},  // overlong
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\xf5\x80\x80\x80", false},
        {"\xf8\x88\x80\x80\x80", false},
        {"\xff", false},
        {"\xc3", false},  // cut short
        {"\xe2\x82", false},
        {"\xf0\x9f\x98", false},
        {"\xc3(", false},  // a bad continuation byte
        {"\xe2\x28\xa1", false},
        {"\xe2\x82\x28", false},
        {"\xf0\x9f\x28\x80", false},
        {"\xf0\x9f\x98\x28", false},
    };
    for (const Case &c : cases) {
        // The "z" puts an ordinary byte after a sequence that was cut short, so the check has to
        // notice the missing continuation byte inside the string and not merely at its end.
        const std::string text = std::string("a") + c.bytes + "z";
        // These items are already in compact form, so a valid one must come back identical to its
        // input and can serve as its own expected value.
        for (const std::string &item : {"{\"k\":\"" + text + "\"}", "{\"" + text + "\":1}",
                                        "{\"o\":{\"k\":[\"" + text + "\"]}}"}) {
            SCOPED_TRACE(testing::PrintToString(item));
            ASSERT_TRUE(with_item(item.c_str()));
            EXPECT_EQ(str_or(vtnh_out_item_json()), c.valid ? item : "<NULL>");
        }
        // Reading the object as a whole applies the same check as writing the item, while reading
        // the string inside it returns the bytes as they are, valid or not.
        ASSERT_TRUE(with_item(("{\"o\":{\"k\":\"" + text + "\"}}").c_str()));
        EXPECT_EQ(str_or(vtnh_item_get("o")), c.valid ? "{\"k\":\"" + text + "\"}" : "<NULL>");
        EXPECT_EQ(str_or(vtnh_item_get("o.k")), text);
    }
}

// Nesting far deeper than any stack-bound walk could take.
TEST_F(Vtnh, DeeplyNestedItemsAreCopiedReadAndWritten) {
    const int depth = 100000;
    std::string item, path;
    for (int i = 0; i < depth; i++) item += "{\"a\":";
    item += "\"leaf\"";
    for (int i = 0; i < depth; i++) item += "}";
    // The wrapper adds eight bytes, seven for {"top": and one for the closing brace. The length
    // check at the end relies on this.
    item = "{\"top\":" + item + "}";
    for (int i = 0; i < depth; i++) path += "a.";
    path = "top." + path;
    // The last dot has to go: it would add an empty segment, and the leaf is a string that cannot
    // be walked into, so the lookup would give null.
    path.pop_back();

    ASSERT_TRUE(with_item(item.c_str()));
    EXPECT_EQ(str_or(vtnh_out_item_json()), item);
    // The path is 200003 bytes long, well past kMaxKey, so the limit on names in vtnh_item_set
    // does not hold for paths given to the getter.
    EXPECT_STREQ(vtnh_item_get(path.c_str()), "leaf");
    const char *top = vtnh_item_get("top");
    ASSERT_NE(top, nullptr);
    // The whole item has 600014 bytes: 100000 levels of six bytes, six for the quoted leaf and
    // eight for the wrapper. The text of "top" is therefore 600006 bytes.
    EXPECT_EQ(strlen(top), item.size() - 8);
}

// ---- Editing in a handler -------------------------------------------------

TEST_F(Vtnh, ItemSetRemovesEveryMatchAndAppendsTheNameAsWritten) {
    // Three members fold to "title", one of them an object, and all three go. The new one is added
    // at the end, so "Port" and "x" keep their order and move ahead of it.
    ASSERT_EQ(edit(R"({"Title":"a","Port":1,"title":"b","TITLE":{"x":1},"x":2})",
                   [] { return vtnh_item_set("tItle", "new"); }),
              0);
    EXPECT_STREQ(vtnh_out_item_json(), R"({"Port":1,"x":2,"tItle":"new"})");
    EXPECT_STREQ(vtnh_item_get("TITLE"), "new");

    // An edited member loses its place as well as its spelling: "Port" was first and "port" ends
    // up last, now holding a string instead of a number.
    ASSERT_EQ(edit(R"({"Port":8080,"Host":"h"})", [] { return vtnh_item_set("port", "9090"); }), 0);
    EXPECT_STREQ(vtnh_out_item_json(), R"({"Host":"h","port":"9090"})");

    // Removing the sole member leaves the object empty for a moment, and the append has to work
    // from there.
    ASSERT_EQ(edit(R"({"only":1})", [] { return vtnh_item_set("ONLY", "x"); }), 0);
    EXPECT_STREQ(vtnh_out_item_json(), R"({"ONLY":"x"})");

    ASSERT_EQ(edit("{}", [] { return vtnh_item_set("a", "1"); }), 0);
    EXPECT_STREQ(vtnh_out_item_json(), R"({"a":"1"})");
}

// Nothing below the top level is touched: a nested member of the same name
// stays where it is.
TEST_F(Vtnh, ItemSetWorksOnTheTopLevelOnly) {
    ASSERT_EQ(
        edit(R"({"o":{"name":"inner"},"name":"outer"})", [] { return vtnh_item_set("Name", "x"); }),
        0);
    EXPECT_STREQ(vtnh_out_item_json(), R"({"o":{"name":"inner"},"Name":"x"})");
}

TEST_F(Vtnh, ItemSetStoresAStringOrNullNeverAnotherKind) {
    ASSERT_EQ(edit(R"({"Port":8080,"On":true,"Obj":{"k":1}})",
                   [] {
                       // The codes are combined so that a single failure makes the result nonzero
                       // without cutting the later calls short.
                       int rc = 0;
                       rc |= vtnh_item_set("Port", "8080");
                       rc |= vtnh_item_set("On", "true");
                       rc |= vtnh_item_set("Obj", "{}");
                       // The text "null" is stored as a four-letter string; only a null pointer,
                       // as in the next call, stores a JSON null.
                       rc |= vtnh_item_set("Nothing", "null");
                       rc |= vtnh_item_set("Gone", nullptr);
                       rc |= vtnh_item_set("Quote", "a\"b\\c/\n");
                       rc |= vtnh_item_set("Empty", "");
                       return rc;
                   }),
              0);
    // The members appear in the order of the calls, since the three that existed before were
    // removed and appended again.
    EXPECT_STREQ(vtnh_out_item_json(),
                 R"({"Port":"8080","On":"true","Obj":"{}","Nothing":"null","Gone":null,)"
                 R"("Quote":"a\"b\\c/\n","Empty":""})");
    EXPECT_STREQ(vtnh_item_get("port"), "8080");
    // An empty object would read as the same text, so only the quotes in the written item above
    // prove that a string was stored.
    EXPECT_STREQ(vtnh_item_get("obj"), "{}");
    EXPECT_EQ(vtnh_item_get("Gone"), nullptr);
    EXPECT_STREQ(vtnh_item_get("Empty"), "");
}

TEST_F(Vtnh, ItemSetNullReplacesAValueWithNull) {
    ASSERT_EQ(edit(R"({"a":"1","b":2})", [] { return vtnh_item_set("A", nullptr); }), 0);
    // The getter gives null for a missing member too. The written item shows that the member is
    // still there with a null value and was not deleted.
    EXPECT_EQ(vtnh_item_get("a"), nullptr);
    EXPECT_STREQ(vtnh_out_item_json(), R"({"b":2,"A":null})");
}

// The host reads the handler's edits after the run, until the next frame.
TEST_F(Vtnh, ItemEditsAreReadableAfterTheRunUntilTheNextFrame) {
    // The handler lambda has no captures, so it hands its pointer to the test through a static.
    static const char *seen_in_handler;
    ASSERT_EQ(edit(R"({"Name":"old"})",
                   [] {
                       vtnh_item_set("name", "new");
                       seen_in_handler = vtnh_item_get("NAME");
                       return 0;
                   }),
              0);
    // This has to be checked before the next lookup, which produces a new text and ends the life
    // of this one.
    EXPECT_STREQ(seen_in_handler, "new");
    EXPECT_STREQ(vtnh_item_get("Name"), "new");
    EXPECT_STREQ(vtnh_out_item_json(), R"({"name":"new"})");
    ASSERT_EQ(vtnh_invoke_begin("Item"), 0);
    EXPECT_EQ(vtnh_item_get("Name"), nullptr);
    EXPECT_EQ(vtnh_out_item_json(), nullptr);
    // The new frame takes its item from this text alone, and nothing of the earlier edit may show
    // through.
    ASSERT_EQ(vtnh_arg_set_item(R"({"Name":"fresh"})"), 0);
    EXPECT_STREQ(vtnh_item_get("Name"), "fresh");
}

TEST_F(Vtnh, ItemTextsAreSnapshotsOfTheMomentTheyWereMade) {
    static const char *before_get, *before_json;
    ASSERT_EQ(edit(R"({"Name":"old"})",
                   [] {
                       before_get = vtnh_item_get("Name");
                       // Writing the item must not disturb the getter's text, so both pointers are
                       // held at once, and both must outlast the edit that removes the member they
                       // were made from.
                       before_json = vtnh_out_item_json();
                       return vtnh_item_set("Name", "new");
                   }),
              0);
    EXPECT_STREQ(before_get, "old");
    EXPECT_STREQ(before_json, R"({"Name":"old"})");
}

TEST_F(Vtnh, ItemSetIsRefusedOutsideAHandler) {
    ASSERT_TRUE(with_item(R"({"a":1})"));
    // The dotted and the null name get the same answer as a good one, so the handler check comes
    // before any check of the name. The cast is needed because the elements of the list must share
    // one type.
    for (const char *name : {"a", "a.b", static_cast<const char *>(nullptr)}) {
        EXPECT_EQ(vtnh_item_set(name, "x"), -5);
        EXPECT_STREQ(vtnh_last_error(), "vtnh_item_set outside a handler");
    }
    // A run that returns -1 must not leave the handler state switched on: the edit is still
    // refused and the item is unchanged.
    ASSERT_EQ(vtnh_invoke(), -1);
    EXPECT_EQ(vtnh_item_set("a", "x"), -5);
    EXPECT_STREQ(vtnh_last_error(), "vtnh_item_set outside a handler");
    EXPECT_STREQ(vtnh_out_item_json(), R"({"a":1})");
}

namespace {

struct SetCase {
    const char *label;
    std::string name;
    // A std::string cannot hold a null pointer, so this flag asks for one and name is then
    // ignored.
    bool null_name;
    std::string value;
    // The expected status, with the exact error text in message; a case that succeeds has 0 and an
    // empty message.
    int rc;
    const char *message;
};

// The cases and results live in statics because the handler lambda captures nothing. A test
// assigns its cases before calling run_set_cases.
std::vector<SetCase> &set_cases() {
    static std::vector<SetCase> cases;
    return cases;
}

std::vector<std::pair<int, std::string>> &set_results() {
    static std::vector<std::pair<int, std::string>> results;
    return results;
}

// Runs every case inside one handler, on item (or on no item when NULL).
void run_set_cases(const char *item) {
    set_results().clear();
    int rc = edit(item, [] {
        for (const SetCase &c : set_cases()) {
            int r = vtnh_item_set(c.null_name ? nullptr : c.name.c_str(), c.value.c_str());
            // The error text is copied at once, before a later call can replace it. On success an
            // empty string is stored instead, so that an error left by an earlier case is not
            // taken for this one's.
            set_results().emplace_back(r, r ? vtnh_last_error() : "");
        }
        // Refused edits are expected here, so the handler itself reports success and the codes are
        // judged after the run.
        return 0;
    });
    ASSERT_EQ(rc, 0);
    // The loop below indexes both lists in step, so a differing count has to stop it first.
    ASSERT_EQ(set_results().size(), set_cases().size());
    for (size_t i = 0; i < set_cases().size(); i++) {
        SCOPED_TRACE(set_cases()[i].label);
        EXPECT_EQ(set_results()[i].first, set_cases()[i].rc);
        EXPECT_EQ(set_results()[i].second, set_cases()[i].message);
    }
}

}  // namespace

// The name is checked before the item's presence, the presence before the
// name's length.
TEST_F(Vtnh, ItemSetChecksInOrderWithoutAnItem) {
    const std::string long_name(kMaxKey + 1, 'n');
    const char *top = "item_set: top-level field name required";
    const char *none = "item_set: no SelectedItem (C#: NullReferenceException)";
    // The over-long name gets -2, not the length error, because the missing item is noticed first.
    // With a dot added it gets -5, because the form of the name is checked before that.
    set_cases() = {
        {"dotted", "a.b", false, "x", -5, top},
        {"dot only", ".", false, "x", -5, top},
        {"trailing dot", "Name.", false, "x", -5, top},
        {"empty", "", false, "x", -5, top},
        {"null", "", true, "x", -5, top},
        {"good name", "Name", false, "x", -2, none},
        {"long name", long_name, false, "x", -2, none},
        {"long dotted name", long_name + ".", false, "x", -5, top},
    };
    run_set_cases(nullptr);
    EXPECT_EQ(vtnh_out_item_json(), nullptr);
}

TEST_F(Vtnh, ItemSetChecksInOrderWithAnItemAndAFailedCheckChangesNothing) {
    const std::string name_ok(kMaxKey, 'n'), name_long(kMaxKey + 1, 'n');
    const std::string value_ok(kMaxValue, 'v'), value_long(kMaxValue + 1, 'v');
    const char *top = "item_set: top-level field name required";
    const char *key = "key longer than 65536 bytes";
    const char *val = "value longer than 16777216 bytes";
    // The cases share one item and run in this order, so the two accepted ones show up in it one
    // after the other. When name and value are both too long, the name is reported.
    set_cases() = {
        {"dotted", "keep.x", false, "x", -5, top},
        {"empty", "", false, "x", -5, top},
        {"null", "", true, "x", -5, top},
        {"long name", name_long, false, "x", -5, key},
        {"long name and value", name_long, false, value_long, -5, key},
        {"long value", "keep", false, value_long, -5, val},
        {"longest name", name_ok, false, "x", 0, ""},
        {"longest value", "big", false, value_ok, 0, ""},
    };
    run_set_cases(R"({"keep":1})");
    // "keep" is still the number 1 although one case tried to set it with an over-long value: the
    // length is checked before the old member is removed.
    const std::string want = "{\"keep\":1,\"" + name_ok + "\":\"x\",\"big\":\"" + value_ok + "\"}";
    EXPECT_EQ(str_or(vtnh_out_item_json()), want);
}

// The item takes any bytes through item_set; only the written text refuses
// what is not UTF-8.
TEST_F(Vtnh, ItemSetAcceptsInvalidUtf8WhichOnlyTheWriteRefuses) {
    // The edit returns 0 although the item can no longer be written afterwards; the caller learns
    // of it only from the null text.
    ASSERT_EQ(edit(R"({"a":"1"})", [] { return vtnh_item_set("a", "\xff"); }), 0);
    EXPECT_EQ(vtnh_out_item_json(), nullptr);
    EXPECT_STREQ(vtnh_item_get("a"), "\xff");
    ASSERT_EQ(edit(R"({"a":"1"})", [] { return vtnh_item_set("\xfe", "v"); }), 0);
    EXPECT_EQ(vtnh_out_item_json(), nullptr);
    EXPECT_STREQ(vtnh_item_get("\xfe"), "v");
}
