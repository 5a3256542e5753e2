// SPDX-License-Identifier: MIT
// The output map after a run and its change report against the snapshot.
#include "support.hpp"

#include <string>
#include <vector>

namespace {

// Keys come back in map order, so comparing this vector checks the order as well as the set. Each
// key passes through str_or because a std::string must not be built from a null pointer.
std::vector<std::string> out_keys() {
    std::vector<std::string> keys;
    for (int i = 0; i < vtnh_out_count(); i++) keys.emplace_back(str_or(vtnh_out_key(i)));
    return keys;
}

class Output : public Vtnh {};

}  // namespace

TEST_F(Output, GettersAreClosedWithoutAnInvocation) {
    // Takes the state's name only for the trace, so a failure tells which of the three states it
    // came from. Closed means null for texts, 0 for counts and -1 for the change query.
    auto closed = [](const char *state) {
        SCOPED_TRACE(state);
        EXPECT_EQ(vtnh_out_count(), 0);
        EXPECT_EQ(vtnh_out_key(0), nullptr);
        EXPECT_EQ(vtnh_out_value("ID"), nullptr);
        EXPECT_EQ(vtnh_out_changed("ID"), -1);
        EXPECT_EQ(vtnh_out_removed_count(), 0);
        EXPECT_EQ(vtnh_out_json(), nullptr);
    };
    closed("not initialised");
    ASSERT_EQ(vtnh_init(), 0);
    closed("initialised");
    EXPECT_STREQ(vtnh_last_error(), "");  // none of them writes a message
    // The run fails, but it leaves an open frame holding an argument, so the shutdown has state to
    // drop before the last check.
    ASSERT_EQ(vtnh_invoke_begin("Unregistered"), 0);
    ASSERT_EQ(vtnh_arg_set("ID", "1"), 0);
    EXPECT_EQ(vtnh_invoke(), VTNH_ERR_NOT_REGISTERED);
    vtnh_shutdown();
    closed("shut down after a run");
}

// Until a run has taken a snapshot there is nothing to compare with, so even a key that is present
// reports -1, not 0. The JSON is already an object here, where it is null with no frame open.
TEST_F(Output, BeforeTheRunTheMapShowsTheArgumentsButNoChanges) {
    ASSERT_EQ(vtnh_invoke_begin("Later"), 0);
    EXPECT_EQ(vtnh_out_count(), 0);
    EXPECT_STREQ(vtnh_out_json(), "{}");
    ASSERT_EQ(vtnh_arg_set("Name", "x"), 0);
    ASSERT_EQ(vtnh_arg_set("ID", "42"), 0);
    EXPECT_EQ(vtnh_out_count(), 2);
    EXPECT_STREQ(vtnh_out_key(0), "Name");
    EXPECT_STREQ(vtnh_out_key(1), "ID");
    // Both ends of the index range: with two entries, 2 is the first index past the end, and a
    // negative index gives null too.
    EXPECT_EQ(vtnh_out_key(2), nullptr);
    EXPECT_EQ(vtnh_out_key(-1), nullptr);
    EXPECT_STREQ(vtnh_out_value("ID"), "42");
    EXPECT_EQ(vtnh_out_changed("Name"), -1);
    EXPECT_EQ(vtnh_out_changed("ID"), -1);
    EXPECT_EQ(vtnh_out_removed_count(), 0);
    EXPECT_STREQ(vtnh_out_json(), "{\"Name\":\"x\",\"ID\":\"42\"}");
}

