// SPDX-License-Identifier: MIT
// The handler registry: registration, replacement, removal, queries, the
// name limits and the refusals inside a handler.
#include "support.hpp"

#include <climits>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The last call of record_handler / other_handler.
struct Call {
    // An empty string means that neither recording function ran. The tests use this to tell a
    // built-in's run from a host function's run.
    std::string handler;  // which function ran
    std::string name;     // the name it was called with
    // Only the address matters: the tests compare it and do not read through it.
    void *user = nullptr;
} last_call;

// Returning 0 makes vtnh_invoke report success. The name is copied into a std::string, so
// last_call stays readable whatever happens to the caller's buffer after the call.
int record_handler(const char *name, void *user) {
    last_call = {"record", name, user};
    return 0;
}

// Differs from record_handler only in the stored tag, which shows which of the two functions an
// entry holds after a replacement or a refused one.
int other_handler(const char *name, void *user) {
    last_call = {"other", name, user};
    return 0;
}

// Clears last_call first, so a run that reaches neither recording function leaves handler empty
// instead of showing an earlier call. A failed begin gives -100, so a test that expects 0 stops
// there too and does not go on to invoke.
int run(const char *name) {
    last_call = Call{};
    if (vtnh_invoke_begin(name) != 0) return -100;
    return vtnh_invoke();
}

// Takes a snapshot in registry order. The names are copied, so a list taken before a change can be
// compared with one taken after it.
std::vector<std::string> names() {
    std::vector<std::string> out;
    for (int i = 0; i < vtnh_count(); i++) out.push_back(str_or(vtnh_name(i)));
    return out;
}

// Two NativeHandler items, one nested in the other: the outer names "A", the inner
// "ResetAppSettings". A scan finds both, and with just the built-ins registered only "A" has no
// handler.
const char kTemplate[] = R"({"Type":"NativeHandler","DefaultValue":"A",)"
                         R"("Items":[{"Type":"NativeHandler","DefaultValue":"ResetAppSettings"}]})";

}  // namespace

