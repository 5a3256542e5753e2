// SPDX-License-Identifier: MIT
// Template scan: handler-node detection, name classification, the nesting
// bound, the reference table and its reset.
#include "support.hpp"

#include <cstdio>
#include <functional>
#include <map>
#include <set>

namespace {

// Feeds small JSON templates to the scan functions and checks what they leave behind: node and
// empty counts, references per name, the sorted list of required names, and the warnings. This
// state belongs to the library and adds up from scan to scan, so a test that loops over cases
// calls vtnh_scan_reset before each one or accounts for the sum. The later tests use the located
// and structure scans, which fill the same tables and also return sites with byte offsets into the
// text. Helper functions assemble the templates and copy the library's lists into vectors for
// comparison.
constexpr const char *kRootWarning = "scan: template root is not an object (legacy cannot load it)";
constexpr const char *kDeepWarning = "scan: nesting deeper than 512 skipped";
constexpr const char *kObjArrWarning = "scan: DefaultValue is an object/array (legacy throws)";
constexpr const char *kNulWarning = "scan: handler name with embedded NUL ignored";
constexpr const char *kLongWarning = "scan: handler name over 1024 bytes cannot be registered";

// Copies the whole list in the order it was recorded, so a test can check the number, the wording
// and the sequence of warnings in one comparison, and can keep the list across a reset.
std::vector<std::string> warnings() {
    std::vector<std::string> w;
    for (int i = 0; i < vtnh_warning_count(); i++) w.push_back(str_or(vtnh_warning(i)));
    return w;
}

// Names come back in sorted order, whatever order they were scanned in. The expectations in this
// file depend on that: they are written in byte order or taken from a std::map.
std::vector<std::string> required_list() {
    std::vector<std::string> r;
    int n = vtnh_required_count();
    for (int i = 0; i < n; i++) r.push_back(str_or(vtnh_required(i)));
    return r;
}

// A handler node naming the handler whose JSON string text is given.
std::string node(const std::string &name) {
    return R"({"Type":"NativeHandler","DefaultValue":")" + name + R"("})";
}

// inner at the given depth below a chain of one-member objects (or arrays).
std::string nest_objects(int depth, const std::string &inner) {
    // The root counts as depth 0, so inner ends up exactly at the given depth: nest_objects(2,
    // "1") is {"a":{"a":1}} with the 1 at depth 2.
    std::string s;
    for (int i = 0; i < depth; i++) s += R"({"a":)";
    s += inner;
    s.append(static_cast<size_t>(depth), '}');
    return s;
}

// Like nest_objects, but the root is an array, so a scan also raises the root warning. With an
// empty inner text the innermost array is simply empty.
std::string nest_arrays(int depth, const std::string &inner) {
    return std::string(static_cast<size_t>(depth), '[') + inner +
           std::string(static_cast<size_t>(depth), ']');
}

}  // namespace

// ---- errors ---------------------------------------------------------------

TEST_F(Vtnh, ScanNullTemplateFailsWithoutTouchingTheTable) {
    // Puts something into the table first; on an empty table a failing scan that wiped it could
    // not be noticed.
    ASSERT_EQ(vtnh_scan_template(node("Kept").c_str()), 1);
    EXPECT_EQ(vtnh_scan_template(nullptr), VTNH_ERR_INVALID_ARG);
    EXPECT_STREQ(vtnh_last_error(), "scan: NULL template");
    EXPECT_EQ(vtnh_scan_node_count(), 1);
    EXPECT_EQ(vtnh_required_refs("Kept"), 1);
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST_F(Vtnh, ScanInvalidJsonReportsPositionAndParserMessage) {
    struct Case {
        std::string text;
        const char *message;
    };
    // Offsets are zero-based. In {"a":01} the leading zero is at byte 5. In the last row the node
    // for "Partial" takes 49 bytes after the bracket, so the comma is at byte 50 and the stray
    // brace at 51. Trailing commas are accepted elsewhere, but an empty element as in [1,,2] is
    // not.
    const Case cases[] = {
        {R"({"a":1)", "scan: invalid JSON at byte 6: unexpected end of data"},
        {"", "scan: invalid JSON at byte 0: input length is 0"},
        {"  ", "scan: invalid JSON at byte 0: input data is empty"},
        {"{} {}", "scan: invalid JSON at byte 3: unexpected content after document"},
        {"{'a':1}", "scan: invalid JSON at byte 1: unexpected character, expected a string key"},
        {"[1,,2]", "scan: invalid JSON at byte 3: unexpected character, expected a JSON value"},
        {R"({"a":01})", "scan: invalid JSON at byte 5: number with leading zero is not allowed"},
        // A handler node before the fault is not counted: nothing is walked.
        {"[" + node("Partial") + ",}",
         "scan: invalid JSON at byte 51: unexpected character, expected a JSON value"},
    };
    // The counts of this scan are the baseline for the loop. No case resets them, so if a faulty
    // text changed the table even once, the remaining cases would fail too.
    ASSERT_EQ(vtnh_scan_template(node("Kept").c_str()), 1);
    ASSERT_EQ(required_list(), std::vector<std::string>{"Kept"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vtnh_scan_template(c.text.c_str()), VTNH_ERR_INVALID_ARG);
        EXPECT_STREQ(vtnh_last_error(), c.message);
        EXPECT_EQ(vtnh_scan_node_count(), 1);
        EXPECT_EQ(vtnh_scan_empty_count(), 0);
        EXPECT_EQ(vtnh_required_refs("Kept"), 1);
        EXPECT_EQ(vtnh_required_refs("Partial"), 0);
        EXPECT_EQ(required_list(), std::vector<std::string>{"Kept"});
        EXPECT_EQ(warnings(), std::vector<std::string>{});
    }
}

TEST_F(Vtnh, ScanSizeLimitIsExactly64MiB) {
    // 64 MiB, as 64 * 1024 * 1024. A text of exactly this size must still be accepted.
    constexpr size_t kLimit = 67108864;
    const std::string head = R"({"Type":"NativeHandler","DefaultValue":"Big","Pad":")";
    const std::string tail = R"("})";
    std::string text;
    // Reserves the extra byte up front, so that the push_back further down does not have to move
    // the 64 MiB text to a new buffer.
    text.reserve(kLimit + 1);
    text = head;
    // The padding goes into a string member the scan has no interest in. Head and tail take 52 and
    // 2 bytes, leaving 67108810 fill characters.
    text.append(kLimit - head.size() - tail.size(), 'x');
    text += tail;
    ASSERT_EQ(text.size(), kLimit);

    EXPECT_EQ(vtnh_scan_template(text.c_str()), 1);
    EXPECT_EQ(vtnh_required_refs("Big"), 1);

    // Still valid JSON one byte longer: only the limit refuses it.
    text.push_back(' ');
    EXPECT_EQ(vtnh_scan_template(text.c_str()), VTNH_ERR_INVALID_ARG);
    EXPECT_STREQ(vtnh_last_error(), "scan: 67108865 bytes exceeds the 67108864-byte limit");
    EXPECT_EQ(vtnh_required_refs("Big"), 1);
    EXPECT_EQ(vtnh_scan_node_count(), 1);
}

// ---- handler nodes --------------------------------------------------------