TEST_F(Output, ChangeReportOfOneRun) {
    // The second lambda supplies the arguments and takes effect before the handler in the first
    // one, so its values are what the handler's settings are compared with.
    int rc = run_handler(
        "Changer",
        [] {
            vtnh_set("Same", "x");  // the text it already had
            vtnh_set("Changed", "b");
            vtnh_set("ToNull", nullptr);
            vtnh_set("FromNull", "v");
            vtnh_set("Added", "n");
            vtnh_set("AddedNull", nullptr);
            vtnh_set("EmptyToText", " ");
            return 0;
        },
        [] {
            vtnh_arg_set("Same", "x");
            vtnh_arg_set("Changed", "a");
            vtnh_arg_set("ToNull", "t");
            vtnh_arg_set("FromNull", nullptr);
            vtnh_arg_set("BothNull", nullptr);
            vtnh_arg_set("Untouched", "u");
            vtnh_arg_set("EmptyToText", "");
            vtnh_arg_set("ID", "1");
        });
    ASSERT_EQ(rc, 0);
    struct Row {
        const char *name;
        int changed;
    };
    // 1 means the key differs from the snapshot, 0 that it is the same, -1 that it is in neither
    // map. Presence counts as well as value: AddedNull holds null but was not an argument, so it
    // is 1, while BothNull is 0. Lookup is case-sensitive, so "id" does not find "ID".
    const Row rows[] = {
        {"Same", 0},      {"Changed", 1},     {"ToNull", 1}, {"FromNull", 1},  {"BothNull", 0},
        {"Untouched", 0}, {"EmptyToText", 1}, {"Added", 1},  {"AddedNull", 1}, {"ID", 0},
        {"id", -1},       {"changed", -1},    {"Ghost", -1}, {"", -1},
    };
    for (const Row &r : rows) EXPECT_EQ(vtnh_out_changed(r.name), r.changed) << r.name;
    EXPECT_EQ(vtnh_out_changed(nullptr), -1);
    EXPECT_EQ(vtnh_out_removed_count(), 0);
    // Eight arguments plus the two added keys. Setting ToNull to null keeps its entry, which is
    // also why nothing counts as removed.
    EXPECT_EQ(vtnh_out_count(), 10);
    // Overwriting a key keeps its place, so the arguments hold indexes 0 to 7 and new keys follow
    // in the order they were set.
    EXPECT_STREQ(vtnh_out_key(8), "Added");
    EXPECT_STREQ(vtnh_out_key(9), "AddedNull");
    EXPECT_STREQ(vtnh_out_json(),
                 "{\"Same\":\"x\",\"Changed\":\"b\",\"ToNull\":null,\"FromNull\":\"v\","
                 "\"BothNull\":null,\"Untouched\":\"u\",\"EmptyToText\":\" \",\"ID\":\"1\","
                 "\"Added\":\"n\",\"AddedNull\":null}");
}

// A null value alone is ambiguous; the key list or the change query tells the two cases apart, 1
// for the null entry against -1 for the absent key.
TEST_F(Output, ValueCannotTellAbsentFromWithoutValue) {
    int rc = run_handler("Null", [] { return vtnh_set("Blank", nullptr); });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(vtnh_out_value("Blank"), nullptr);
    EXPECT_EQ(vtnh_out_value("Absent"), nullptr);
    EXPECT_EQ(vtnh_out_value(nullptr), nullptr);
    EXPECT_EQ(out_keys(), std::vector<std::string>{"Blank"});
    EXPECT_EQ(vtnh_out_changed("Blank"), 1);
    EXPECT_EQ(vtnh_out_changed("Absent"), -1);
}

TEST_F(Output, TheResetHandlerRemovesEveryArgument) {
    // No handler is registered here under this name, so the run relies on the library's own.
    ASSERT_EQ(vtnh_invoke_begin("ResetAppSettings"), 0);
    ASSERT_EQ(vtnh_arg_set("C", "3"), 0);
    ASSERT_EQ(vtnh_arg_set("A", nullptr), 0);
    ASSERT_EQ(vtnh_arg_set("B", "2"), 0);
    ASSERT_EQ(vtnh_invoke(), 0);
    EXPECT_EQ(vtnh_out_count(), 0);
    EXPECT_EQ(vtnh_out_key(0), nullptr);
    // A removed key is one in the snapshot but no longer in the output map. "A" counts although
    // its value was null.
    EXPECT_EQ(vtnh_out_removed_count(), 3);
    for (const char *k : {"A", "B", "C"}) EXPECT_EQ(vtnh_out_changed(k), 1) << k;
    EXPECT_EQ(vtnh_out_changed("D"), -1);
    EXPECT_STREQ(vtnh_out_json(), "{}");

    // The map stays live: a key the host sets back is in both maps again.
    ASSERT_EQ(vtnh_arg_set("B", "2"), 0);
    ASSERT_EQ(vtnh_arg_set("New", "n"), 0);
    // "B" matches its snapshot value again, so it is unchanged and the removed count drops from 3
    // to 2, leaving "A" and "C". "New" was never in the snapshot: it counts as changed but not as
    // removed.
    EXPECT_EQ(vtnh_out_changed("B"), 0);
    EXPECT_EQ(vtnh_out_changed("New"), 1);
    EXPECT_EQ(vtnh_out_removed_count(), 2);
    EXPECT_EQ(vtnh_out_count(), 2);
    EXPECT_STREQ(vtnh_out_json(), "{\"B\":\"2\",\"New\":\"n\"}");
}