// The row with both a NULL name and a NULL function expects the name message, which fixes the
// order of the checks: name first, then function.
TEST_F(Vtnh, RegisterRefusesBadNamesAndNullFunctions) {
    ASSERT_EQ(vtnh_init(), 0);
    // One byte over the longest accepted name, 1024 bytes.
    const std::string long_name(1025, 'n');
    const struct {
        const char *label;
        const char *name;
        vtnh_handler_fn fn;
        const char *message;
    } cases[] = {
        {"NULL name", nullptr, record_handler, "register: empty, NULL or over-long name"},
        {"empty name", "", record_handler, "register: empty, NULL or over-long name"},
        {"1025 bytes", long_name.c_str(), record_handler,
         "register: empty, NULL or over-long name"},
        {"NULL name and function", nullptr, nullptr, "register: empty, NULL or over-long name"},
        {"NULL function", "X", nullptr, "register \"X\": NULL function"},
        {"NULL function for a built-in", "NewServer", nullptr,
         "register \"NewServer\": NULL function"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(vtnh_register(c.name, c.fn, nullptr), VTNH_ERR_INVALID_ARG);
        EXPECT_STREQ(vtnh_last_error(), c.message);
        // A refusal must not add an entry, so the count is checked after each row and a stray
        // entry is blamed on the row that caused it.
        EXPECT_EQ(vtnh_count(), kBuiltinCount);
    }
    EXPECT_EQ(vtnh_is_registered("X"), 0);
    // The refused NULL function must not have replaced the built-in or cleared its mark.
    EXPECT_EQ(vtnh_is_builtin("NewServer"), 1);
}

// There is no vtnh_init here. The count of kBuiltinCount + 1 after one registration shows that
// registering on a library not yet initialised brings in the built-ins first, and the host entry
// follows them.
TEST_F(Vtnh, NameOf1024BytesIsTheLongestAccepted) {
    std::string name(1024, 'n');
    // A last byte unlike the others makes the comparisons below cover the 1024th byte itself.
    name.back() = 'e';
    ASSERT_EQ(vtnh_register(name.c_str(), record_handler, nullptr), 0);
    ASSERT_EQ(vtnh_count(), kBuiltinCount + 1);
    EXPECT_EQ(str_or(vtnh_name(kBuiltinCount)), name);
    EXPECT_EQ(vtnh_is_registered(name.c_str()), 1);
    ASSERT_EQ(run(name.c_str()), 0);
    EXPECT_EQ(last_call.name, name);

    // The first 1024 bytes equal the registered name. If the library cut long names down to the
    // limit, the calls below would find the existing entry instead of refusing.
    std::string longer = name + "x";
    EXPECT_EQ(vtnh_register(longer.c_str(), record_handler, nullptr), VTNH_ERR_INVALID_ARG);
    EXPECT_EQ(vtnh_is_registered(longer.c_str()), 0);
    // The length check comes before the lookup, so the status is the invalid-argument one and not
    // VTNH_ERR_NOT_REGISTERED.
    EXPECT_EQ(vtnh_unregister(longer.c_str()), VTNH_ERR_INVALID_ARG);
    EXPECT_STREQ(vtnh_last_error(), "unregister: empty, NULL or over-long name");
    EXPECT_EQ(vtnh_unregister(name.c_str()), 0);
    EXPECT_EQ(vtnh_count(), kBuiltinCount);
}

// The same refusals are expected with and without initialisation. Unlike a registration, a refused
// removal does not bring in the built-ins: the count stays 0 in the first pass.
TEST_F(Vtnh, UnregisterRefusals) {
    const std::string long_name(1025, 'n');
    const struct {
        const char *label;
        const char *name;
        int status;
        const char *message;
    } cases[] = {
        {"NULL name", nullptr, VTNH_ERR_INVALID_ARG, "unregister: empty, NULL or over-long name"},
        {"empty name", "", VTNH_ERR_INVALID_ARG, "unregister: empty, NULL or over-long name"},
        {"1025 bytes", long_name.c_str(), VTNH_ERR_INVALID_ARG,
         "unregister: empty, NULL or over-long name"},
        {"unknown name", "X", VTNH_ERR_NOT_REGISTERED, "\"X\" is not registered"},
        {"other letter case", "resetappsettings", VTNH_ERR_NOT_REGISTERED,
         "\"resetappsettings\" is not registered"},
    };
    // The uninitialised pass has to come first, because nothing in the loop shuts the library down
    // again.
    for (bool initialised : {false, true}) {
        if (initialised) {
            ASSERT_EQ(vtnh_init(), 0);
        }
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.label) + (initialised ? " after init" : " before init"));
            EXPECT_EQ(vtnh_unregister(c.name), c.status);
            EXPECT_STREQ(vtnh_last_error(), c.message);
            EXPECT_EQ(vtnh_count(), initialised ? kBuiltinCount : 0);
        }
    }
}

TEST_F(Vtnh, NamesAreComparedExactly) {
    ASSERT_EQ(vtnh_init(), 0);
    // Near misses of one built-in name: other letter case, one letter short, one letter more, and
    // a space before or after. None may match, so names are neither trimmed, case-folded nor
    // matched by prefix.
    for (const char *near : {"resetappsettings", "RESETAPPSETTINGS", "ResetAppSetting",
                             "ResetAppSettingsX", " ResetAppSettings", "ResetAppSettings "}) {
        SCOPED_TRACE(near);
        EXPECT_EQ(vtnh_is_registered(near), 0);
        EXPECT_EQ(vtnh_is_builtin(near), 0);
    }
    EXPECT_EQ(vtnh_is_registered("ResetAppSettings"), 1);
    // A name differing only in case is a separate entry.
    ASSERT_EQ(vtnh_register("resetappsettings", record_handler, nullptr), 0);
    // The lower-case name was appended and did not replace the built-in. With a case-blind lookup
    // the count would have stayed at kBuiltinCount.
    EXPECT_EQ(vtnh_count(), kBuiltinCount + 1);
    EXPECT_EQ(vtnh_is_builtin("ResetAppSettings"), 1);
    EXPECT_EQ(vtnh_is_builtin("resetappsettings"), 0);
}

