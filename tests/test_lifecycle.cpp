// SPDX-License-Identifier: MIT
// Library state and lifecycle: explicit and implicit initialisation, what a
// new initialisation discards, shutdown, and the refusals inside a handler.
#include "recording_host.hpp"
#include "support.hpp"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The root is a single object, so a scan of it finds one node and adds no warning; the tests below
// that count warnings rely on this.
const char kOneNodeTemplate[] = R"({"Type":"NativeHandler","DefaultValue":"Scanned"})";

int ok_handler(const char *, void *) { return 0; }

// The host's callbacks: the user-interface ones recorded by the recording
// host, the uuid and validation calls counted.
RecordingHost ui;
// Counts since the last forget_calls. The object is global because the callbacks are plain
// functions that ignore their user pointer, so its numbers carry over from one test to the next
// until they are reset.
struct Seen {
    int uuids = 0, validations = 0;
} seen;

// Writes one byte and no terminator, so the id reads as "u" only when the rest of the buffer is
// zero or the library ends the text itself. CachedTextsAreReleasedWithTheState depends on that
// exact id.
int on_uuid(char *buf, size_t, void *) {
    seen.uuids++;
    buf[0] = 'u';
    return 0;
}
// Gives the same accepting reply whatever is asked, so the run continues past the validation and
// can reach the uuid and alert steps.
int on_validation(const char *, const char *, char *buf, int, void *) {
    seen.validations++;
    strcpy(buf, R"({"IsOK":true})");
    return 0;
}

// The setters initialise the library themselves, so no vtnh_init is needed first, and one made
// afterwards would drop the callbacks again. A failed ASSERT leaves only this helper, not the test
// that called it.
void install_all_callbacks() {
    ui.answer_every = "translated";
    ui.install_ui();
    ASSERT_EQ(vtnh_set_uuid_cb(on_uuid, nullptr), 0);
    ASSERT_EQ(vtnh_set_validation_cb(on_validation, nullptr), 0);
}

// Clears the records but leaves the callbacks installed, so whatever is counted afterwards comes
// from later calls alone.
void forget_calls() {
    seen = Seen{};
    ui.clear_records();
}

// Runs the debrid validation without an "ID": with every callback installed
// it reaches all five (indicator, validation, uuid, alert, translation).
int run_validation() {
    // A failed begin is reported as -100 in place of its own code; otherwise the caller gets the
    // status of the run itself.
    if (vtnh_invoke_begin("ValidateDebridServiceSettings") != 0) return -100;
    return vtnh_invoke();
}

// Checks the total first and stops there if it is wrong, since the loop compares position by
// position. Names, order and built-in marks must all match kBuiltinNames, so a built-in that a
// host handler has replaced fails here too.
void expect_builtins_only() {
    ASSERT_EQ(vtnh_count(), kBuiltinCount);
    for (int i = 0; i < kBuiltinCount; i++) {
        EXPECT_STREQ(vtnh_name(i), kBuiltinNames[i]) << "index " << i;
        EXPECT_EQ(vtnh_is_builtin(kBuiltinNames[i]), 1) << kBuiltinNames[i];
    }
    // With the count known to be right, this is the first index past the end, which must read as
    // NULL.
    EXPECT_EQ(vtnh_name(kBuiltinCount), nullptr);
}

}  // namespace

// The version the build project states, passed in by the build.
constexpr const char kProjectVersion[] = VTNH_TEST_PROJECT_VERSION;