// A second run of the reset on the same frame starts from the empty map the
// first left: nothing is removed, and the list of the first run is gone.
TEST_F(Output, ASecondResetRemovesNothing) {
    ASSERT_EQ(vtnh_invoke_begin("ResetAppSettings"), 0);
    for (const char *k : {"A", "B"}) ASSERT_EQ(vtnh_arg_set(k, "1"), 0);
    ASSERT_EQ(vtnh_invoke(), 0);
    EXPECT_STREQ(vtnh_out_removed(1), "B");
    ASSERT_EQ(vtnh_invoke(), 0);
    EXPECT_EQ(vtnh_out_removed_count(), 0);
    EXPECT_EQ(vtnh_out_removed(0), nullptr);
    EXPECT_EQ(vtnh_out_removed(1), nullptr);
    EXPECT_EQ(vtnh_out_changed("A"), -1);
}

TEST_F(Output, AnUnregisteredRunChangesNothing) {
    ASSERT_EQ(vtnh_invoke_begin("NoSuchHandler"), 0);
    ASSERT_EQ(vtnh_arg_set("ID", "42"), 0);
    ASSERT_EQ(vtnh_arg_set("Empty", nullptr), 0);
    EXPECT_EQ(vtnh_invoke(), VTNH_ERR_NOT_REGISTERED);
    // 0 rather than -1 shows that the snapshot is taken even when no handler is found.
    EXPECT_EQ(vtnh_out_changed("ID"), 0);
    EXPECT_EQ(vtnh_out_changed("Empty"), 0);
    EXPECT_EQ(vtnh_out_removed_count(), 0);
    EXPECT_STREQ(vtnh_out_json(), "{\"ID\":\"42\",\"Empty\":null}");
}