TEST_F(Vtnh, QueriesOutsideTheirRange) {
    EXPECT_EQ(vtnh_is_registered(nullptr), 0);
    EXPECT_EQ(vtnh_is_builtin(nullptr), 0);
    // Before initialisation the registry is empty, so even index 0 is out of range.
    EXPECT_EQ(vtnh_name(0), nullptr);
    ASSERT_EQ(vtnh_init(), 0);
    EXPECT_EQ(vtnh_is_registered(nullptr), 0);
    EXPECT_EQ(vtnh_is_builtin(nullptr), 0);
    EXPECT_EQ(vtnh_is_registered(""), 0);
    EXPECT_EQ(vtnh_name(-1), nullptr);
    // Valid indices run from 0 to vtnh_count() - 1, so the count itself is the first one past the
    // end.
    EXPECT_EQ(vtnh_name(vtnh_count()), nullptr);
    // The extreme values would expose a range check that adds to or subtracts from the index
    // before comparing it.
    EXPECT_EQ(vtnh_name(INT_MIN), nullptr);
    EXPECT_EQ(vtnh_name(INT_MAX), nullptr);
}

// All three entries share one function, so just the stored name and user pointer can tell them
// apart.
TEST_F(Vtnh, HandlerGetsItsNameAndUserPointer) {
    int a = 0, b = 0;
    ASSERT_EQ(vtnh_register("A", record_handler, &a), 0);
    ASSERT_EQ(vtnh_register("B", record_handler, &b), 0);
    ASSERT_EQ(vtnh_register("C", record_handler, nullptr), 0);
    // Starting with the middle entry rules out a lookup that takes the first or the newest one.
    ASSERT_EQ(run("B"), 0);
    EXPECT_EQ(last_call.name, "B");
    EXPECT_EQ(last_call.user, &b);
    ASSERT_EQ(run("A"), 0);
    EXPECT_EQ(last_call.user, &a);
    ASSERT_EQ(run("C"), 0);
    EXPECT_EQ(last_call.handler, "record");
    EXPECT_EQ(last_call.user, nullptr);
}

TEST_F(Vtnh, ReplacingABuiltinKeepsItsPlaceAndDropsTheMark) {
    ASSERT_EQ(vtnh_init(), 0);
    // Taken before the replacement; the names must match it afterwards in content and order.
    const std::vector<std::string> before = names();
    int user = 0;
    ASSERT_EQ(vtnh_register("ResetAppSettings", record_handler, &user), 0);
    EXPECT_EQ(names(), before);
    EXPECT_STREQ(vtnh_name(2), "ResetAppSettings");
    EXPECT_EQ(vtnh_is_registered("ResetAppSettings"), 1);
    EXPECT_EQ(vtnh_is_builtin("ResetAppSettings"), 0);
    // Losing the built-in mark is limited to the replaced entry.
    for (const std::string &n : before)
        if (n != "ResetAppSettings") {
            EXPECT_EQ(vtnh_is_builtin(n.c_str()), 1) << n;
        }

    // The host's function runs in place of the built-in one.
    ASSERT_EQ(run("ResetAppSettings"), 0);
    EXPECT_EQ(last_call.handler, "record");
    EXPECT_EQ(last_call.user, &user);
    // The built-in of this name sets the reload intent, as the end of this test shows. A 0 here
    // means it did not run alongside the host's function.
    EXPECT_EQ(vtnh_result_reload(), 0);

    // Only a new initialisation brings the built-in back.
    ASSERT_EQ(vtnh_init(), 0);
    EXPECT_EQ(vtnh_is_builtin("ResetAppSettings"), 1);
    ASSERT_EQ(run("ResetAppSettings"), 0);
    // run() emptied the record and nothing filled it again, so the host's function is out of use
    // after the second vtnh_init.
    EXPECT_EQ(last_call.handler, "");
    EXPECT_EQ(vtnh_result_reload(), 1);
}