TEST_F(Vtnh, ScanRecognisesHandlerNodesByTypeMember) {
    struct Case {
        const char *text;
        int nodes;
    };
    const Case cases[] = {
        {R"({"Type":"NativeHandler","DefaultValue":"H"})", 1},
        {R"({"type":"NativeHandler","DefaultValue":"H"})", 1},
        {R"({"TYPE":"NativeHandler","DefaultValue":"H"})", 1},
        {R"({"tYpE":"NativeHandler","DefaultValue":"H"})", 1},
        {R"({"T\u0079pe":"NativeHandler","DefaultValue":"H"})", 1},
        {R"({"DefaultValue":"H","Type":"NativeHandler"})", 1},
        // The key must be exactly the four letters.
        {R"({"Types":"NativeHandler","DefaultValue":"H"})", 0},
        {R"({"Typ":"NativeHandler","DefaultValue":"H"})", 0},
        {R"({"Type ":"NativeHandler","DefaultValue":"H"})", 0},
        {R"({"TypeName":"NativeHandler","DefaultValue":"H"})", 0},
        // The value prefix is case-sensitive; longer values still qualify.
        {R"({"Type":"nativehandler","DefaultValue":"H"})", 0},
        {R"({"Type":"NATIVEHANDLER","DefaultValue":"H"})", 0},
        {R"({"Type":"Nativehandler","DefaultValue":"H"})", 0},
        {R"({"Type":"NativeHandle","DefaultValue":"H"})", 0},
        {R"({"Type":" NativeHandler","DefaultValue":"H"})", 0},
        {R"({"Type":"NativeHandlerX","DefaultValue":"H"})", 1},
        {R"({"Type":"NativeHandler v2","DefaultValue":"H"})", 1},
        {R"({"Type":"Native\u0048andler","DefaultValue":"H"})", 1},
        // The value must be a string.
        {R"({"Type":1,"DefaultValue":"H"})", 0},
        {R"({"Type":true,"DefaultValue":"H"})", 0},
        {R"({"Type":null,"DefaultValue":"H"})", 0},
        {R"({"Type":["NativeHandler"],"DefaultValue":"H"})", 0},
        {R"({"Type":{"Name":"NativeHandler"},"DefaultValue":"H"})", 0},
        // The last matching Type member decides.
        {R"({"Type":"NativeHandler","Type":"Button","DefaultValue":"H"})", 0},
        {R"({"Type":"Button","Type":"NativeHandler","DefaultValue":"H"})", 1},
        {R"({"type":"NativeHandler","DefaultValue":"H","TYPE":"Label"})", 0},
        {R"({"TYPE":"Label","DefaultValue":"H","type":"NativeHandler"})", 1},
        {R"({"Type":"NativeHandler","Type":1,"DefaultValue":"H"})", 0},
        {R"({"DefaultValue":"H"})", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The counts would otherwise add up over the rows, while each row states the number for
        // its own text alone.
        vtnh_scan_reset();
        EXPECT_EQ(vtnh_scan_template(c.text), c.nodes);
        EXPECT_EQ(vtnh_scan_node_count(), c.nodes);
        EXPECT_EQ(vtnh_scan_empty_count(), 0);
        // The rows with a node all name it "H", so the number of nodes is also the expected number
        // of references.
        EXPECT_EQ(vtnh_required_refs("H"), c.nodes);
        EXPECT_EQ(warnings(), std::vector<std::string>{});
    }
}

TEST_F(Vtnh, ScanTakesTheNameFromDefaultValue) {
    struct Case {
        std::string members;  // after the Type member
        const char *name;     // NULL: the node yields no name
        const char *warning;  // NULL: none
    };
    // An object with a handler Type is counted as a node even when it yields no usable name.
    // Numbers, booleans and Infinity are taken as their source text, so -1.50e3 is not rewritten.
    // Invalid UTF-8 inside a name is kept byte for byte. A container or an embedded NUL costs the
    // node its name and raises a warning; null, an empty string and a missing member do so
    // silently.
    const Case cases[] = {
        {R"("DefaultValue":"Srv")", "Srv", nullptr},
        {R"("DefaultValue":" Srv ")", " Srv ", nullptr},
        {R"("DefaultValue":"Sch\u00f6n")", "Sch\xc3\xb6n", nullptr},
        {"\"DefaultValue\":\"bad\xff\"", "bad\xff", nullptr},
        {R"("DefaultValue":42)", "42", nullptr},
        {R"("DefaultValue":0)", "0", nullptr},
        {R"("DefaultValue":-1.50e3)", "-1.50e3", nullptr},
        {R"("DefaultValue":Infinity)", "Infinity", nullptr},
        {R"("DefaultValue":true)", "true", nullptr},
        {R"("DefaultValue":false)", "false", nullptr},
        {R"("DefaultValue":"")", nullptr, nullptr},
        {R"("DefaultValue":null)", nullptr, nullptr},
        {R"("Other":"Srv")", nullptr, nullptr},
        {R"("DefaultValue":[])", nullptr, kObjArrWarning},
        {R"("DefaultValue":{})", nullptr, kObjArrWarning},
        {R"("DefaultValue":["Srv"])", nullptr, kObjArrWarning},
        {R"("DefaultValue":{"Name":"Srv"})", nullptr, kObjArrWarning},
        {R"("DefaultValue":"Srv\u0000x")", nullptr, kNulWarning},
        {R"("DefaultValue":"x\u0000")", nullptr, kNulWarning},
        // Only a string of length 0 is empty without a warning.
        {R"("DefaultValue":"\u0000")", nullptr, kNulWarning},
        {R"("DefaultValue":"\u0000x")", nullptr, kNulWarning},
        // The member name is matched with A-Z folded, length exact.
        {R"("defaultvalue":"lower")", "lower", nullptr},
        {R"("DEFAULTVALUE":"upper")", "upper", nullptr},
        {R"("dEfAuLtVaLuE":"mixed")", "mixed", nullptr},
        {R"("Default\u0056alue":"escaped")", "escaped", nullptr},
        {R"("DefaultValues":"Srv")", nullptr, nullptr},
        {R"("DefaultValu":"Srv")", nullptr, nullptr},
        {R"("Default Value":"Srv")", nullptr, nullptr},
        // The last matching member wins, whatever it holds.
        {R"("DefaultValue":"First","defaultvalue":"Last")", "Last", nullptr},
        {R"("defaultvalue":"Last","DefaultValue":"First")", "First", nullptr},
        {R"("DefaultValue":"First","DEFAULTVALUE":null)", nullptr, nullptr},
        {R"("DefaultValue":"First","DEFAULTVALUE":"")", nullptr, nullptr},
        {R"("DefaultValue":"First","DEFAULTVALUE":[])", nullptr, kObjArrWarning},
        {R"("DefaultValue":[],"DEFAULTVALUE":"Last")", "Last", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.members);
        vtnh_scan_reset();
        std::string text = R"({"Type":"NativeHandler",)" + c.members + "}";
        EXPECT_EQ(vtnh_scan_template(text.c_str()), 1);
        EXPECT_EQ(vtnh_scan_node_count(), 1);
        // A node without a name goes into the empty count instead of the reference table, so each
        // of these one-node texts adds either one name or one empty node.
        EXPECT_EQ(vtnh_scan_empty_count(), c.name ? 0 : 1);
        std::vector<std::string> want_required;
        if (c.name) want_required.push_back(c.name);
        EXPECT_EQ(required_list(), want_required);
        if (c.name) {
            EXPECT_EQ(vtnh_required_refs(c.name), 1);
        }
        std::vector<std::string> want_warnings;
        if (c.warning) want_warnings.push_back(c.warning);
        EXPECT_EQ(warnings(), want_warnings);
    }
    // The text before an embedded NUL is not counted either.
    EXPECT_EQ(vtnh_required_refs("Srv"), 0);
}

// A name the registry refuses (over 1024 bytes) is counted, required and
// missing like any other, and each of its nodes is said so, in document
// order among the other warnings; a name of exactly 1024 bytes is not.
TEST_F(Vtnh, ScanWarnsOfEveryNameTooLongToRegister) {
    // VTNH_MAX_NAME_BYTES is the longest name that can be registered; one more character crosses
    // the limit.
    const std::string longest(VTNH_MAX_NAME_BYTES, 'n'), over = longest + "x";
    // The limit counts bytes: 513 times "é" is 1026 of them.
    std::string wide;
    // Six characters of JSON text each time, which decode to two bytes. The limit applies to the
    // decoded name: 513 characters make 1026 bytes.
    for (int i = 0; i < 513; i++) wide += "\\u00e9";
    // Six nodes that give five warnings. The name at the limit is silent, and the last one, too
    // long and with a NUL as well, is reported only for the NUL.
    std::string text = R"({"Page":[)" + node(over) + "," + node(longest) +
                       R"(,{"Type":"NativeHandler","DefaultValue":[]},)" + node(over) + "," +
                       node(wide) + "," + node(over + "\\u0000") + "]}";
    EXPECT_EQ(vtnh_scan_template(text.c_str()), 6);
    EXPECT_EQ(warnings(), (std::vector<std::string>{kLongWarning, kObjArrWarning, kLongWarning,
                                                    kLongWarning, kNulWarning}));
    // Both valid nodes with the long name are counted; the variant with the NUL has no name and
    // adds no reference.
    EXPECT_EQ(vtnh_required_refs(over.c_str()), 2);
    EXPECT_EQ(vtnh_required_refs(longest.c_str()), 1);
    // Three different names are missing: the long one, the one at the limit and the one with 1026
    // bytes.
    ASSERT_EQ(vtnh_missing_count(), 3);
    // The registry refuses the name, so it can never leave the missing list; the count stays at 3
    // after the attempt.
    EXPECT_EQ(vtnh_register(
                  over.c_str(), [](const char *, void *) { return 0; }, nullptr),
              VTNH_ERR_INVALID_ARG);
    EXPECT_EQ(vtnh_missing_count(), 3);
    // They count against the 256 warnings like the others.
    std::string many = R"({"Page":[)";
    for (int i = 0; i < 300; i++) many += node(over) + ",";
    // Overwrites the comma left by the last pass of the loop, which closes the array.
    many.back() = ']';
    many += "}";
    // There is no reset before this scan. Five warnings are already in the list, so it fills up
    // before the 300 nodes are through, but the node count returned is not cut off.
    EXPECT_EQ(vtnh_scan_template(many.c_str()), 300);
    EXPECT_EQ(vtnh_warning_count(), 256);
    EXPECT_STREQ(vtnh_warning(255), kLongWarning);
}

TEST_F(Vtnh, ScanFindsHandlerNodesInsideHandlerNodes) {
    // Three nodes: the outer one, a direct child, and one two levels down inside an object of
    // another type. Being a handler node, or not being one, does not stop the walk into the
    // children.
    const std::string text = R"({"Type":"NativeHandler","DefaultValue":"Outer","Children":[)" +
                             node("Inner") + R"(,{"Type":"Panel","Items":{"x":)" + node("Inner") +
                             R"(}}]})";
    EXPECT_EQ(vtnh_scan_template(text.c_str()), 3);
    EXPECT_EQ(vtnh_required_refs("Outer"), 1);
    EXPECT_EQ(vtnh_required_refs("Inner"), 2);

    // A handler node as the DefaultValue of another: the outer one is empty.
    vtnh_scan_reset();
    // The same object plays two parts here: as a DefaultValue it is a container, so the outer node
    // stays nameless with a warning, and as an ordinary value it is walked and counted as a node
    // itself.
    const std::string in_value = R"({"Type":"NativeHandler","DefaultValue":)" + node("Inner") + "}";
    EXPECT_EQ(vtnh_scan_template(in_value.c_str()), 2);
    EXPECT_EQ(vtnh_scan_node_count(), 2);
    EXPECT_EQ(vtnh_scan_empty_count(), 1);
    EXPECT_EQ(vtnh_required_refs("Inner"), 1);
    EXPECT_EQ(warnings(), std::vector<std::string>{kObjArrWarning});
}

TEST_F(Vtnh, ScanningTheSameTemplateTwiceCountsTwice) {
    // Five nodes in one pass: A twice, B once, one without DefaultValue and one holding an object.
    // The last two are empty, but only the object raises a warning. A second pass doubles this to
    // 10 nodes, 4 empty ones and 2 warnings.
    const std::string text =
        R"({"Page":[)" + node("A") + "," + node("B") + "," + node("A") +
        R"(,{"Type":"NativeHandler"},{"Type":"NativeHandler","DefaultValue":{}}]})";
    EXPECT_EQ(vtnh_scan_template(text.c_str()), 5);
    EXPECT_EQ(vtnh_scan_template(text.c_str()), 5);
    EXPECT_EQ(vtnh_scan_node_count(), 10);
    EXPECT_EQ(vtnh_scan_empty_count(), 4);
    EXPECT_EQ(vtnh_required_refs("A"), 4);
    EXPECT_EQ(vtnh_required_refs("B"), 2);
    EXPECT_EQ(required_list(), (std::vector<std::string>{"A", "B"}));
    // Warnings of earlier scans stay; each scan adds its own.
    EXPECT_EQ(warnings(), (std::vector<std::string>{kObjArrWarning, kObjArrWarning}));
}

TEST_F(Vtnh, ScanOfNonObjectRootWarnsAndStillWalks) {
    struct Case {
        std::string text;
        int nodes;
        std::vector<std::string> warnings;
    };
    // The root warning comes first, followed by the others in document order. The second row has
    // three nodes of which only the first has a name, as an array and a NUL spoil the other two.
    // Scalars as root give the warning and no nodes; an object gives neither.
    const Case cases[] = {
        {"[" + node("A") + "," + node("B") + "," + node("A") + "]", 3, {kRootWarning}},
        {"[[" + node("A") + R"(],{"Type":"NativeHandler","DefaultValue":[]},)" +
             R"({"Type":"NativeHandler","DefaultValue":"A\u0000"}])",
         3,
         {kRootWarning, kObjArrWarning, kNulWarning}},
        {"[]", 0, {kRootWarning}},
        {R"("NativeHandler")", 0, {kRootWarning}},
        {"42", 0, {kRootWarning}},
        {"null", 0, {kRootWarning}},
        {"true", 0, {kRootWarning}},
        {"{}", 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        vtnh_scan_reset();
        EXPECT_EQ(vtnh_scan_template(c.text.c_str()), c.nodes);
        EXPECT_EQ(vtnh_scan_node_count(), c.nodes);
        EXPECT_EQ(warnings(), c.warnings);
    }
    // The last row was an empty object scanned after a reset, so the names of earlier rows must be
    // gone. The first row is then scanned once more to check its references by name.
    EXPECT_EQ(vtnh_required_refs("A"), 0);
    vtnh_scan_reset();
    ASSERT_EQ(vtnh_scan_template(cases[0].text.c_str()), 3);
    EXPECT_EQ(vtnh_required_refs("A"), 2);
    EXPECT_EQ(vtnh_required_refs("B"), 1);
}

// ---- nesting bound --------------------------------------------------------

TEST_F(Vtnh, ScanExaminesValuesDownToDepth512Only) {
    // Three members, so the node raises three warnings when its own depth is allowed but the depth
    // of its member values is not.
    const std::string deep_node = R"({"Type":"NativeHandler","DefaultValue":"Deep","X":1})";
    struct Case {
        const char *label;
        std::string text;
        int nodes;
        std::vector<std::string> warnings;
    };
    // One warning for each of the three member values of deep_node. The variant below puts the
    // root warning in front, for the chains made of arrays.
    const std::vector<std::string> three_deep(3, kDeepWarning);
    std::vector<std::string> root_and_three{kRootWarning};
    root_and_three.insert(root_and_three.end(), three_deep.begin(), three_deep.end());
    // A value is examined at depth 512 and skipped at 513. A node at 512 still counts with its
    // name, although its member values lie at 513 and each of them warns. A node at 513 is itself
    // the skipped value: one warning, no node. In the last row the object inside "e" adds nothing,
    // since a skipped value is not entered.
    const Case cases[] = {
        {"node at 511, members at 512", nest_objects(511, deep_node), 1, {}},
        {"node at 512, each member value warns", nest_objects(512, deep_node), 1, three_deep},
        {"array chain, node at 512", nest_arrays(512, deep_node), 1, root_and_three},
        {"node at 513", nest_objects(513, deep_node), 0, {kDeepWarning}},
        {"node at 600", nest_objects(600, deep_node), 0, {kDeepWarning}},
        {"array chain, node at 513", nest_arrays(513, deep_node), 0, {kRootWarning, kDeepWarning}},
        {"scalar at 512", nest_objects(512, "1"), 0, {}},
        {"scalar at 513", nest_objects(513, "1"), 0, {kDeepWarning}},
        {"empty object at 513", nest_objects(513, "{}"), 0, {kDeepWarning}},
        {"five values at 513", nest_objects(512, R"({"a":1,"b":"s","c":null,"d":[],"e":{"f":2}})"),
         0, std::vector<std::string>(5, kDeepWarning)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        vtnh_scan_reset();
        EXPECT_EQ(vtnh_scan_template(c.text.c_str()), c.nodes);
        EXPECT_EQ(vtnh_scan_node_count(), c.nodes);
        EXPECT_EQ(vtnh_required_refs("Deep"), c.nodes);
        EXPECT_EQ(warnings(), c.warnings);
    }
}

TEST_F(Vtnh, ScanOfVeryDeepNestingWarnsOnceAndDoesNotCrash) {
    constexpr int kDepth = 100000;
    // Only the value at depth 513 is reported. All that lies below it is skipped with it, so the
    // warnings do not grow with the depth of the text.
    const std::string arrays = nest_arrays(kDepth, "");
    EXPECT_EQ(vtnh_scan_template(arrays.c_str()), 0);
    EXPECT_EQ(warnings(), (std::vector<std::string>{kRootWarning, kDeepWarning}));

    vtnh_scan_reset();
    // The node at the bottom is far beyond the limit and must not be counted. The root is an
    // object this time, so the root warning is absent.
    const std::string objects = nest_objects(kDepth, node("Bottom"));
    EXPECT_EQ(vtnh_scan_template(objects.c_str()), 0);
    EXPECT_EQ(vtnh_scan_node_count(), 0);
    EXPECT_EQ(vtnh_required_refs("Bottom"), 0);
    EXPECT_EQ(warnings(), std::vector<std::string>{kDeepWarning});
}

TEST_F(Vtnh, ScanWarningsBeyondTheListLimitAreDropped) {
    // A handler node at depth 512 with 300 members: 300 nesting warnings,
    // of which the list keeps 256; the scan itself succeeds.
    std::string members = R"({"Type":"NativeHandler","DefaultValue":"Deep")";
    // 298 extra members plus Type and DefaultValue make 300 values at depth 513, each of which
    // warns.
    for (int i = 0; i < 298; i++) members += ",\"m" + std::to_string(i) + "\":0";
    members += "}";
    // The return value and the reference show that a full warning list does not end the scan.
    EXPECT_EQ(vtnh_scan_template(nest_objects(512, members).c_str()), 1);
    EXPECT_EQ(vtnh_required_refs("Deep"), 1);
    EXPECT_EQ(vtnh_warning_count(), 256);
    EXPECT_STREQ(vtnh_warning(255), kDeepWarning);
    EXPECT_EQ(vtnh_warning(256), nullptr);
}

// ---- reference table ------------------------------------------------------

TEST_F(Vtnh, ScanRefsOfUnknownNamesAreZero) {
    EXPECT_EQ(vtnh_required_refs(nullptr), 0);
    EXPECT_EQ(vtnh_required_refs("Srv"), 0);
    EXPECT_EQ(vtnh_required_refs(""), 0);
    // Initialising the library brings no references with it; only scans add to the table.
    vtnh_init();
    EXPECT_EQ(vtnh_required_refs("NewServer"), 0);

    // Stores one name, so that the lookups below search a table in use and have to reject names
    // that differ in case, are shorter or longer, or carry a trailing space.
    ASSERT_EQ(vtnh_scan_template(node("Srv").c_str()), 1);
    // "SrvbF" has the home slot of "Srv" in the first table.
    for (const char *name : {"srv", "SRV", "Sr", "Srv ", "Srvx", "SrvbF", "", "NewServer"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(vtnh_required_refs(name), 0);
    }
    EXPECT_EQ(vtnh_required_refs(nullptr), 0);
    EXPECT_EQ(vtnh_required_refs("Srv"), 1);

    // A stored name that is a prefix of a longer one in the same probe chain
    // counts apart from it, whichever was stored first.
    for (bool longer_first : {true, false}) {
        SCOPED_TRACE(longer_first);
        vtnh_scan_reset();
        // a is the name stored first and b the one stored second. The loop swaps them, so both the
        // shorter and the longer name get to be the first in the chain.
        const char *a = longer_first ? "SrvbF" : "Srv", *b = longer_first ? "Srv" : "SrvbF";
        // The order a, b, b, a, a gives 3 and 2 references. Different totals make a mix-up of the
        // two entries visible, and returning to a after b makes the lookup work with both already
        // stored.
        const std::string pair =
            "[" + node(a) + "," + node(b) + "," + node(b) + "," + node(a) + "," + node(a) + "]";
        ASSERT_EQ(vtnh_scan_template(pair.c_str()), 5);
        EXPECT_EQ(vtnh_required_refs(a), 3);
        EXPECT_EQ(vtnh_required_refs(b), 2);
        EXPECT_EQ(required_list(), (std::vector<std::string>{"Srv", "SrvbF"}));
    }
}

TEST_F(Vtnh, ScanTableGrowthKeepsEveryCount) {
    // Zero padding gives the names a fixed width, so sorting them as text also sorts them by
    // number; H0099 comes before H0100.
    auto name_of = [](int i) {
        char buf[16];
        snprintf(buf, sizeof buf, "H%04d", i);
        return std::string(buf);
    };
    // The expected count for each name. Because the map iterates in sorted order, it also provides
    // the expected list of required names at the end.
    std::map<std::string, int> want;
    // Stops at the first wrong name and returns it as the message, so a broken table gives one
    // failure instead of thousands.
    auto all_counts_kept = [&] {
        for (const auto &[name, refs] : want)
            if (vtnh_required_refs(name.c_str()) != refs)
                return ::testing::AssertionFailure() << name;
        return ::testing::AssertionSuccess();
    };

    // One new name per scan, through the sizes where the table grows (the
    // 129th, 257th, 513th name) and where it would be full if it did not:
    // a lookup of an absent name must still end at an empty slot.
    const std::set<int> checkpoints{128, 129, 256, 257, 512, 513, 1024, 1025};
    for (int i = 0; i < 1100; i++) {
        // A fresh name per scan makes the table grow between scans. The new name and an absent one
        // are looked up on each pass, so a lookup that lost an entry or would not end shows at the
        // exact size.
        ASSERT_EQ(vtnh_scan_template(node(name_of(i)).c_str()), 1);
        want[name_of(i)] = 1;
        ASSERT_EQ(vtnh_required_refs(name_of(i).c_str()), 1) << i;
        ASSERT_EQ(vtnh_required_refs("Absent"), 0) << i;
        // Checking all names on each pass would cost quadratic time, so the full comparison is
        // made only right before and right after the sizes of interest.
        if (checkpoints.count(i + 1)) {
            EXPECT_TRUE(all_counts_kept()) << "after " << i + 1 << " names";
        }
    }

    // One scan that counts every known name again and adds a few thousand
    // new ones, some of them several times.
    constexpr int kTotal = 4100;
    std::string text = R"({"Nodes":[)";
    int nodes = 0;
    for (int i = 0; i < kTotal; i++) {
        // Names known from the loop above appear once more, new ones one to three times. For
        // example 1100 % 3 is 2, so H1100 appears three times.
        int times = i < 1100 ? 1 : i % 3 + 1;
        for (int k = 0; k < times; k++) {
            // The separator depends on the node counter, so only the very first node goes without
            // a comma, also across repeated names.
            text += (nodes ? "," : "") + node(name_of(i));
            nodes++;
        }
        // A name not yet in the map starts at 0, so the same addition covers old and new names;
        // the first 1100 end at 2.
        want[name_of(i)] += times;
    }
    text += "]}";
    // The return value covers this scan alone: 1100 known names plus 6000 nodes for the 3000 new
    // ones, 7100 in all. The node count checked below includes the 1100 earlier scans and comes to
    // 8200.
    ASSERT_EQ(vtnh_scan_template(text.c_str()), nodes);

    EXPECT_TRUE(all_counts_kept());
    int total = 0;
    std::vector<std::string> want_names;
    for (const auto &[name, refs] : want) {
        total += refs;
        want_names.push_back(name);
    }
    EXPECT_EQ(vtnh_scan_node_count(), total);
    EXPECT_EQ(vtnh_scan_empty_count(), 0);
    EXPECT_EQ(required_list(), want_names);
    // No handler with these names was registered, so each distinct name is missing once, however
    // often it is referenced.
    EXPECT_EQ(vtnh_missing_count(), kTotal);
    // An unused number, another letter case, a longer name, a bare prefix and the empty name:
    // close to stored names, but none of them may match.
    for (const char *absent : {"H9999", "h0001", "H0001x", "H", ""})
        EXPECT_EQ(vtnh_required_refs(absent), 0) << absent;
}

TEST_F(Vtnh, ScanResetForgetsEverything) {
    vtnh_scan_reset();  // harmless before any scan
    EXPECT_EQ(vtnh_scan_node_count(), 0);

    const std::string text = R"({"P":[)" + node("A") + "," + node("B") +
                             R"(,{"Type":"NativeHandler","DefaultValue":[]}]})";
    // Three nodes, two of them named and one with an array as its name, so that the node, empty,
    // required, missing and warning counts are all above zero before the reset.
    ASSERT_EQ(vtnh_scan_template(text.c_str()), 3);
    ASSERT_EQ(vtnh_required_count(), 2);
    ASSERT_EQ(vtnh_missing_count(), 2);
    ASSERT_EQ(vtnh_warning_count(), 1);

    vtnh_scan_reset();
    EXPECT_EQ(vtnh_scan_node_count(), 0);
    EXPECT_EQ(vtnh_scan_empty_count(), 0);
    EXPECT_EQ(vtnh_required_refs("A"), 0);
    EXPECT_EQ(vtnh_required_refs("B"), 0);
    EXPECT_EQ(vtnh_warning_count(), 0);
    EXPECT_EQ(vtnh_required_count(), 0);
    EXPECT_EQ(vtnh_required(0), nullptr);
    EXPECT_EQ(vtnh_missing_count(), 0);

    // Counting starts afresh.
    ASSERT_EQ(vtnh_scan_template(node("B").c_str()), 1);
    EXPECT_EQ(vtnh_required_refs("B"), 1);
    EXPECT_EQ(vtnh_scan_node_count(), 1);
    EXPECT_EQ(required_list(), std::vector<std::string>{"B"});
}

// A scan of an uninitialised library initialises it first, as the setters
// do: the implicitly initialising operations that follow keep what it
// counted; vtnh_init and vtnh_shutdown still release it.
TEST_F(Vtnh, AScanBeforeInitialisationIsKeptByTheNextSetter) {
    struct Case {
        const char *label;
        // Held as a std::function<void()> because the calls take different arguments; the lambdas
        // drop the return codes, which do not matter here.
        std::function<void()> first_call;
        bool keeps;
    };
    const Case cases[] = {
        {"vtnh_init", [] { vtnh_init(); }, false},
        {"vtnh_register",
         [] {
             vtnh_register(
                 "Host", [](const char *, void *) { return 0; }, nullptr);
         },
         true},
        {"vtnh_invoke_begin", [] { vtnh_invoke_begin("NewServer"); }, true},
        {"vtnh_set_context", [] { vtnh_set_context("AppVersion", "1.2"); }, true},
        {"vtnh_set_alert_cb", [] { vtnh_set_alert_cb(nullptr, nullptr); }, true},
        {"vtnh_shutdown", [] { vtnh_shutdown(); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Each case has to start from an uninitialised library, whatever the previous one left
        // behind.
        vtnh_shutdown();
        // The array around the node is there for its root warning, so the test can also follow
        // what happens to the warnings.
        ASSERT_EQ(vtnh_scan_template(("[" + node("Early") + "]").c_str()), 1);
        ASSERT_EQ(vtnh_count(), 9);  // the scan initialised the library
        ASSERT_EQ(vtnh_required_refs("Early"), 1);
        ASSERT_EQ(vtnh_warning_count(), 1);  // root not an object
        // The first call after the scan. Were it to initialise the library again, the counts just
        // made would be lost; only the explicit init and shutdown may do that.
        c.first_call();
        EXPECT_EQ(vtnh_required_refs("Early"), c.keeps ? 1 : 0);
        EXPECT_EQ(vtnh_scan_node_count(), c.keeps ? 1 : 0);
        EXPECT_EQ(vtnh_required_count(), c.keeps ? 1 : 0);
        EXPECT_EQ(vtnh_missing_count(), c.keeps ? 1 : 0);
        // vtnh_invoke_begin clears the warnings of its own accord.
        EXPECT_EQ(vtnh_warning_count(), c.keeps && strcmp(c.label, "vtnh_invoke_begin") ? 1 : 0);
    }
}

TEST_F(Vtnh, ScanRunsBesideInvocations) {
    ASSERT_EQ(vtnh_init(), 0);
    // A node with an array as its name leaves a warning behind and counts as a node without adding
    // a name.
    ASSERT_EQ(vtnh_scan_template(R"({"Type":"NativeHandler","DefaultValue":[]})"), 1);
    ASSERT_EQ(vtnh_scan_template(node("NewServer").c_str()), 1);
    EXPECT_EQ(vtnh_warning_count(), 1);  // a clean scan keeps earlier warnings

    // An invocation clears the warnings but not the inventory.
    ASSERT_EQ(vtnh_invoke_begin("NewServer"), 0);
    EXPECT_EQ(vtnh_warning_count(), 0);
    EXPECT_EQ(vtnh_required_refs("NewServer"), 1);
    // Both earlier scans still count: the nameless node and NewServer.
    EXPECT_EQ(vtnh_scan_node_count(), 2);

    // Scans, counters and lists work inside a handler.
    static int inside_rc, inside_refs, inside_required;
    // The handler stores what it sees in static variables because it cannot capture, and the
    // checks follow once the run is over. The two required names are NewServer and FromHandler;
    // with the nameless node that makes three nodes.
    int rc = run_handler("Scanner", [] {
        inside_rc = vtnh_scan_template(node("FromHandler").c_str());
        inside_refs = vtnh_required_refs("FromHandler");
        inside_required = vtnh_required_count();
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(inside_rc, 1);
    EXPECT_EQ(inside_refs, 1);
    EXPECT_EQ(inside_required, 2);
    EXPECT_EQ(vtnh_scan_node_count(), 3);
}

TEST_F(Vtnh, ScanAcceptsLenientSyntax) {
    // Covers trailing commas, both comment styles, Infinity and NaN, a byte-order mark and a byte
    // that is not valid UTF-8. The scan is more tolerant here than the JSON result setters, which
    // refuse the last kind as well as NaN and Infinity.
    const std::string cases[] = {
        R"({"Type":"NativeHandler","DefaultValue":"H",})",
        R"({"P":[)" + node("H") + R"(,],})",
        "// page\n" + node("H") + " // end",
        R"(/* header */ {"Type": /* inline */ "NativeHandler", "DefaultValue":"H"})",
        R"({"a":Infinity,"b":-Infinity,"c":NaN,"Type":"NativeHandler","DefaultValue":"H"})",
        "\xEF\xBB\xBF" + node("H"),
        "{\"Label\":\"caf\xe9\",\"Type\":\"NativeHandler\",\"DefaultValue\":\"H\"}",
    };
    for (const std::string &text : cases) {
        SCOPED_TRACE(text);
        vtnh_scan_reset();
        EXPECT_EQ(vtnh_scan_template(text.c_str()), 1);
        EXPECT_EQ(vtnh_required_refs("H"), 1);
        EXPECT_EQ(warnings(), std::vector<std::string>{});
    }
}

// ---- located scan ------------------------------------------------------------

namespace {

// The sites are copied as structs, but their text pointers still refer to storage of the library.
// A text may therefore be read only until the next scan that returns sites.
struct Located {
    int rc;
    std::vector<vtnh_scan_site> sites;
};

Located scan_located(const std::string &text) {
    const vtnh_scan_site *sites = nullptr;
    // Starts at -1, a value no scan should leave behind. A refused scan gives a null pointer and a
    // count of 0, from which an empty vector is built.
    int count = -1;
    int rc = vtnh_scan_located(text.data(), text.size(), &sites, &count);
    return {rc, std::vector<vtnh_scan_site>(sites, sites + (count > 0 ? count : 0))};
}

}  // namespace

TEST_F(Vtnh, LocatedScanGivesTheOffsetsOfEachNodeAndWarning) {
    struct Want {
        // Byte offsets from the start of the text, -1 where a site has no such part. For a node
        // they are the first member name, the value of the deciding Type, the name of the deciding
        // DefaultValue, and its value. Warning sites use only the first one.
        int kind, offset, type_offset, member_offset, value_offset;
        const char *text;
    };
    struct Case {
        std::string text;
        std::vector<Want> sites;
    };
    const std::string long_name(VTNH_MAX_NAME_BYTES + 1, 'n');
    // Offsets traced for the first row: the brace is byte 0, "Type" starts at 1, its value at 8,
    // "DefaultValue" at 24 and "Save" at 39. In the next row a three-byte mark, the brace and a
    // five-byte comment put the first member at 9. The site of a node comes before the warning
    // about its name, and both before nodes nested in it. Depth warnings for members point at the
    // value, not at the member name.
    const Case cases[] = {
        {R"({"Type":"NativeHandler","DefaultValue":"Save"})",
         {{VTNH_SITE_NODE, 1, 8, 24, 39, "Save"}}},
        // A byte-order mark and comments count; escapes do not move offsets.
        {"\xEF\xBB\xBF{/*c*/\"T\\u0079pe\" : \"NativeHandler\" ,"
         "\"DefaultValue\" // c\n : true}",
         {{VTNH_SITE_NODE, 9, 23, 40, 63, "true"}}},
        // Members in any order, the last of duplicates, numbers as raw text.
        {R"({"DefaultValue":1,"Type":"NativeHandler","defaultvalue":2.50})",
         {{VTNH_SITE_NODE, 1, 25, 41, 56, "2.50"}}},
        // No name: null, an empty string, no member; a container warns.
        {R"([{"Type":"NativeHandler","DefaultValue":null},{"Type":"NativeHandler"},)"
         R"({"Type":"NativeHandler","DefaultValue":""}])",
         {{VTNH_SITE_ROOT_NOT_OBJECT, 0, -1, -1, -1, kRootWarning},
          {VTNH_SITE_NODE, 2, 9, 25, 40, nullptr},
          {VTNH_SITE_NODE, 47, 54, -1, -1, nullptr},
          {VTNH_SITE_NODE, 72, 79, 95, 110, nullptr}}},
        {R"({"Type":"NativeHandler","DefaultValue": [ {"Type":"NativeHandlerX","DefaultValue":"In"} ]})",
         {{VTNH_SITE_NODE, 1, 8, 24, 40, nullptr},
          {VTNH_SITE_CONTAINER_NAME, 40, -1, -1, -1, kObjArrWarning},
          {VTNH_SITE_NODE, 43, 50, 67, 82, "In"}}},
        {R"({"Type":"NativeHandler","DefaultValue":"a\u0000b"})",
         {{VTNH_SITE_NODE, 1, 8, 24, 39, nullptr},
          {VTNH_SITE_NUL_NAME, 39, -1, -1, -1, kNulWarning}}},
        {" 42 ", {{VTNH_SITE_ROOT_NOT_OBJECT, 1, -1, -1, -1, kRootWarning}}},
        {"//c\n[]", {{VTNH_SITE_ROOT_NOT_OBJECT, 4, -1, -1, -1, kRootWarning}}},
        // A name no handler can have is counted, and warned about.
        {R"({"Type":"NativeHandler","DefaultValue":")" + long_name + "\"}",
         {{VTNH_SITE_NODE, 1, 8, 24, 39, long_name.c_str()},
          {VTNH_SITE_LONG_NAME, 39, -1, -1, -1, kLongWarning}}},
        // A line comment ends at a carriage return too.
        {"//c\r[]", {{VTNH_SITE_ROOT_NOT_OBJECT, 4, -1, -1, -1, kRootWarning}}},
        {"{\"Type\":\"NativeHandler\",\"DefaultValue\"//c\r:/**/null}",
         {{VTNH_SITE_NODE, 1, 8, 24, 47, nullptr}}},
        // Each value inside a container at depth 512: an array's elements,
        // an object's member values.
        {nest_arrays(512, "[true, {\"k\":null}]"),
         {{VTNH_SITE_ROOT_NOT_OBJECT, 0, -1, -1, -1, kRootWarning},
          {VTNH_SITE_TOO_DEEP, 513, -1, -1, -1, kDeepWarning},
          {VTNH_SITE_TOO_DEEP, 519, -1, -1, -1, kDeepWarning}}},
        {nest_arrays(512, R"({"a" : "x", /*,*/ "b":[1]})"),
         {{VTNH_SITE_ROOT_NOT_OBJECT, 0, -1, -1, -1, kRootWarning},
          {VTNH_SITE_TOO_DEEP, 519, -1, -1, -1, kDeepWarning},
          {VTNH_SITE_TOO_DEEP, 534, -1, -1, -1, kDeepWarning}}},
    };
    for (const Case &c : cases) {
        // Cuts the text because some rows hold a name of over a thousand characters, which would
        // flood the trace.
        SCOPED_TRACE(c.text.substr(0, 600));
        vtnh_scan_reset();
        Located got = scan_located(c.text);
        int nodes = 0;
        // Adds 1 for each node site. The return value counts nodes only, while the list also holds
        // the warnings.
        for (const Want &w : c.sites) nodes += w.kind == VTNH_SITE_NODE;
        EXPECT_EQ(got.rc, nodes);
        // Has to stop the test on a mismatch, since the loop indexes both lists with the same
        // counter.
        ASSERT_EQ(got.sites.size(), c.sites.size());
        for (size_t i = 0; i < c.sites.size(); i++) {
            const vtnh_scan_site &s = got.sites[i];
            const Want &w = c.sites[i];
            // The five numbers are compared as one vector, so a failure prints the whole site
            // instead of a single field.
            EXPECT_EQ(std::vector<int>(
                          {s.kind, s.offset, s.type_offset, s.member_offset, s.value_offset}),
                      std::vector<int>(
                          {w.kind, w.offset, w.type_offset, w.member_offset, w.value_offset}))
                << "site " << i;
            EXPECT_EQ(str_or(s.text, "<NULL>"), str_or(w.text, "<NULL>")) << "site " << i;
            // Warning sites carry their message as text but have length 0; only a node with a name
            // has a length. In bytes it is 4 for "Save".
            int name_length =
                s.kind == VTNH_SITE_NODE && w.text ? static_cast<int>(strlen(w.text)) : 0;
            EXPECT_EQ(s.name_length, name_length) << "site " << i;
        }
    }
}

TEST_F(Vtnh, LocatedScanCountsAsTheScanDoes) {
    // The length bounds the text, which needs no NUL after it; without sites
    // it is the scan alone.
    const std::string text = node("One") + node("Two");
    const std::string json = "[" + node("One") + "," + node("Two") + "]";
    // Bytes after the given length must be ignored. If the scan looked for a terminating NUL
    // instead, it would run into the extra word and fail.
    std::string buffer = json + "garbage";
    int untouched = 7;
    // Without a place for the sites the count is not written either, so the 7 must still be there.
    EXPECT_EQ(vtnh_scan_located(buffer.data(), json.size(), nullptr, &untouched), 2);
    EXPECT_EQ(untouched, 7);
    EXPECT_EQ(scan_located(json).rc, 2);
    EXPECT_EQ(vtnh_scan_template(json.c_str()), 2);
    // Three scans of the same array have run, two located and one plain, and they share one set of
    // tables: 3 references for each name, 6 nodes and 3 root warnings.
    EXPECT_EQ(vtnh_required_refs("One"), 3);
    EXPECT_EQ(vtnh_scan_node_count(), 6);
    EXPECT_EQ(warnings(), std::vector<std::string>(3, kRootWarning));

    // Every warning is a site, also those the list has no room for.
    vtnh_scan_reset();
    std::string many = "{\"a\":[";
    // Each node has a NUL in its name and so gives two sites, one for the node and one for the
    // warning. That makes 600 sites, while the warning list stops at 256.
    for (int i = 0; i < 300; i++) many += (i ? "," : "") + node("x\\u0000");
    many += "]}";
    Located got = scan_located(many);
    EXPECT_EQ(got.rc, 300);
    EXPECT_EQ(got.sites.size(), 600u);
    EXPECT_EQ(vtnh_warning_count(), 256);
    EXPECT_EQ(vtnh_scan_empty_count(), 300);
}

TEST_F(Vtnh, LocatedScanRefusesBadArgumentsWithoutSites) {
    const std::string json = node("Kept");
    ASSERT_EQ(scan_located(json).rc, 1);
    struct Case {
        const char *json;
        size_t length;
        bool with_count;
        const char *message;
    };
    // The row with the 67108865-byte length passes a short buffer and is valid only because the
    // length is refused before the text is read. In the row after it, length 8 takes in the NUL
    // behind the seven bytes of JSON, so byte 7 counts as content after the document.
    const Case cases[] = {
        {nullptr, 0, true, "scan: NULL template"},
        {json.c_str(), json.size(), false, "scan: sites without site_count"},
        // Refused before a byte is read.
        {json.c_str(), 67108865, true, "scan: 67108865 bytes exceeds the 67108864-byte limit"},
        {"{\"a\":1}\0", 8, true, "scan: invalid JSON at byte 7: unexpected content after document"},
        {"", 0, true, "scan: invalid JSON at byte 0: input length is 0"},
    };
    // The structure scan refuses alike.
    for (auto scan : {vtnh_scan_located, vtnh_scan_structure})
        for (const Case &c : cases) {
            SCOPED_TRACE(c.message);
            // An arbitrary non-null pointer that is not dereferenced. It makes visible that a
            // refused scan sets the caller's pointer to NULL rather than leaving it alone.
            const vtnh_scan_site *sites = reinterpret_cast<const vtnh_scan_site *>(&c);
            int count = 5;
            // When no count pointer is passed, the local variable is out of reach and keeps its 5;
            // otherwise a refusal sets it to 0.
            EXPECT_EQ(scan(c.json, c.length, &sites, c.with_count ? &count : nullptr),
                      VTNH_ERR_INVALID_ARG);
            EXPECT_STREQ(vtnh_last_error(), c.message);
            EXPECT_EQ(sites, nullptr);
            EXPECT_EQ(count, c.with_count ? 0 : 5);
            EXPECT_EQ(vtnh_scan_node_count(), 1);
            EXPECT_EQ(vtnh_required_refs("Kept"), 1);
        }
}

TEST_F(Vtnh, LocatedSitesLiveUntilTheNextLocatedScan) {
    // A name that is a template itself, scanned from the sites that hold it.
    const vtnh_scan_site *sites = nullptr;
    int count = 0;
    // The value of DefaultValue is a string holding escaped JSON. Once decoded, the node's name is
    // a complete template of its own and can be scanned in turn.
    const std::string json =
        R"({"Type":"NativeHandler","DefaultValue":"{\"Type\":\"NativeHandler\",\"DefaultValue\":\"Inner\"}"})";
    ASSERT_EQ(vtnh_scan_located(json.data(), json.size(), &sites, &count), 1);
    ASSERT_EQ(count, 1);
    // Remembers the address, because the last scan below writes a new one into sites.
    const vtnh_scan_site *first = sites;
    // Neither a plain scan nor one without sites ends them.
    EXPECT_EQ(vtnh_scan_template(node("Other").c_str()), 1);
    EXPECT_EQ(vtnh_scan_located(json.data(), json.size(), nullptr, nullptr), 1);
    ASSERT_STREQ(first[0].text, R"({"Type":"NativeHandler","DefaultValue":"Inner"})");
    // The input lies in the very storage this call is about to replace, so the old sites must stay
    // alive until their text has been parsed. Afterwards first no longer points to anything
    // usable.
    EXPECT_EQ(
        vtnh_scan_located(first[0].text, static_cast<size_t>(first[0].name_length), &sites, &count),
        1);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(sites[0].text, "Inner");
    // One reference only: the outer scans took the inner template as a plain name and did not look
    // inside the string.
    EXPECT_EQ(vtnh_required_refs("Inner"), 1);
    vtnh_scan_reset();
    EXPECT_EQ(vtnh_scan_node_count(), 0);
}

// ---- structure scan ----------------------------------------------------------

namespace {

// The offset of the one occurrence of marker in text; -1 for NULL.
int at(const std::string &text, const char *marker) {
    // The expected sites of the structure scan are written as pieces of the template instead of
    // numbers. A piece must occur exactly once, otherwise the offset would be ambiguous, which is
    // why some markers run on into the following member.
    if (!marker) return -1;
    size_t i = text.find(marker);
    EXPECT_NE(i, std::string::npos) << marker;
    EXPECT_EQ(text.find(marker, i + 1), std::string::npos) << marker << " is not unique";
    return static_cast<int>(i);
}

}  // namespace

TEST_F(Vtnh, StructureScanAddsTypedReplacedAndDeadSitesInTextOrder) {
    // Each offset named by the text that starts there.
    struct Want {
        int kind;
        // For a replaced member, offset and value are its own name and value, while member and
        // type are the name and value of the member that wins. For a typed object, type is the
        // text of its last Type. For a dead node, member is the outermost replaced member around
        // it.
        const char *offset, *type, *member, *value;
    };
    struct Case {
        std::string text;
        std::vector<Want> sites;  // the structure sites
    };
    std::string large = "{";
    // Builds members k0 to k19, with a handler node as the value of k3 and plain numbers for the
    // rest.
    for (int i = 0; i < 20; i++)
        large += "\"k" + std::to_string(i) + "\":" + (i == 3 ? node("D") : std::to_string(i)) + ",";
    // K3 replaces k3, which leaves the node inside it dead. K5 and then k5 follow the first k5,
    // and both earlier ones are reported with the last as the winner, not with the next in line.
    large += R"("K3":"last3","K5":"mid5","k5":"last5"})";
    const Case cases[] = {
        // A Type that is no handler type, in any letter case, the last one
        // counting; a number is no Type text; a handler node is not typed.
        {R"({"type":"Page","Items":[{"Type":"NativeHandlerX"},{"Type":1},)"
         R"({"TYPE":"x","Type":"nativehandler"}],"Type":"Form"})",
         {{VTNH_SITE_TYPED, "\"type\"", "\"Form\"", nullptr, nullptr},
          {VTNH_SITE_REPLACED, "\"type\"", "\"Form\"", "\"Type\":\"Form\"", "\"Page\""},
          {VTNH_SITE_TYPED, "\"TYPE\"", "\"nativehandler\"", nullptr, nullptr},
          {VTNH_SITE_REPLACED, "\"TYPE\"", "\"nativehandler\"", "\"Type\":\"nativehandler\"",
           "\"x\""}}},
        // The nodes inside a replaced member are dead, named by the
        // outermost replaced member; a member site after the sites of the
        // objects nested before it.
        {R"({"Body":{"Type":"NativeHandler","DefaultValue":"Old","Inner":{"x":[)"
         R"({"Type":"NativeHandler","DefaultValue":"Deep"}],"x":0}},"Keep":[1],)"
         R"("body":{"Type":"NativeHandler","DefaultValue":"New"}})",
         {{VTNH_SITE_REPLACED, "\"Body\"", "{\"Type\":\"NativeHandler\",\"DefaultValue\":\"New\"",
           "\"body\"", "{\"Type\":\"NativeHandler\",\"DefaultValue\":\"Old\""},
          {VTNH_SITE_DEAD, "\"Type\":\"NativeHandler\",\"DefaultValue\":\"Old\"", nullptr,
           "\"Body\"", nullptr},
          {VTNH_SITE_REPLACED, "\"x\":[", "0}", "\"x\":0", "[{"},
          {VTNH_SITE_DEAD, "\"Type\":\"NativeHandler\",\"DefaultValue\":\"Deep\"", nullptr,
           "\"Body\"", nullptr}}},
        // Values of every kind, comments between; names compared unescaped;
        // a replaced node's own first member.
        {R"({"a" /*c*/ : [ ],"A"://c)"
         "\n"
         R"({},"\u0062":true,"B":null,"n":1.5,"n":-2})",
         {{VTNH_SITE_REPLACED, "\"a\"", "{}", "\"A\"", "[ ]"},
          {VTNH_SITE_REPLACED, "\"\\u0062\"", "null", "\"B\"", "true"},
          {VTNH_SITE_REPLACED, "\"n\":1.5", "-2", "\"n\":-2", "1.5"}}},
        {R"({"Type":"NativeHandler","Type":"NativeHandler","DefaultValue":"X"})",
         {{VTNH_SITE_REPLACED, "\"Type\":\"NativeHandler\",\"Type\"",
           "\"NativeHandler\",\"DefaultValue\"", "\"Type\":\"NativeHandler\",\"DefaultValue\"",
           "\"NativeHandler\",\"Type\""}}},
        {R"({"v":{"Type":"NativeHandler","DefaultValue":"A"},"V":0})",
         {{VTNH_SITE_REPLACED, "\"v\"", "0}", "\"V\"", "{\"Type\""},
          {VTNH_SITE_DEAD, "\"Type\"", nullptr, "\"v\"", nullptr}}},
        // A large object finds its repeats through a set of folded names.
        {large,
         {{VTNH_SITE_REPLACED, "\"k3\"", "\"last3\"", "\"K3\"", "{\"Type\""},
          {VTNH_SITE_DEAD, "\"Type\"", nullptr, "\"k3\"", nullptr},
          {VTNH_SITE_REPLACED, "\"k5\":5", "\"last5\"", "\"k5\":\"last5\"", "5,\"k6\""},
          {VTNH_SITE_REPLACED, "\"K5\"", "\"last5\"", "\"k5\":\"last5\"", "\"mid5\""}}},
        // Objects at every depth, also past the scan's limit.
        {nest_arrays(512, R"([{"Type":"Deep"}])"),
         {{VTNH_SITE_TYPED, "\"Type\"", "\"Deep\"", nullptr, nullptr}}},
        {node("Plain"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 300));
        vtnh_scan_reset();
        // The located scan of the same text gives the baseline: the structure scan has to return
        // the same sites first and append its own.
        Located plain = scan_located(c.text);
        std::vector<std::string> plain_warnings = warnings();
        // Clears the tables so that the warnings of the second scan can be compared with the saved
        // list without those of the first mixed in.
        vtnh_scan_reset();
        const vtnh_scan_site *sites = nullptr;
        int count = -1;
        int rc = vtnh_scan_structure(c.text.data(), c.text.size(), &sites, &count);
        // The scan's own sites first, as the located scan gives them.
        EXPECT_EQ(rc, plain.rc);
        EXPECT_EQ(warnings(), plain_warnings);
        // Stops here on a mismatch, because both loops below index into the returned array.
        ASSERT_EQ(count, static_cast<int>(plain.sites.size() + c.sites.size()));
        for (size_t i = 0; i < plain.sites.size(); i++) {
            // Only numbers are compared. The text pointers in plain belong to the located scan,
            // whose sites end when the structure scan returns its own.
            const vtnh_scan_site &s = sites[i], &p = plain.sites[i];
            EXPECT_EQ(std::vector<int>({s.kind, s.offset, s.type_offset, s.member_offset,
                                        s.value_offset, s.name_length}),
                      std::vector<int>({p.kind, p.offset, p.type_offset, p.member_offset,
                                        p.value_offset, p.name_length}))
                << "site " << i;
        }
        for (size_t i = 0; i < c.sites.size(); i++) {
            // The structure sites start right behind those shared with the located scan.
            const vtnh_scan_site &s = sites[plain.sites.size() + i];
            const Want &w = c.sites[i];
            EXPECT_EQ(std::vector<int>(
                          {s.kind, s.offset, s.type_offset, s.member_offset, s.value_offset}),
                      std::vector<int>({w.kind, at(c.text, w.offset), at(c.text, w.type),
                                        at(c.text, w.member), at(c.text, w.value)}))
                << "structure site " << i;
            // Sites of these kinds carry no text; what they refer to is given by their offsets
            // alone.
            EXPECT_EQ(s.name_length, 0);
            EXPECT_EQ(s.text, nullptr);
        }
    }
}

TEST_F(Vtnh, StructureScanWithoutSitesIsTheScanAndItsSitesLiveAsTheLocatedScans) {
    // "A" replaces "a" because the names differ only in case, so the node in the first member is
    // dead. The scan still counts it and records its name.
    const std::string json = R"({"a":)" + node("Kept") + R"(,"A":1})";
    int untouched = 7;
    EXPECT_EQ(vtnh_scan_structure(json.data(), json.size(), nullptr, &untouched), 1);
    EXPECT_EQ(untouched, 7);
    EXPECT_EQ(vtnh_required_refs("Kept"), 1);
    EXPECT_EQ(vtnh_scan_node_count(), 1);
    // The sites of a structure scan live as a located scan's do.
    const vtnh_scan_site *sites = nullptr;
    int count = 0;
    ASSERT_EQ(vtnh_scan_structure(json.data(), json.size(), &sites, &count), 1);
    // Three sites in order: the node itself, the replaced member, and the dead node.
    ASSERT_EQ(count, 3);
    const vtnh_scan_site *first = sites;
    EXPECT_EQ(vtnh_scan_located(json.data(), json.size(), nullptr, nullptr), 1);
    EXPECT_EQ(vtnh_scan_structure(json.data(), json.size(), nullptr, nullptr), 1);
    EXPECT_STREQ(first[0].text, "Kept");
    EXPECT_EQ(first[2].kind, VTNH_SITE_DEAD);
    // The name "Kept" read as JSON is a bare word, so this scan fails while taking its input from
    // the earlier sites. It returns no sites and adds nothing to the tables.
    ASSERT_EQ(vtnh_scan_located(first[0].text, 4, &sites, &count), VTNH_ERR_INVALID_ARG);
    EXPECT_EQ(sites, nullptr);
    // Four scans of the template succeeded, one node each: two structure scans without sites, one
    // with them, and one located scan.
    EXPECT_EQ(vtnh_scan_node_count(), 4);
}