// Uses no fixture because the version needs no library state. The text, the three numbers and the
// compiled function must agree with the build project, so raising the version in one place alone
// fails here.
TEST(Version, TheHeaderStatesTheProjectVersion) {
    EXPECT_STREQ(VTNH_VERSION_STRING, kProjectVersion);
    // Joins the numbers with dots, so 1, 4 and 0 would give "1.4.0", and compares the result with
    // the version text by content.
    EXPECT_EQ(std::to_string(VTNH_VERSION_MAJOR) + "." + std::to_string(VTNH_VERSION_MINOR) + "." +
                  std::to_string(VTNH_VERSION_PATCH),
              VTNH_VERSION_STRING);
    EXPECT_STREQ(vtnh_version(), VTNH_VERSION_STRING);
    // This interface is the second of major version 1.
    EXPECT_EQ(VTNH_VERSION_MAJOR, 1);
    // Later minor versions pass, while a new major version fails the check above and needs this
    // test changed.
    EXPECT_GE(VTNH_VERSION_MINOR, 1);
}

// Reads the version in four states: before initialisation, after it, inside a running handler and
// after shutdown.
TEST_F(Vtnh, VersionIsConstantInEveryState) {
    EXPECT_STREQ(vtnh_version(), kProjectVersion);
    ASSERT_EQ(vtnh_init(), 0);
    EXPECT_STREQ(vtnh_version(), kProjectVersion);
    std::string inside;
    ASSERT_EQ(run_handler("H",
                          [&] {
                              inside = str_or(vtnh_version());
                              return 0;
                          }),
              0);
    EXPECT_EQ(inside, kProjectVersion);
    vtnh_shutdown();
    EXPECT_STREQ(vtnh_version(), kProjectVersion);
}

// Makes no initialising call, so it relies on the fixture starting each test with an uninitialised
// library. Counts and flags read as 0 and texts as NULL, even for a name that would be a built-in.
TEST_F(Vtnh, UninitialisedStateIsEmpty) {
    EXPECT_EQ(vtnh_count(), 0);
    EXPECT_EQ(vtnh_is_registered("ResetAppSettings"), 0);
    EXPECT_EQ(vtnh_is_builtin("ResetAppSettings"), 0);
    EXPECT_EQ(vtnh_name(0), nullptr);
    EXPECT_EQ(vtnh_context_get("AppVersion"), nullptr);
    EXPECT_EQ(vtnh_result_ok(), 0);
    EXPECT_EQ(vtnh_result_message(), nullptr);
    EXPECT_EQ(vtnh_out_count(), 0);
    EXPECT_EQ(vtnh_result_json(), nullptr);
}

TEST_F(Vtnh, InitLeavesOnlyTheBuiltinsAndNoError) {
    ASSERT_EQ(vtnh_init(), 0);
    expect_builtins_only();
    EXPECT_STREQ(vtnh_last_error(), "");
}

// The initialisation has to come before the new entry is added: in the other order "X" would be
// discarded or would stand ahead of the built-ins.
TEST_F(Vtnh, FirstRegisterInitialisesThenAppendsAfterTheBuiltins) {
    ASSERT_EQ(vtnh_register("X", ok_handler, nullptr), 0);
    ASSERT_EQ(vtnh_count(), kBuiltinCount + 1);
    for (int i = 0; i < kBuiltinCount; i++) EXPECT_STREQ(vtnh_name(i), kBuiltinNames[i]);
    EXPECT_STREQ(vtnh_name(kBuiltinCount), "X");
    EXPECT_EQ(vtnh_is_builtin("X"), 0);
    EXPECT_EQ(vtnh_is_registered("X"), 1);
}