TEST_F(Vtnh, ReplacingAHostHandlerUpdatesFunctionAndUserInPlace) {
    int u1 = 0, u2 = 0;
    ASSERT_EQ(vtnh_register("A", record_handler, &u1), 0);
    ASSERT_EQ(vtnh_register("B", record_handler, nullptr), 0);
    ASSERT_EQ(vtnh_register("A", other_handler, &u2), 0);
    // Three registrations but two new entries: the second "A" overwrote the first, and "B" kept
    // the index after it.
    EXPECT_EQ(vtnh_count(), kBuiltinCount + 2);
    EXPECT_STREQ(vtnh_name(kBuiltinCount), "A");
    EXPECT_STREQ(vtnh_name(kBuiltinCount + 1), "B");
    ASSERT_EQ(run("A"), 0);
    EXPECT_EQ(last_call.handler, "other");
    EXPECT_EQ(last_call.user, &u2);
    // The same function and pointer again is still a successful replacement.
    EXPECT_EQ(vtnh_register("A", other_handler, &u2), 0);
    EXPECT_EQ(vtnh_count(), kBuiltinCount + 2);
}

TEST_F(Vtnh, RemovalShiftsTheLaterEntries) {
    ASSERT_EQ(vtnh_register("A", record_handler, nullptr), 0);
    ASSERT_EQ(vtnh_register("B", record_handler, nullptr), 0);
    ASSERT_EQ(vtnh_register("C", record_handler, nullptr), 0);
    // Before this call A, B and C sit at kBuiltinCount, +1 and +2. Afterwards C has moved down to
    // +1, and +2 is past the end.
    ASSERT_EQ(vtnh_unregister("B"), 0);
    ASSERT_EQ(vtnh_count(), kBuiltinCount + 2);
    EXPECT_STREQ(vtnh_name(kBuiltinCount), "A");
    EXPECT_STREQ(vtnh_name(kBuiltinCount + 1), "C");
    EXPECT_EQ(vtnh_name(vtnh_count()), nullptr);
    EXPECT_EQ(vtnh_is_registered("B"), 0);
    // The first removal left nothing behind, so a second one fails like that of a name never
    // registered.
    EXPECT_EQ(vtnh_unregister("B"), VTNH_ERR_NOT_REGISTERED);
    EXPECT_STREQ(vtnh_last_error(), "\"B\" is not registered");

    // Removing the first and the last entry.
    ASSERT_EQ(vtnh_unregister("StringReplacement_Version"), 0);
    ASSERT_EQ(vtnh_unregister("C"), 0);
    // The built-ins after the first, then "A".
    std::vector<std::string> expected(std::begin(kBuiltinNames) + 1, std::end(kBuiltinNames));
    expected.push_back("A");
    EXPECT_EQ(names(), expected);
    // A name registered after a removal is appended.
    ASSERT_EQ(vtnh_register("B", record_handler, nullptr), 0);
    EXPECT_STREQ(vtnh_name(vtnh_count() - 1), "B");
}