// A second run in the same frame compares against a snapshot of its own,
// taken afresh (not added to the first one's).
TEST_F(Output, EveryRunTakesItsOwnSnapshot) {
    struct Case {
        const char *label;
        int args;          // arguments k0, k1, ... besides "A" = "a" and "a" = "1"
        const char *sets;  // what the handler sets on every run ("a" = "2"), else on the first
        std::vector<std::pair<const char *, int>> changed_after_first, changed_after_second;
    };
    // "a" and "A" are separate keys, so a change to one must not show on the other. In the second
    // case "a" goes from "1" to "2" in the first run, then from "2" to "2" in the second, hence 1
    // and then 0.
    const Case cases[] = {
        {"a key set on the first run only", 0, nullptr, {{"X", 1}, {"A", 0}}, {{"X", 0}, {"A", 0}}},
        {"a key set to the same value on every run",
         0,
         "a",
         {{"a", 1}, {"A", 0}},
         {{"a", 0}, {"A", 0}}},
        {"2,100 arguments", 2100, "a", {{"a", 1}, {"k2099", 0}}, {{"a", 0}, {"k2099", 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // The lambdas capture nothing and can reach the case only through static variables. A
        // static is initialised just once, so both are assigned anew for each case.
        static const Case *current;
        static int runs;
        current = &c;
        runs = 0;
        int rc = run_handler(
            "Twice",
            [] {
                ++runs;
                if (current->sets) return vtnh_set("a", "2");
                return runs == 1 ? vtnh_set("X", "1") : 0;
            },
            [] {
                vtnh_arg_set("A", "a");
                vtnh_arg_set("a", "1");
                for (int i = 0; i < current->args; i++)
                    vtnh_arg_set(("k" + std::to_string(i)).c_str(), "v");
            });
        ASSERT_EQ(rc, 0) << vtnh_last_error();
        for (const auto &[key, want] : c.changed_after_first)
            EXPECT_EQ(vtnh_out_changed(key), want) << key << " after the first run";
        // Invoking again without a new begin keeps the frame and its output map, which the second
        // snapshot is taken from.
        ASSERT_EQ(vtnh_invoke(), 0) << vtnh_last_error();
        EXPECT_EQ(runs, 2);
        // The first run's settings are the second run's arguments.
        for (const auto &[key, want] : c.changed_after_second)
            EXPECT_EQ(vtnh_out_changed(key), want) << key << " after the second run";
        EXPECT_EQ(vtnh_out_removed_count(), 0);
        // "A" and "a" make the 2, and "X" adds one when sets is null: 3 entries in the first case,
        // 2102 in the last.
        EXPECT_EQ(vtnh_out_count(), c.args + 2 + (c.sets ? 0 : 1));
    }
}

TEST_F(Output, ChangesAreFoundWhenTheMapsDifferInOrder) {
    // A reset run empties `settings`; the host then passes keys again in another
    // order, so the same key sits at different places in the two maps.
    ASSERT_EQ(vtnh_invoke_begin("ResetAppSettings"), 0);
    ASSERT_EQ(vtnh_arg_set("A", "1"), 0);
    ASSERT_EQ(vtnh_arg_set("B", "2"), 0);
    ASSERT_EQ(vtnh_arg_set("C", "3"), 0);
    ASSERT_EQ(vtnh_invoke(), 0);
    ASSERT_EQ(vtnh_arg_set("C", "3"), 0);
    ASSERT_EQ(vtnh_arg_set("A", "changed"), 0);
    EXPECT_EQ(out_keys(), (std::vector<std::string>{"C", "A"}));
    EXPECT_EQ(vtnh_out_changed("C"), 0);  // snapshot index 2, out index 0
    EXPECT_EQ(vtnh_out_changed("A"), 1);  // snapshot index 0, out index 1
    EXPECT_EQ(vtnh_out_changed("B"), 1);
    // The run removed all three keys, but the count follows the live map, so only "B" is still
    // missing.
    EXPECT_EQ(vtnh_out_removed_count(), 1);
}

TEST_F(Output, JsonWritesEveryEntryAndReplacesInvalidUtf8) {
    ASSERT_EQ(vtnh_invoke_begin("Unregistered"), 0);
    ASSERT_EQ(vtnh_arg_set("path", "a/b \"q\" \\ \xC3\xA9\t"), 0);
    ASSERT_EQ(vtnh_arg_set("", ""), 0);
    // Quotes, backslashes and the tab are escaped; the slash and the valid two-byte character pass
    // through unchanged. An empty key is written like any other.
    EXPECT_STREQ(vtnh_out_json(), "{\"path\":\"a/b \\\"q\\\" \\\\ \xC3\xA9\\t\",\"\":\"\"}");
    // Every call writes afresh from the live map.
    ASSERT_EQ(vtnh_arg_set("n", nullptr), 0);
    EXPECT_STREQ(vtnh_out_json(),
                 "{\"path\":\"a/b \\\"q\\\" \\\\ \xC3\xA9\\t\",\"\":\"\",\"n\":null}");

    // A value that is not valid UTF-8, and then a key: written as U+FFFD.
    ASSERT_EQ(vtnh_arg_set("bad", "\xFF"), 0);
    // The byte FF never occurs in valid UTF-8; EF BF BD is the encoding of U+FFFD.
    EXPECT_STREQ(vtnh_out_json(),
                 "{\"path\":\"a/b \\\"q\\\" \\\\ \xC3\xA9\\t\",\"\":\"\",\"n\":null,"
                 "\"bad\":\"\xEF\xBF\xBD\"}");
    ASSERT_EQ(vtnh_invoke_begin("Unregistered"), 0);
    // C3 starts a two-byte sequence, so on its own it is incomplete and invalid.
    ASSERT_EQ(vtnh_arg_set("\xC3", "v"), 0);
    EXPECT_STREQ(vtnh_out_json(), "{\"\xEF\xBF\xBD\":\"v\"}");
    // The other getters still answer.
    EXPECT_EQ(vtnh_out_count(), 1);
    // The replacement happens only in the JSON: the map keeps the raw byte, and looking it up by
    // that byte still works.
    EXPECT_STREQ(vtnh_out_value("\xC3"), "v");
}