// Each of the eight initialising operations, called first, registers the
// built-ins and clears the last error, then does its own work.
TEST_F(Vtnh, EachOfTheEightOperationsInitialisesImplicitly) {
    // One operation under test: call returns its status, and own_work looks for an effect that the
    // initialisation alone would not leave. It is empty for the callback setters, which are
    // checked by status only.
    struct Case {
        const char *label;
        std::function<int()> call;
        std::function<void()> own_work;  // checks that the operation itself ran
    };
    // The library is shut down before each case, so the "Host" registered by the first one is gone
    // when vtnh_invoke_begin names it. Beginning an invocation must therefore succeed for a name
    // that has no handler.
    const std::vector<Case> cases = {
        {"vtnh_register", [] { return vtnh_register("Host", ok_handler, nullptr); },
         [] { EXPECT_STREQ(vtnh_name(kBuiltinCount), "Host"); }},
        {"vtnh_invoke_begin", [] { return vtnh_invoke_begin("Host"); },
         [] { EXPECT_EQ(vtnh_arg_set("k", "v"), 0); }},
        {"vtnh_set_alert_cb",
         [] { return vtnh_set_alert_cb([](const char *, void *) {}, nullptr); }, [] {}},
        {"vtnh_set_translate_cb",
         [] {
             return vtnh_set_translate_cb(
                 [](const char *, const char *, void *) -> const char * { return nullptr; },
                 nullptr);
         },
         [] {}},
        {"vtnh_set_indicator_cb", [] { return vtnh_set_indicator_cb([](int, void *) {}, nullptr); },
         [] {}},
        {"vtnh_set_uuid_cb", [] { return vtnh_set_uuid_cb(on_uuid, nullptr); }, [] {}},
        {"vtnh_set_validation_cb", [] { return vtnh_set_validation_cb(on_validation, nullptr); },
         [] {}},
        {"vtnh_set_context", [] { return vtnh_set_context("k", "v"); },
         [] { EXPECT_STREQ(vtnh_context_get("k"), "v"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        vtnh_shutdown();
        // Leaves an error text without initialising, so the empty text expected after the call
        // shows that the initialisation cleared it.
        ASSERT_EQ(vtnh_unregister("nope"), VTNH_ERR_NOT_REGISTERED);
        ASSERT_EQ(vtnh_count(), 0);

        EXPECT_EQ(c.call(), 0);
        EXPECT_STREQ(vtnh_last_error(), "");
        EXPECT_EQ(vtnh_required_count(), 0);
        // Compares the leading names and not the total, because the vtnh_register case has one
        // handler more than the built-ins.
        for (int i = 0; i < kBuiltinCount; i++) {
            EXPECT_STREQ(vtnh_name(i), kBuiltinNames[i]);
            EXPECT_EQ(vtnh_is_builtin(kBuiltinNames[i]), 1);
        }
        c.own_work();
    }
}

// The implicit initialisation runs only once: later calls of the same
// operations keep what is already there.
TEST_F(Vtnh, ImplicitInitialisationDoesNotRepeat) {
    // This first call initialises. The three later calls that can also initialise must leave the
    // context key, the handler and the scanned node in place; a second initialisation would lose
    // whatever was set before it.
    ASSERT_EQ(vtnh_set_context("a", "1"), 0);
    ASSERT_EQ(vtnh_register("Host", ok_handler, nullptr), 0);
    ASSERT_EQ(vtnh_scan_template(kOneNodeTemplate), 1);
    ASSERT_EQ(vtnh_set_context("b", "2"), 0);
    ASSERT_EQ(vtnh_invoke_begin("Host"), 0);
    EXPECT_STREQ(vtnh_context_get("a"), "1");
    EXPECT_EQ(vtnh_is_registered("Host"), 1);
    EXPECT_EQ(vtnh_scan_node_count(), 1);
    EXPECT_EQ(vtnh_count(), kBuiltinCount + 1);
}

// Operations outside the eight work on the uninitialised state and leave it
// uninitialised.
TEST_F(Vtnh, OtherOperationsDoNotInitialise) {
    // Here each call makes its own checks; the loop below adds the common one, that the registry
    // is still empty.
    struct Case {
        const char *label;
        std::function<void()> call;
    };
    // The cases run one after another with no shutdown between them, so an operation that
    // initialised by mistake would be caught by the loop right after its own case.
    const std::vector<Case> cases = {
        {"vtnh_unregister",
         [] {
             EXPECT_EQ(vtnh_unregister("X"), VTNH_ERR_NOT_REGISTERED);
             EXPECT_STREQ(vtnh_last_error(), "\"X\" is not registered");
         }},
        {"vtnh_context_get", [] { EXPECT_EQ(vtnh_context_get("AppVersion"), nullptr); }},
        {"registry queries",
         [] {
             EXPECT_EQ(vtnh_is_registered("NewServer"), 0);
             EXPECT_EQ(vtnh_is_builtin("NewServer"), 0);
             EXPECT_EQ(vtnh_name(0), nullptr);
         }},
        {"vtnh_arg_set",
         [] {
             EXPECT_EQ(vtnh_arg_set("k", "v"), VTNH_ERR_INVALID_ARG);
             EXPECT_STREQ(vtnh_last_error(), "vtnh_arg_set before vtnh_invoke_begin");
         }},
        {"vtnh_arg_set_json", [] { EXPECT_EQ(vtnh_arg_set_json("{}"), VTNH_ERR_INVALID_ARG); }},
        {"vtnh_arg_set_item", [] { EXPECT_EQ(vtnh_arg_set_item("{}"), VTNH_ERR_INVALID_ARG); }},
        {"vtnh_invoke",
         [] {
             EXPECT_EQ(vtnh_invoke(), VTNH_ERR_INVALID_ARG);
             EXPECT_STREQ(vtnh_last_error(), "vtnh_invoke before vtnh_invoke_begin");
         }},
        {"vtnh_set",
         [] {
             EXPECT_EQ(vtnh_set("k", "v"), VTNH_ERR_INVALID_ARG);
             EXPECT_STREQ(vtnh_last_error(), "vtnh_set outside a handler");
         }},
        {"result setters", [] { EXPECT_EQ(vtnh_result_set_ok(1), VTNH_ERR_INVALID_ARG); }},
        {"getters",
         [] {
             EXPECT_EQ(vtnh_result_json(), nullptr);
             EXPECT_EQ(vtnh_out_json(), nullptr);
             EXPECT_EQ(vtnh_out_item_json(), nullptr);
             EXPECT_EQ(vtnh_item_get("Key"), nullptr);
             EXPECT_EQ(vtnh_in_get("ID"), nullptr);
         }},
        {"inventory reads and reset",
         [] {
             EXPECT_EQ(vtnh_required_count(), 0);
             EXPECT_EQ(vtnh_missing_count(), 0);
             EXPECT_EQ(vtnh_required_refs("Scanned"), 0);
             // Has no result to compare, so it is covered only by the registry checks in the loop.
             vtnh_scan_reset();
         }},
        {"catalogue and status",
         [] {
             // The catalogue of known names answers without the registry: "NewServer" is of kind
             // "builtin" here although it is not registered. The total is fixed, so a change to
             // the size of the catalogue must be made here as well.
             EXPECT_EQ(vtnh_known_count(), 130);
             EXPECT_STREQ(vtnh_known_kind("NewServer"), "builtin");
             EXPECT_EQ(vtnh_warning_count(), 0);
             EXPECT_STREQ(vtnh_strerror(0), "OK");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        c.call();
        EXPECT_EQ(vtnh_count(), 0);
        EXPECT_EQ(vtnh_is_registered("ResetAppSettings"), 0);
    }
}

// A scan while the library is not initialised (before the first
// initialisation, or after vtnh_shutdown) initialises it first, as the
// setters do: the setter that comes next keeps what was scanned, and the
// scan's own warnings stay. vtnh_init still releases everything.
TEST_F(Vtnh, AScanInitialisesFirstSoTheNextSetterKeepsIt) {
    // Three nodes name three different handlers. "NewServer" is a built-in, which leaves two
    // missing; "Other" sorts before "Scanned" because the list is in byte order.
    const char *two_missing = R"([{"Type":"NativeHandler","DefaultValue":"Scanned"},)"
                              R"({"Type":"NativeHandler","DefaultValue":"Other"},)"
                              R"({"Type":"NativeHandler","DefaultValue":"NewServer"}])";
    // The first pass leaves the library initialised, so the second has to shut it down to get back
    // to the state under test.
    for (bool after_shutdown : {false, true}) {
        SCOPED_TRACE(after_shutdown ? "after vtnh_shutdown" : "before the first initialisation");
        if (after_shutdown) vtnh_shutdown();
        // Puts a text in the last error, so that the empty one after the scan proves an
        // initialisation took place.
        ASSERT_EQ(vtnh_unregister("nope"), VTNH_ERR_NOT_REGISTERED);
        ASSERT_EQ(vtnh_scan_template(two_missing), 3);  // root not an object: one warning
        EXPECT_STREQ(vtnh_last_error(), "");
        EXPECT_EQ(vtnh_count(), kBuiltinCount);
        // The warning is still there, so the initialisation ran before the scan and not after it.
        ASSERT_EQ(vtnh_warning_count(), 1);

        // Both of these setters would initialise an uninitialised library and so discard the scan.
        // The counts below show that they found it already initialised: three nodes, three
        // required names and the one warning remain.
        ASSERT_EQ(vtnh_register("Host", ok_handler, nullptr), 0);
        ASSERT_EQ(vtnh_set_context("k", "v"), 0);
        EXPECT_EQ(vtnh_scan_node_count(), 3);
        EXPECT_EQ(vtnh_required_refs("Scanned"), 1);
        EXPECT_EQ(vtnh_required_count(), 3);
        ASSERT_EQ(vtnh_missing_count(), 2);
        EXPECT_STREQ(vtnh_missing(0), "Other");
        EXPECT_STREQ(vtnh_missing(1), "Scanned");
        EXPECT_EQ(vtnh_warning_count(), 1);
        EXPECT_EQ(vtnh_count(), kBuiltinCount + 1);
    }
    ASSERT_EQ(vtnh_init(), 0);
    EXPECT_EQ(vtnh_scan_node_count(), 0);
    EXPECT_EQ(vtnh_missing_count(), 0);
}

// A scan refused for its text still initialises, and the initialisation
// happens before the text is read: a template that points into the last
// error text reads the message it held.
TEST_F(Vtnh, ARefusedScanInitialisesToo) {
    EXPECT_EQ(vtnh_scan_template(nullptr), VTNH_ERR_INVALID_ARG);
    EXPECT_STREQ(vtnh_last_error(), "scan: NULL template");
    EXPECT_EQ(vtnh_count(), kBuiltinCount);
    // The refused scan above has initialised the library, so it must be shut down before the
    // second attempt.
    vtnh_shutdown();
    ASSERT_EQ(vtnh_unregister("{}"), VTNH_ERR_NOT_REGISTERED);  // "\"{}\" is not registered"
    // Skipping the opening quote leaves {}" is not registered as the template. The empty object
    // fills bytes 0 and 1, so the parser stops at the quote in byte 2. Had the initialisation
    // emptied the text first, the error would be a different one.
    EXPECT_EQ(vtnh_scan_template(vtnh_last_error() + 1), VTNH_ERR_INVALID_ARG);
    EXPECT_STREQ(vtnh_last_error(),
                 "scan: invalid JSON at byte 2: unexpected content after document");
    EXPECT_EQ(vtnh_count(), kBuiltinCount);
}

// Each kind of state is filled before the second vtnh_init, so that every empty answer afterwards
// means something was discarded.
TEST_F(Vtnh, SecondInitDiscardsEverythingTheHostSetUp) {
    int user = 0;
    ASSERT_EQ(vtnh_register("Host", ok_handler, &user), 0);
    // One built-in is removed here and another replaced on the next line; expect_builtins_only
    // then requires both back, in their places and marked as built-in.
    ASSERT_EQ(vtnh_unregister("NewServer"), 0);
    ASSERT_EQ(vtnh_register("ResetAppSettings", ok_handler, nullptr), 0);
    ASSERT_EQ(vtnh_set_context("AppVersion", "1.2"), 0);
    ASSERT_EQ(vtnh_scan_template(kOneNodeTemplate), 1);
    ASSERT_EQ(vtnh_invoke_begin("Host"), 0);
    ASSERT_EQ(vtnh_arg_set("k", "1"), 0);
    ASSERT_EQ(vtnh_arg_set("k", "2"), 0);  // duplicate: one warning
    ASSERT_EQ(vtnh_arg_set_item(R"({"Key":"x"})"), 0);
    ASSERT_EQ(vtnh_warning_count(), 1);
    // Sets an error text for the new initialisation to clear.
    ASSERT_EQ(vtnh_unregister("nope"), VTNH_ERR_NOT_REGISTERED);

    ASSERT_EQ(vtnh_init(), 0);
    expect_builtins_only();
    EXPECT_EQ(vtnh_is_registered("Host"), 0);
    EXPECT_EQ(vtnh_context_get("AppVersion"), nullptr);
    EXPECT_EQ(vtnh_scan_node_count(), 0);
    EXPECT_EQ(vtnh_required_count(), 0);
    EXPECT_EQ(vtnh_warning_count(), 0);
    EXPECT_STREQ(vtnh_last_error(), "");
    EXPECT_EQ(vtnh_out_count(), 0);
    EXPECT_EQ(vtnh_in_get("k"), nullptr);
    EXPECT_EQ(vtnh_out_item_json(), nullptr);
    // The open invocation is gone as well, so arguments are refused again. This comes after the
    // check for an empty last error because it writes a new one.
    EXPECT_EQ(vtnh_arg_set("k", "3"), VTNH_ERR_INVALID_ARG);
    EXPECT_STREQ(vtnh_last_error(), "vtnh_arg_set before vtnh_invoke_begin");
}

TEST_F(Vtnh, SecondInitRemovesTheCallbacks) {
    install_all_callbacks();
    forget_calls();
    // A control run with the callbacks in place: it shows that the same steps do reach them, so
    // the zeros at the end are not empty proof.
    ASSERT_EQ(run_validation(), 0);
    EXPECT_EQ(seen.validations, 1);
    EXPECT_EQ(seen.uuids, 1);
    EXPECT_EQ(ui.alerts.size(), 1u);
    EXPECT_GE(ui.translations.size(), 1u);
    EXPECT_EQ(ui.indicator.size(), 2u);

    ASSERT_EQ(vtnh_init(), 0);
    forget_calls();
    EXPECT_EQ(run_validation(), VTNH_ERR_NO_CALLBACK);
    EXPECT_STREQ(vtnh_last_error(), "no validation callback installed (vtnh_set_validation_cb)");
    // Validation cannot go on without its callback, but these services can: the indicator call has
    // no effect, the log keeps the display text it was given, and minting an id returns NULL.
    ASSERT_EQ(run_handler("H",
                          [] {
                              vtnh_indicator(1);
                              vtnh_log_add("Key", "Display");
                              EXPECT_EQ(vtnh_mint_id(), nullptr);
                              return 0;
                          }),
              0);
    EXPECT_STREQ(vtnh_log_text(0), "Display");
    ASSERT_EQ(vtnh_invoke_begin("EnterEditMode"), 0);  // raises an alert without "ID"
    // The handler's own failure is still reported although there is no callback to receive its
    // alert.
    EXPECT_EQ(vtnh_invoke(), VTNH_ERR_HANDLER_FAILED);
    EXPECT_EQ(ui.alerts.size(), 0u);
    EXPECT_EQ(ui.translations.size(), 0u);
    EXPECT_EQ(ui.indicator.size(), 0u);
    EXPECT_EQ(seen.uuids, 0);
    EXPECT_EQ(seen.validations, 0);
}

// Fills the state and completes a run before shutting down, so the getters have something to lose.
// The second half checks that an implicit initialisation afterwards brings back neither the old
// context key nor the callbacks.
TEST_F(Vtnh, ShutdownReleasesEverythingAndLeavesTheLibraryUninitialised) {
    install_all_callbacks();
    ASSERT_EQ(vtnh_set_context("old", "x"), 0);
    ASSERT_EQ(vtnh_register("Host", ok_handler, nullptr), 0);
    ASSERT_EQ(vtnh_scan_template(kOneNodeTemplate), 1);
    ASSERT_EQ(vtnh_invoke_begin("Host"), 0);
    ASSERT_EQ(vtnh_arg_set("k", "1"), 0);
    ASSERT_EQ(vtnh_arg_set("k", "1"), 0);
    ASSERT_EQ(vtnh_invoke(), 0);

    vtnh_shutdown();
    EXPECT_EQ(vtnh_count(), 0);
    EXPECT_EQ(vtnh_context_get("old"), nullptr);
    EXPECT_EQ(vtnh_scan_node_count(), 0);
    EXPECT_EQ(vtnh_warning_count(), 0);
    EXPECT_EQ(vtnh_out_count(), 0);
    EXPECT_EQ(vtnh_result_json(), nullptr);

    // The next initialising call starts from nothing.
    ASSERT_EQ(vtnh_set_context("k", "v"), 0);
    expect_builtins_only();
    EXPECT_STREQ(vtnh_context_get("k"), "v");
    EXPECT_EQ(vtnh_context_get("old"), nullptr);
    // The records may still hold earlier calls, so they are cleared to make the empty indicator
    // list below speak for this run alone.
    forget_calls();
    EXPECT_EQ(run_validation(), VTNH_ERR_NO_CALLBACK);
    EXPECT_EQ(ui.indicator.size(), 0u);
}

// The second shutdown acts on a library that is already uninitialised and must leave the text
// alone too; only vtnh_init empties it.
TEST_F(Vtnh, ShutdownKeepsTheLastErrorAndInitClearsIt) {
    ASSERT_EQ(vtnh_register("", ok_handler, nullptr), VTNH_ERR_INVALID_ARG);
    vtnh_shutdown();
    EXPECT_STREQ(vtnh_last_error(), "register: empty, NULL or over-long name");
    vtnh_shutdown();
    EXPECT_STREQ(vtnh_last_error(), "register: empty, NULL or over-long name");
    ASSERT_EQ(vtnh_init(), 0);
    EXPECT_STREQ(vtnh_last_error(), "");
}

// Texts held in the getter caches belong to the state: a new initialisation
// and a shutdown release them (the leak checker of the sanitizer build sees
// any that stay behind), and a repeated call replaces the previous text.
TEST_F(Vtnh, CachedTextsAreReleasedWithTheState) {
    ASSERT_EQ(vtnh_set_uuid_cb(on_uuid, nullptr), 0);
    // The first round ends with vtnh_init and the second with vtnh_shutdown, so both ways of
    // releasing the state meet filled caches.
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        std::string minted;
        ASSERT_EQ(run_handler(
                      "H",
                      [&] {
                          minted = str_or(vtnh_mint_id());
                          // The status of the set becomes the handler's, so a refused change would
                          // fail the run.
                          return vtnh_item_set("Key", "k2");
                      },
                      [] {
                          vtnh_arg_set("a", "1");
                          vtnh_arg_set_item(R"({"Key":"k1"})");
                      }),
                  0);
        EXPECT_EQ(minted, "u");
        // Minting an id also stores it as the "ID" setting, after the argument "a" that was
        // already there. The repeated read makes the cache replace its own text.
        EXPECT_STREQ(vtnh_out_json(), R"({"a":"1","ID":"u"})");
        EXPECT_STREQ(vtnh_out_json(), R"({"a":"1","ID":"u"})");
        EXPECT_STREQ(vtnh_out_item_json(), R"({"Key":"k2"})");
        EXPECT_STREQ(vtnh_item_get("Key"), "k2");
        EXPECT_STREQ(vtnh_item_get("Key"), "k2");
        EXPECT_NE(vtnh_result_json(), nullptr);
        EXPECT_NE(vtnh_result_json(), nullptr);
        if (round == 0) {
            ASSERT_EQ(vtnh_init(), 0);
            EXPECT_EQ(vtnh_out_json(), nullptr);
            EXPECT_EQ(vtnh_result_json(), nullptr);
            // The initialisation has removed the uuid callback, and without it the second round
            // would mint no id.
            ASSERT_EQ(vtnh_set_uuid_cb(on_uuid, nullptr), 0);
        }
    }
    vtnh_shutdown();
    EXPECT_EQ(vtnh_out_item_json(), nullptr);
}

// The handler stores what it sees in local variables and the checks follow after the run. An
// initialisation that went through would show as a lost "ID", a smaller count or no warning.
TEST_F(Vtnh, InitInsideAHandlerIsRefusedAndChangesNothing) {
    ASSERT_EQ(vtnh_set_context("AppVersion", "1.2"), 0);
    ASSERT_EQ(vtnh_register("Host", ok_handler, nullptr), 0);
    int rc = 0;
    std::string message, id_after;
    int count_after = 0, warnings_after = 0;
    int status = run_handler(
        "H",
        [&] {
            rc = vtnh_init();
            // Copied at once, because later calls may overwrite the last error text.
            message = vtnh_last_error();
            id_after = str_or(vtnh_in_get("ID"));
            count_after = vtnh_count();
            warnings_after = vtnh_warning_count();
            return vtnh_set("Done", "yes");
        },
        [] {
            vtnh_arg_set("ID", "41");
            vtnh_arg_set("ID", "42");  // one warning
        });
    EXPECT_EQ(rc, VTNH_ERR_INVALID_ARG);
    EXPECT_EQ(message, "vtnh_init inside a handler");
    EXPECT_EQ(id_after, "42");
    // The two beyond the built-ins are "Host" and the "H" that run_handler registers.
    EXPECT_EQ(count_after, kBuiltinCount + 2);
    EXPECT_EQ(warnings_after, 1);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(vtnh_count(), kBuiltinCount + 2);
    EXPECT_EQ(vtnh_is_registered("Host"), 1);
    EXPECT_STREQ(vtnh_context_get("AppVersion"), "1.2");
    EXPECT_STREQ(vtnh_out_value("Done"), "yes");
    EXPECT_STREQ(vtnh_out_value("ID"), "42");
    EXPECT_EQ(vtnh_warning_count(), 1);
}

// The refusal is seen through the last error and through the state that survives, as no status is
// read from vtnh_shutdown.
TEST_F(Vtnh, ShutdownInsideAHandlerOnlyWritesItsMessage) {
    ASSERT_EQ(vtnh_set_context("AppVersion", "1.2"), 0);
    std::string message;
    int count_after = 0;
    int status = run_handler(
        "H",
        [&] {
            vtnh_shutdown();
            message = vtnh_last_error();
            count_after = vtnh_count();
            // The invocation is still open: services keep working.
            return vtnh_set("Done", str_or(vtnh_in_get("ID")).c_str());
        },
        [] { vtnh_arg_set("ID", "42"); });
    EXPECT_EQ(message, "vtnh_shutdown inside a handler");
    EXPECT_EQ(count_after, kBuiltinCount + 1);
    ASSERT_EQ(status, 0);
    // The run that succeeded afterwards does not clear the message.
    EXPECT_STREQ(vtnh_last_error(), "vtnh_shutdown inside a handler");
    EXPECT_EQ(vtnh_count(), kBuiltinCount + 1);
    EXPECT_STREQ(vtnh_context_get("AppVersion"), "1.2");
    EXPECT_STREQ(vtnh_out_value("Done"), "42");
    // "Done" was not among the arguments, so the change report counts it as changed.
    EXPECT_EQ(vtnh_out_changed("Done"), 1);
}