TEST_F(Vtnh, RemovedBuiltinIsGoneUntilTheNextInit) {
    ASSERT_EQ(vtnh_init(), 0);
    ASSERT_EQ(vtnh_unregister("SaveNewServer"), 0);
    EXPECT_EQ(vtnh_count(), kBuiltinCount - 1);
    // "SaveNewServer" stood at index 3, and its removal moves the next built-in into that place.
    EXPECT_STREQ(vtnh_name(3), "CancelNewServer");
    EXPECT_EQ(vtnh_is_registered("SaveNewServer"), 0);
    EXPECT_EQ(vtnh_is_builtin("SaveNewServer"), 0);
    EXPECT_EQ(run("SaveNewServer"), VTNH_ERR_NOT_REGISTERED);
    EXPECT_STREQ(vtnh_last_error(), "no handler registered as \"SaveNewServer\"");
    // Registering it again makes a host entry at the end.
    ASSERT_EQ(vtnh_register("SaveNewServer", record_handler, nullptr), 0);
    // The removal left kBuiltinCount - 1 entries, so the appended one gets that number as its
    // index.
    EXPECT_STREQ(vtnh_name(kBuiltinCount - 1), "SaveNewServer");
    EXPECT_EQ(vtnh_is_builtin("SaveNewServer"), 0);
    ASSERT_EQ(vtnh_init(), 0);
    // Initialising again restores the built-in at its old index and drops the host entry of the
    // same name.
    EXPECT_STREQ(vtnh_name(3), "SaveNewServer");
    EXPECT_EQ(vtnh_is_builtin("SaveNewServer"), 1);
}

// The array starts at 64 entries and doubles; growing past 64 and 128 keeps
// every entry, its order, function and user pointer.
TEST_F(Vtnh, RegistryGrowsPast64And128EntriesInOrder) {
    ASSERT_EQ(vtnh_init(), 0);
    constexpr int kHost = 300;
    // One element per host entry gives each a distinct user pointer, so a pointer moved to the
    // wrong entry during growth is noticed.
    static int users[kHost];
    std::vector<std::string> expected = names();
    for (int i = 0; i < kHost; i++) {
        std::string name = "Host" + std::to_string(i);
        ASSERT_EQ(vtnh_register(name.c_str(), record_handler, &users[i]), 0) << name;
        expected.push_back(name);
        // Compares the full list at each capacity and again one entry later: at 64 the first array
        // is full, and the 65th entry needs the first growth. The same holds for 128 and 256.
        if (vtnh_count() == 64 || vtnh_count() == 65 || vtnh_count() == 128 ||
            vtnh_count() == 129 || vtnh_count() == 256 || vtnh_count() == 257) {
            ASSERT_EQ(names(), expected) << "at " << vtnh_count();
        }
    }
    ASSERT_EQ(vtnh_count(), kBuiltinCount + kHost);
    EXPECT_EQ(names(), expected);
    for (int i = 0; i < kBuiltinCount; i++) EXPECT_EQ(vtnh_is_builtin(vtnh_name(i)), 1);
    // Picks the entries around each growth. With nine built-ins in front, Host54 is the 64th entry
    // and Host55 the 65th; 118 and 119, and 246 and 247, do the same for 128 and 256. These
    // numbers must move if kBuiltinCount changes.
    for (int i : {0, 54, 55, 118, 119, 246, 247, kHost - 1}) {
        std::string name = "Host" + std::to_string(i);
        ASSERT_EQ(run(name.c_str()), 0) << name;
        EXPECT_EQ(last_call.name, name);
        EXPECT_EQ(last_call.user, &users[i]);
    }
    // Removal in the middle of a grown array.
    ASSERT_EQ(vtnh_unregister("Host100"), 0);
    // Host100 follows the built-ins and Host0 to Host99, so its index is kBuiltinCount + 100.
    expected.erase(expected.begin() + kBuiltinCount + 100);
    EXPECT_EQ(names(), expected);
    // The entry right after the gap moved down by one and must have taken its function and user
    // pointer along.
    ASSERT_EQ(run("Host101"), 0);
    EXPECT_EQ(last_call.user, &users[101]);
}

// Every successful registration, replacement and removal is seen by the
// missing-handler list; failed calls change nothing in it.
TEST_F(Vtnh, MissingListSeesEveryRegistryChangeButNoFailedOne) {
    ASSERT_EQ(vtnh_init(), 0);
    // The scan counts both handler names, registered or not; the missing list then holds just "A".
    ASSERT_EQ(vtnh_scan_template(kTemplate), 2);
    ASSERT_EQ(vtnh_missing_count(), 1);
    EXPECT_STREQ(vtnh_missing(0), "A");

    EXPECT_EQ(vtnh_register("A", nullptr, nullptr), VTNH_ERR_INVALID_ARG);
    ASSERT_EQ(vtnh_missing_count(), 1);
    ASSERT_EQ(vtnh_register("A", record_handler, nullptr), 0);
    EXPECT_EQ(vtnh_missing_count(), 0);
    // No new scan is made: the list follows the registry for the names of the last scan.
    ASSERT_EQ(vtnh_unregister("ResetAppSettings"), 0);
    ASSERT_EQ(vtnh_missing_count(), 1);
    EXPECT_STREQ(vtnh_missing(0), "ResetAppSettings");
    ASSERT_EQ(vtnh_unregister("A"), 0);
    ASSERT_EQ(vtnh_missing_count(), 2);
    // "A" comes first although it went missing later, so the list is not ordered by time of
    // removal.
    EXPECT_STREQ(vtnh_missing(0), "A");
    EXPECT_STREQ(vtnh_missing(1), "ResetAppSettings");
    EXPECT_EQ(vtnh_unregister("A"), VTNH_ERR_NOT_REGISTERED);
    EXPECT_EQ(vtnh_missing_count(), 2);
    // A host function satisfies the template as well as the built-in did.
    ASSERT_EQ(vtnh_register("ResetAppSettings", record_handler, nullptr), 0);
    ASSERT_EQ(vtnh_missing_count(), 1);
    EXPECT_STREQ(vtnh_missing(0), "A");
}

TEST_F(Vtnh, RegistryChangesAreRefusedInsideAHandler) {
    ASSERT_EQ(vtnh_register("Other", record_handler, nullptr), 0);
    // Holds a copy of the message, because the attempts follow one another and the last error
    // changes from registering to unregistering.
    struct Attempt {
        int rc;
        std::string message;
    };
    std::vector<Attempt> attempts;
    int count_inside = 0, running_registered = 0;
    // The library call is the argument, so it has finished before the body reads
    // vtnh_last_error().
    auto attempt = [&](int rc) { attempts.push_back({rc, vtnh_last_error()}); };
    int status = run_handler("Running", [&] {
        attempt(vtnh_register("New", record_handler, nullptr));
        attempt(vtnh_register("Other", other_handler, nullptr));
        // Inside a handler, bad arguments get the same message as good ones, so this guard runs
        // before the name and function checks. The unknown and NULL names passed to
        // vtnh_unregister below show the same.
        attempt(vtnh_register(nullptr, nullptr, nullptr));
        attempt(vtnh_unregister("Other"));
        attempt(vtnh_unregister("Running"));
        attempt(vtnh_unregister("NotThere"));
        attempt(vtnh_unregister(nullptr));
        count_inside = vtnh_count();
        running_registered = vtnh_is_registered("Running");
        return 0;
    });
    ASSERT_EQ(status, 0);
    // Three registrations, then four removals. The index test i < 3 below relies on that order.
    ASSERT_EQ(attempts.size(), 7u);
    for (size_t i = 0; i < attempts.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(attempts[i].rc, VTNH_ERR_INVALID_ARG);
        EXPECT_EQ(attempts[i].message,
                  i < 3 ? "vtnh_register inside a handler" : "vtnh_unregister inside a handler");
    }
    // Queries work inside a handler.
    EXPECT_EQ(count_inside, kBuiltinCount + 2);
    EXPECT_EQ(running_registered, 1);
    // Two more than the built-ins: "Other", and "Running", which run_handler registered.
    EXPECT_EQ(vtnh_count(), kBuiltinCount + 2);
    EXPECT_EQ(vtnh_is_registered("New"), 0);
    EXPECT_EQ(vtnh_is_registered("Running"), 1);
    // "Other" still runs its first function, so the refused replacement did not take effect after
    // the handler returned either.
    ASSERT_EQ(run("Other"), 0);
    EXPECT_EQ(last_call.handler, "record");
}
