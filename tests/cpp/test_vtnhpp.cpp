// SPDX-License-Identifier: MIT
// vtnh.hpp: callables as handlers and callbacks, exceptions stopped at the
// boundary, the invocation object, the copying getters and the rest of the
// interface through the header.
#include "vtnh.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support.hpp"

namespace {

// Adds nothing to the shared fixture; it gives the tests of the C++ header a suite name of their
// own and a base for the parameterised suite below.
class Cpp : public Vtnh {};

// Asks the C getter rather than the header's summary(), so the check on the summary does not lean
// on the code under test.
std::string summary_after_run() { return str_or(vtnh_result_json()); }

// ---- handlers ------------------------------------------------------------------

TEST_F(Cpp, AThrowingHandlerFailsItsRunWithTheExceptionsText) {
    // The lambda takes the handler's name and returns the int of std::stoi, so it counts as a
    // handler that gives a status. The throw leaves it before there is a status, and the header
    // has to supply one.
    ASSERT_EQ(
        vtnh::register_handler("Parse",
                               [](std::string_view) {
                                   // The text expected below is the exception's what(). Its
                                   // wording belongs to the standard library: libstdc++ gives the
                                   // bare function name "stoi", so these checks are tied to that
                                   // library.
                                   return std::stoi("eighty");  // throws std::invalid_argument
                               }),
        0);
    vtnh::Invocation run("Parse");
    // A constructor cannot return a status, so the object keeps the one from its begin. It is
    // asserted first because a run that did not begin would make the checks below meaningless.
    ASSERT_EQ(run.begin_status(), 0);
    EXPECT_EQ(run.run(), VTNH_ERR_HANDLER_FAILED);
    EXPECT_EQ(run.message(), std::string("stoi"));
    EXPECT_EQ(vtnh::last_error(), "stoi");
    // The same text is read in three ways: from the invocation object, from the last error and
    // from the result's error in C. A throw must fill all three.
    EXPECT_STREQ(vtnh_result_error(), "stoi");
    // The library is not left inside a handler.
    EXPECT_EQ(vtnh_register(
                  "Other", [](const char *, void *) { return 0; }, nullptr),
              0);
    // Initialisation is refused with VTNH_ERR_INVALID_ARG while a handler runs, so a 0 here shows
    // that the throw did not skip the step that marks the handler as finished.
    EXPECT_EQ(vtnh_init(), 0);
}

// One kind of throw: the name of the test case, a function that throws, and the text the run must
// report for it.
struct ThrowCase {
    const char *label;
    std::function<void()> raise;
    const char *message;
};

// GoogleTest finds this by argument-dependent lookup and prints the label; without it a failing
// case would be shown as the raw bytes of the struct.
void PrintTo(const ThrowCase &c, std::ostream *os) { *os << c.label; }

// Joins the library fixture with the parameter, so every case starts from the same set-up as the
// plain tests.
class Throws : public Cpp, public ::testing::WithParamInterface<ThrowCase> {};

TEST_P(Throws, EndTheRunWithTheirMessage) {
    // Copied out of the parameter so that the lambda can capture it by value and the registered
    // handler owns its own copy.
    auto raise = GetParam().raise;
    ASSERT_EQ(vtnh::register_handler("T",
                                     [raise] {
                                         // Logged before the throw on purpose: the log must still
                                         // hold this one entry after the run has failed.
                                         vtnh::log_add("before", "before");
                                         raise();
                                     }),
              0);
    vtnh::Invocation run("T");
    EXPECT_EQ(run.run(), VTNH_ERR_HANDLER_FAILED);
    EXPECT_EQ(run.message(), std::string(GetParam().message));
    EXPECT_STREQ(vtnh_result_error(), GetParam().message);
    EXPECT_EQ(run.log().size(), 1u);  // what the handler did before stays
    // -3 is the number behind VTNH_ERR_HANDLER_FAILED, so the summary has to agree with the status
    // that run() returned.
    EXPECT_NE(summary_after_run().find("\"code\":-3"), std::string::npos);
}

// The first three types derive from std::exception and report their what(). An int and a
// std::string do not, so both end as "unknown exception", even though the string carries a text.
// The bad_alloc text is asked of the library because its wording differs between implementations.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Throws,
    ::testing::Values(
        ThrowCase{"runtime_error", [] { throw std::runtime_error("no server"); }, "no server"},
        ThrowCase{"logic_error", [] { throw std::out_of_range("index 3"); }, "index 3"},
        ThrowCase{"bad_alloc", [] { throw std::bad_alloc(); }, std::bad_alloc().what()},
        ThrowCase{"int", [] { throw 42; }, "unknown exception"},
        ThrowCase{"string", [] { throw std::string("text"); }, "unknown exception"}),
    [](const auto &info) { return std::string(info.param.label); });

// Three shapes of callable are accepted: one with no argument and no result, one that takes the
// handler's name and returns a status, and a const function object. A callable that returns void
// counts as a success.
TEST_F(Cpp, HandlersAreAnyCallable) {
    int calls = 0;
    ASSERT_EQ(vtnh::register_handler("Void", [&] { calls++; }), 0);
    ASSERT_EQ(vtnh::register_handler("Named",
                                     [&](std::string_view name) {
                                         calls++;
                                         return name == "Named" ? VTNH_OK : VTNH_ERR_BAD_ARGS;
                                     }),
              0);
    // Holds a pointer to the counter, not the counter itself, so that copies of the object made on
    // the way into the registry still count in the test's variable.
    struct Functor {
        int *calls;
        int operator()() const {
            ++*calls;
            return VTNH_ERR_BAD_ARGS;
        }
    };
    ASSERT_EQ(vtnh::register_handler("Functor", Functor{&calls}), 0);
    // The temporary invocation lives to the end of the statement, which is long enough for run()
    // to give its status by value.
    EXPECT_EQ(vtnh::Invocation("Void").run(), 0);
    EXPECT_EQ(vtnh::Invocation("Named").run(), 0);
    EXPECT_EQ(vtnh::Invocation("Functor").run(), VTNH_ERR_BAD_ARGS);
    // One call for each of the three runs: a handler that was skipped or entered twice would show
    // here even if its status were right.
    EXPECT_EQ(calls, 3);
}

// The weak pointer is the probe: the callable owns the token, so the pointer expires exactly when
// the last copy of the callable has been destroyed.
TEST_F(Cpp, ARegisteredCallableLivesUntilReplacedOrUnregistered) {
    auto token = std::make_shared<int>(1);
    std::weak_ptr<int> seen = token;
    ASSERT_EQ(vtnh::register_handler("H", [token] {}), 0);
    // From here on the registered callable is the sole owner of the token, so the check on the
    // next line shows that the header has kept it.
    token.reset();
    EXPECT_FALSE(seen.expired());
    // Registering under a name already taken succeeds and lets the old callable go at once, not at
    // shutdown.
    ASSERT_EQ(vtnh::register_handler("H", [] {}), 0);
    EXPECT_TRUE(seen.expired());

    auto second = std::make_shared<int>(2);
    seen = second;
    ASSERT_EQ(vtnh::register_handler("H", [second] {}), 0);
    second.reset();
    // Refused registrations keep the callable that is registered.
    EXPECT_EQ(vtnh::register_handler("", [] {}), VTNH_ERR_INVALID_ARG);
    // If the refused registration had released the old callable before finding the empty name, the
    // token would be gone here while the library still pointed at it.
    EXPECT_FALSE(seen.expired());
    EXPECT_EQ(vtnh::unregister_handler("H"), 0);
    EXPECT_TRUE(seen.expired());
    // Removing a name twice is reported, not passed over: the first call gives 0 and the second
    // VTNH_ERR_NOT_REGISTERED.
    EXPECT_EQ(vtnh::unregister_handler("H"), VTNH_ERR_NOT_REGISTERED);
}

// ---- callbacks -------------------------------------------------------------------

// A handler that uses every callback except validation: an alert, a
// translated log line, the indicator, a minted ID.
int use_callbacks() {
    // Calls the C functions directly, so the callables are reached through the installed C
    // callbacks. The mint comes last because its result alone decides the status.
    vtnh_indicator(1);
    vtnh_log_add("Key", "Display");
    vtnh_result_set_message("Msg", "Shown");
    vtnh_indicator(0);
    // Minting also stores the identifier in the run's output under "ID", which is where the test
    // reads "id-7"; the handler itself does not set that value.
    const char *id = vtnh_mint_id();
    return id ? VTNH_OK : VTNH_ERR_NO_CALLBACK;
}

TEST_F(Cpp, CallbacksAreCallables) {
    // The callbacks hold references to these two vectors, so they are declared before the
    // callbacks are installed and must outlive every run below.
    std::vector<std::string> alerts;
    std::vector<bool> indicator;
    ASSERT_EQ(vtnh::set_alert([&](std::string_view t) { alerts.emplace_back(t); }), 0);
    ASSERT_EQ(vtnh::set_translate(
                  [](std::string_view key, std::string_view) -> std::optional<std::string> {
                      // Only "Key" has a translation. For "Msg" there is no answer, so the message
                      // keeps its display text "Shown".
                      if (key == "Key") return std::string("translated");
                      return std::nullopt;
                  }),
              0);
    ASSERT_EQ(vtnh::set_indicator([&](bool on) { indicator.push_back(on); }), 0);
    ASSERT_EQ(vtnh::set_uuid([] { return std::optional<std::string>("id-7"); }), 0);
    ASSERT_EQ(vtnh::register_handler("Use",
                                     [] {
                                         vtnh_result_set_ok(1);
                                         return use_callbacks();
                                     }),
              0);
    vtnh::Invocation run("Use");
    ASSERT_EQ(run.run(), 0) << vtnh::last_error();
    // One entry only: setting the message does not write a log line.
    EXPECT_EQ(run.log(), (std::vector<std::pair<std::string, std::string>>{{"Key", "translated"}}));
    EXPECT_EQ(run.message(), std::string("Shown"));
    EXPECT_EQ(indicator, (std::vector<bool>{true, false}));
    EXPECT_EQ(run.out_value("ID"), std::string("id-7"));

    // The built-in alert goes through the callable.
    ASSERT_EQ(vtnh::Invocation("SaveNewServer").run(), VTNH_ERR_HANDLER_FAILED);
    EXPECT_FALSE(alerts.empty());
}

TEST_F(Cpp, ThrowingCallbacksGiveNoAnswer) {
    // Taking any number of arguments lets the same object serve as the alert, which gets a text,
    // and as the indicator, which gets a bool.
    auto boom = [](auto &&...) -> void { throw std::runtime_error("callback"); };
    ASSERT_EQ(vtnh::set_alert(boom), 0);
    // Throws an int, not a std::exception, so a header that caught only standard exceptions would
    // let this one through into C code.
    ASSERT_EQ(vtnh::set_translate([](std::string_view,
                                     std::string_view) -> std::optional<std::string> { throw 1; }),
              0);
    ASSERT_EQ(vtnh::set_indicator(boom), 0);
    ASSERT_EQ(
        vtnh::set_uuid([]() -> std::optional<std::string> { throw std::runtime_error("uuid"); }),
        0);
    // A plain function is passed here, where the other tests pass lambdas or function objects.
    ASSERT_EQ(vtnh::register_handler("Use", use_callbacks), 0);
    vtnh::Invocation run("Use");
    // Translation keeps the display text, the mint fails as a failing uuid
    // callback does; the alert and the indicator change nothing.
    EXPECT_EQ(run.run(), VTNH_ERR_NO_CALLBACK);
    // The text is the same as for a callable that gives no identifier, so a throw and an empty
    // answer cannot be told apart here.
    EXPECT_EQ(vtnh::last_error(), "mint_id: uuid callback failed (1)");
    EXPECT_EQ(run.log(), (std::vector<std::pair<std::string, std::string>>{{"Key", "Display"}}));
    EXPECT_EQ(run.message(), std::string("Shown"));

    // An alert that throws is still recorded.
    vtnh::Invocation save("SaveNewServer");
    EXPECT_EQ(save.run(), VTNH_ERR_HANDLER_FAILED);
    EXPECT_NE(str_or(vtnh_result_json()).find("\"alerts\":[\""), std::string::npos);
}

// A throw must end like an empty answer given without deferring: the run fails with "returned
// nothing", the exception's own text is not reported, and the user still gets one alert.
TEST_F(Cpp, AThrowingValidationCallbackIsNoAnswer) {
    ASSERT_EQ(
        vtnh::set_validation([](std::string_view, std::string_view) -> std::optional<std::string> {
            throw std::runtime_error("network down");
        }),
        0);
    std::vector<std::string> alerts;
    ASSERT_EQ(vtnh::set_alert([&](std::string_view t) { alerts.emplace_back(t); }), 0);
    vtnh::Invocation run("ValidateDebridServiceSettings");
    EXPECT_EQ(run.run(), VTNH_ERR_HANDLER_FAILED);
    EXPECT_EQ(vtnh::last_error(), "DEBRIDSETTINGS: validation service returned nothing");
    EXPECT_EQ(alerts, (std::vector<std::string>{"Failed."}));
}

// Covers both ends of the accepted length. No value, an empty text and 256 characters are refused,
// while 255 characters, the longest accepted, pass in the last lines.
TEST_F(Cpp, UnusableIdentifiersFail) {
    for (std::optional<std::string> id :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>(std::string(256, 'x'))}) {
        // Captured by value, so the installed callable does not depend on the loop variable after
        // this pass.
        ASSERT_EQ(vtnh::set_uuid([id] { return id; }), 0);
        // The handler turns a failed mint into -3, the number of VTNH_ERR_HANDLER_FAILED. The
        // check on the last error then shows that the mint's own text is kept and not replaced by
        // a general one for the handler.
        ASSERT_EQ(vtnh::register_handler("Mint", [] { return vtnh::mint_id() ? 0 : -3; }), 0);
        EXPECT_EQ(vtnh::Invocation("Mint").run(), VTNH_ERR_HANDLER_FAILED);
        EXPECT_EQ(vtnh::last_error(), "mint_id: uuid callback failed (1)");
    }
    ASSERT_EQ(vtnh::set_uuid([] { return std::optional<std::string>(std::string(255, 'x')); }), 0);
    // "Mint" is still the handler registered in the last pass of the loop; replacing the
    // identifier callback does not touch it.
    EXPECT_EQ(vtnh::Invocation("Mint").run(), 0);
}

// The callable is asked once per request, also for an answer larger than
// the first buffer.
TEST_F(Cpp, ValidationAnswersOfAnySizeTakeOneCall) {
    // The JSON around the padding takes 51 bytes, so the answers are 61, 65587 and 300051 bytes
    // long. The last two are over 64 KiB as a whole.
    for (size_t pad : {size_t{10}, size_t{65536}, size_t{300000}}) {
        SCOPED_TRACE(pad);
        int calls = 0;
        std::string answer = "{\"IsOK\":true,\"RuntimeSettings\":{\"Pad\":\"" +
                             std::string(pad, 'p') + "\",\"ID\":\"x\"}}";
        // Installed again in every pass because it refers to the counter and the answer, which are
        // local to the pass.
        ASSERT_EQ(vtnh::set_validation([&](std::string_view service, std::string_view request) {
                      calls++;
                      EXPECT_EQ(service, "mediaserver");
                      // The arguments set on the invocation reach the callable as members of the
                      // request's JSON, here the host set below.
                      EXPECT_NE(request.find("\"Host\":\"h\""), std::string_view::npos);
                      return std::optional<std::string>(answer);
                  }),
                  0);
        vtnh::Invocation run("ValidateMediaServerSettings");
        ASSERT_EQ(run.arg("Host", "h"), 0);
        ASSERT_EQ(run.arg("ID", "host-id"), 0);
        ASSERT_EQ(run.run(), 0) << vtnh::last_error();
        // An answer that does not fit must be kept and handed over later. Calling again for it
        // would send the request to the service a second time.
        EXPECT_EQ(calls, 1);
        // A missing value becomes an empty text of size 0, so it shows as a failed comparison and
        // not as an access to an empty optional.
        EXPECT_EQ(run.out_value("Pad").value_or("").size(), pad);
    }
}

TEST_F(Cpp, AnEmptyCallableRemovesTheCallback) {
    ASSERT_EQ(vtnh::set_uuid([] { return std::optional<std::string>("id"); }), 0);
    // nullptr converts to an empty callable. The header must pass this on as "no callback" and not
    // install a wrapper around nothing.
    ASSERT_EQ(vtnh::set_uuid(nullptr), 0);
    ASSERT_EQ(vtnh::register_handler("Mint", [] { return vtnh::mint_id() ? 0 : -4; }), 0);
    EXPECT_EQ(vtnh::Invocation("Mint").run(), VTNH_ERR_NO_CALLBACK);
    // The wording tells removal from failure: an installed callable that gives no identifier
    // reports "uuid callback failed (1)" instead.
    EXPECT_EQ(vtnh::last_error(), "mint_id: no uuid callback installed (vtnh_set_uuid_cb)");
}

// ---- the invocation object and the getters ------------------------------------------

TEST_F(Cpp, TheInvocationCopiesItsResultsAndAStaleOneAnswersNothing) {
    vtnh::Invocation save("SaveNewServer");
    ASSERT_EQ(save.arg("ID", "1"), 0);
    ASSERT_EQ(save.arg("RuntimeType", "SMB"), 0);
    // An argument without a value is still an argument: it is passed as null, not left out.
    ASSERT_EQ(save.arg("Empty", std::nullopt), 0);
    ASSERT_EQ(save.run(), 0);
    // Item and summary are read while this invocation is current and used after the next one has
    // begun. Had the getters returned the library's own pointers, the checks further down would
    // read text of a run that is over.
    std::optional<std::string> item = save.result_item();
    std::optional<std::string> summary = save.summary();
    ASSERT_TRUE(item && summary);
    EXPECT_TRUE(save.ok());
    EXPECT_TRUE(save.dismiss());
    EXPECT_EQ(save.intent("close"), 0);
    EXPECT_EQ(save.message_key(), std::string("VANTAROX_Code_SaveCompleted"));
    // A null value and a missing one look alike through out_value(); out() tells them apart, since
    // it lists a null value with its key.
    EXPECT_EQ(save.out_value("Empty"), std::nullopt);

    // The page runs NetworkPageReload next, with the result item.
    vtnh::Invocation reload("NetworkPageReload");
    ASSERT_TRUE(reload.current());
    // The library holds one invocation at a time, so beginning the next makes this object stale.
    // Its getters then give nothing, false or an empty list, and its setters and run() give
    // VTNH_ERR_INVALID_ARG instead of touching the new run.
    EXPECT_FALSE(save.current());
    EXPECT_EQ(reload.item(*item), 0);
    EXPECT_EQ(save.message(), std::nullopt);
    EXPECT_FALSE(save.ok());
    EXPECT_EQ(save.arg("k", "v"), VTNH_ERR_INVALID_ARG);
    EXPECT_EQ(save.run(), VTNH_ERR_INVALID_ARG);
    EXPECT_TRUE(save.log().empty());
    EXPECT_NE(item->find("NetworkPageReload"), std::string::npos);
    EXPECT_NE(summary->find("\"handler\":\"SaveNewServer\""), std::string::npos);

    // A refused invocation leaves the open one current.
    vtnh::Invocation refused("");
    EXPECT_EQ(refused.begin_status(), VTNH_ERR_INVALID_ARG);
    // The refused object is not current either, so using it cannot change the run of the one that
    // stays open.
    EXPECT_FALSE(refused.current());
    EXPECT_TRUE(reload.current());
}

TEST_F(Cpp, GettersCopyAndSettersTakeViews) {
    // The view covers three characters of a longer literal, with no terminator after them. Reading
    // on to the terminator would store "u-1xyz".
    ASSERT_EQ(vtnh::set_context("UserID", std::string_view("u-1xyz", 3)), 0);
    EXPECT_EQ(vtnh::context_get("UserID"), std::string("u-1"));
    // Setting a context value to nothing removes it, so the getter goes back to giving no value.
    ASSERT_EQ(vtnh::set_context("UserID", std::nullopt), 0);
    EXPECT_EQ(vtnh::context_get("UserID"), std::nullopt);
    EXPECT_EQ(vtnh::status_name(VTNH_ERR_OOM), "ERR_OOM");

    ASSERT_EQ(vtnh::register_handler("Edit",
                                     [] {
                                         vtnh::item_set("Host", "new");
                                         vtnh::set("Out", std::string_view("value-with-tail", 5));
                                         return vtnh::set_message("K", "D");
                                     }),
              0);
    vtnh::Invocation edit("Edit");
    ASSERT_EQ(edit.item("{\"Host\":\"old\",\"Port\":1}"), 0);
    // Read before the run and compared after it: the handler changes the host in between, so "old"
    // survives only in a copy.
    std::optional<std::string> before = vtnh::item_get("Host");
    ASSERT_EQ(edit.run(), 0);
    EXPECT_EQ(before, std::string("old"));
    EXPECT_EQ(vtnh::item_get("Host"), std::string("new"));
    EXPECT_EQ(vtnh::in_get("Out"), std::string("value"));
    EXPECT_EQ(edit.changed("Out"), 1);
    // A member that is set again moves to the end: the item began as Host, Port and comes back as
    // Port, Host.
    EXPECT_EQ(edit.item_json(), std::string("{\"Port\":1,\"Host\":\"new\"}"));
    EXPECT_EQ(edit.out_json(), std::string("{\"Out\":\"value\"}"));
}

// ---- the rest of the interface ----------------------------------------------------

// "No key" and "no display text" pass NULL, as the C calls take them: the
// other text stands in for the missing one.
TEST_F(Cpp, MissingTextsPassNull) {
    ASSERT_EQ(vtnh::register_handler("Texts",
                                     [] {
                                         EXPECT_EQ(vtnh::log_add(std::nullopt, "Only text"), 0);
                                         EXPECT_EQ(vtnh::log_add("OnlyKey", std::nullopt), 0);
                                         // With both texts missing there is nothing to stand in
                                         // for either. The call is refused and adds nothing, so
                                         // the log below holds two entries, not three.
                                         EXPECT_EQ(vtnh::log_add(std::nullopt, std::nullopt),
                                                   VTNH_ERR_INVALID_ARG);
                                         return vtnh::set_message(std::nullopt, "Shown");
                                     }),
              0);
    vtnh::Invocation run("Texts");
    ASSERT_EQ(run.run(), 0);
    EXPECT_EQ(run.log(), (std::vector<std::pair<std::string, std::string>>{
                             {"Only text", "Only text"}, {"OnlyKey", "OnlyKey"}}));
    // The display text is used as the key too, so a message set without a key still has one.
    EXPECT_EQ(run.message_key(), std::string("Shown"));
    EXPECT_EQ(run.message(), std::string("Shown"));
}

// Every result setter, the services and every getter of the run, through
// the header, against what the C getters and the summary say.
TEST_F(Cpp, AHandlerSetsAndTheHostReadsEveryResult) {
    std::vector<std::string> alerts;
    std::vector<bool> indicator;
    ASSERT_EQ(vtnh::set_alert([&](std::string_view t) { alerts.emplace_back(t); }), 0);
    ASSERT_EQ(vtnh::set_indicator([&](bool on) { indicator.push_back(on); }), 0);
    ASSERT_EQ(vtnh::set_uuid([] { return std::optional<std::string>("minted-1"); }), 0);
    ASSERT_EQ(vtnh::register_handler("All",
                                     [] {
                                         EXPECT_EQ(vtnh::set_ok(true), 0);
                                         EXPECT_EQ(vtnh::set_intent("close", true), 0);
                                         EXPECT_EQ(vtnh::set_intent("reload", true), 0);
                                         // An unknown intent is refused without harm to the two
                                         // set before it or to the rest of the run, which still
                                         // ends with 0.
                                         EXPECT_EQ(vtnh::set_intent("sideways", true),
                                                   VTNH_ERR_INVALID_ARG);
                                         EXPECT_EQ(vtnh::set_new_page(R"({"Page":1})"), 0);
                                         EXPECT_EQ(vtnh::set_result_item(R"({"Item":2})"), 0);
                                         EXPECT_EQ(vtnh::add_setting(R"({"S":3})"), 0);
                                         EXPECT_EQ(vtnh::add_setting(R"({"T":4})"), 0);
                                         EXPECT_EQ(vtnh::indicator(true), 0);
                                         // Stores the type under "RuntimeType" and a freshly
                                         // minted identifier under "ID", so the uuid callable
                                         // installed above is needed for this call to give 0.
                                         EXPECT_EQ(vtnh::commit_connection("SMB", std::nullopt), 0);
                                         EXPECT_EQ(vtnh::set("gone", std::nullopt), 0);
                                         // The status of this last call is also the handler's own,
                                         // so a failing indicator would fail the run.
                                         return vtnh::indicator(false);
                                     }),
              0);
    vtnh::Invocation run("All");
    ASSERT_EQ(run.arg("keep", "1"), 0);
    // Given a value beforehand, so that a connection committed without a URL can be seen to leave
    // it as it was.
    ASSERT_EQ(run.arg("URL", "old"), 0);
    ASSERT_EQ(run.run(), 0) << vtnh::last_error();
    EXPECT_TRUE(run.ok());
    EXPECT_TRUE(run.close());
    EXPECT_TRUE(run.reload());
    EXPECT_FALSE(run.dismiss());
    EXPECT_TRUE(run.has_result());
    EXPECT_EQ(run.error(), std::nullopt);
    EXPECT_EQ(run.new_page(), std::string(R"({"Page":1})"));
    EXPECT_EQ(run.result_item(), std::string(R"({"Item":2})"));
    EXPECT_EQ(run.settings(), (std::vector<std::string>{R"({"S":3})", R"({"T":4})"}));
    EXPECT_EQ(indicator, (std::vector<bool>{true, false}));
    using Out = std::vector<std::pair<std::string, std::optional<std::string>>>;
    // A NULL URL leaves "URL" alone.
    EXPECT_EQ(run.out(), (Out{{"keep", "1"},
                              {"URL", "old"},
                              {"RuntimeType", "SMB"},
                              {"ID", "minted-1"},
                              {"gone", std::nullopt}}));
    EXPECT_TRUE(run.removed().empty());
    EXPECT_TRUE(run.alerts().empty());

    // The reset removes every setting; SaveNewServer without an ID fails
    // with an alert and the run's error.
    vtnh::Invocation reset("ResetAppSettings");
    ASSERT_EQ(reset.arg("a", "1"), 0);
    ASSERT_EQ(reset.arg("b", std::nullopt), 0);
    ASSERT_EQ(reset.run(), 0);
    // The setting with a null value is listed as removed like the other one.
    EXPECT_EQ(reset.removed(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(reset.out().empty());
    EXPECT_TRUE(run.removed().empty());  // a stale object answers nothing
    vtnh::Invocation save("SaveNewServer");
    EXPECT_EQ(save.run(), VTNH_ERR_HANDLER_FAILED);
    // The alerts recorded in the run must be the ones the callable received. The vector has
    // collected since the start of the test, but the earlier runs raised none, so the two lists
    // can be compared whole.
    EXPECT_EQ(save.alerts(), alerts);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(save.error(), std::string(vtnh_result_error()));
    EXPECT_FALSE(save.has_result());
}

// handler_fail stores the text and returns the status that the handler then passes on. Without a
// text the error is built from the handler's name and the name of the status.
TEST_F(Cpp, AHandlerFailsWithItsOwnMessage) {
    ASSERT_EQ(vtnh::register_handler("Fail", [] { return vtnh::handler_fail("no server"); }), 0);
    ASSERT_EQ(vtnh::register_handler("Generic", [] { return vtnh::handler_fail(std::nullopt); }),
              0);
    vtnh::Invocation run("Fail");
    EXPECT_EQ(run.run(), VTNH_ERR_HANDLER_FAILED);
    EXPECT_EQ(run.error(), std::string("no server"));
    vtnh::Invocation generic("Generic");
    EXPECT_EQ(generic.run(), VTNH_ERR_HANDLER_FAILED);
    EXPECT_EQ(generic.error(), std::string("handler \"Generic\": ERR_HANDLER_FAILED"));
    // Outside a handler it is refused.
    EXPECT_EQ(vtnh::handler_fail("late"), VTNH_ERR_INVALID_ARG);
}

TEST_F(Cpp, RegistryWarningsInventoryAndCatalogue) {
    EXPECT_EQ(vtnh::version(), VTNH_VERSION_STRING);
    // Asking for the names does not initialise the library by itself, so the list is empty,
    // without even the built-in ones.
    EXPECT_TRUE(vtnh::handler_names().empty());  // before initialisation
    ASSERT_EQ(vtnh::init(), 0);
    std::vector<std::string> builtins(std::begin(kBuiltinNames), std::end(kBuiltinNames));
    EXPECT_EQ(vtnh::handler_names(), builtins);
    ASSERT_EQ(vtnh::register_handler("NewServer", [] {}), 0);
    EXPECT_TRUE(vtnh::is_registered("NewServer"));
    // Being registered and being built in are separate questions: a handler added by the host is
    // the first but not the second.
    EXPECT_FALSE(vtnh::is_builtin("NewServer"));
    EXPECT_TRUE(vtnh::is_builtin("SaveNewServer"));
    EXPECT_FALSE(vtnh::is_registered("Nobody"));

    // Five handler nodes: "Zeta" twice, "NewServer" once, one null and one object. The last two
    // name no handler and make up the empty count of 2, and the object also gives the single
    // warning.
    const char page[] = R"({"A":{"Type":"NativeHandler","DefaultValue":"Zeta"},)"
                        R"("B":[{"Type":"NativeHandler","DefaultValue":"NewServer"},)"
                        R"({"Type":"NativeHandler","DefaultValue":"Zeta"},)"
                        R"({"Type":"NativeHandler","DefaultValue":null},)"
                        R"({"Type":"NativeHandler","DefaultValue":{}}]})";
    EXPECT_EQ(vtnh::scan_template(page), 5);
    EXPECT_EQ(vtnh::scan_node_count(), 5);
    EXPECT_EQ(vtnh::scan_empty_count(), 2);
    EXPECT_EQ(vtnh::required_refs("Zeta"), 2);
    // "NewServer" comes before "Zeta" although the page names "Zeta" first. Having been registered
    // above, it is required but not missing.
    EXPECT_EQ(vtnh::required(), (std::vector<std::string>{"NewServer", "Zeta"}));
    EXPECT_EQ(vtnh::missing(), (std::vector<std::string>{"Zeta"}));
    EXPECT_EQ(vtnh::warnings(),
              (std::vector<std::string>{"scan: DefaultValue is an object/array (legacy throws)"}));
    EXPECT_EQ(vtnh::warnings_clear(), 0);
    EXPECT_TRUE(vtnh::warnings().empty());
    EXPECT_EQ(vtnh::scan_template("[1,"), VTNH_ERR_INVALID_ARG);
    // The located scan reads the view's bytes only, and reports where the
    // nodes and the warning are.
    vtnh::ScanSites sites;
    // One less than the array size, to leave out the terminating zero byte, which is not part of
    // the JSON.
    std::string_view prefix(page, sizeof page - 1);
    EXPECT_EQ(vtnh::scan_located(std::string(prefix) + "trailing", &sites), VTNH_ERR_INVALID_ARG);
    EXPECT_TRUE(sites.empty());
    EXPECT_EQ(vtnh::scan_located(prefix, &sites), 5);
    // Five nodes and one warning. The warning comes last, at index 5, and points at the object
    // that stands where a name should be.
    ASSERT_EQ(sites.size, 6u);
    EXPECT_EQ(std::string_view(sites[0].text), "Zeta");
    EXPECT_EQ(sites[0].offset, prefix.find("\"Type\""));
    EXPECT_EQ(sites[5].kind, VTNH_SITE_CONTAINER_NAME);
    EXPECT_EQ(sites[5].offset, prefix.rfind("{}"));
    EXPECT_EQ(vtnh::scan_located(std::string_view()), VTNH_ERR_INVALID_ARG);
    EXPECT_STREQ(vtnh_last_error(), "scan: invalid JSON at byte 0: input length is 0");
    EXPECT_EQ(vtnh::scan_located(prefix), 5);
    // Counts add up over scans until a reset: two from the plain scan and two from each of the two
    // located scans that succeeded. The failed scans added nothing.
    EXPECT_EQ(vtnh::required_refs("Zeta"), 6);
    // The structure scan adds its sites after the scan's own.
    const std::string replaced = R"({"a":1,"A":2})";
    EXPECT_EQ(vtnh::scan_structure(replaced, &sites), 0);
    ASSERT_EQ(sites.size, 1u);
    EXPECT_EQ(sites[0].kind, VTNH_SITE_REPLACED);
    // Counting from 0, the second key begins at byte 7 of {"a":1,"A":2}. Names that differ only in
    // case count as the same member here. No handler node is present, so the scan itself returns
    // 0.
    EXPECT_EQ(sites[0].member_offset, 7);
    EXPECT_EQ(vtnh::scan_structure("{", &sites), VTNH_ERR_INVALID_ARG);
    // A failed scan empties the sites, so the one found by the previous call cannot be mistaken
    // for a result of this one.
    EXPECT_TRUE(sites.empty());
    vtnh::scan_reset();
    EXPECT_EQ(vtnh::required(), std::vector<std::string>{});

    std::vector<std::string> known = vtnh::known_names();
    ASSERT_EQ(known.size(), static_cast<size_t>(vtnh_known_count()));
    EXPECT_TRUE(std::is_sorted(known.begin(), known.end()));
    EXPECT_EQ(vtnh::known_kind("SaveNewServer"), std::string("builtin"));
    EXPECT_EQ(vtnh::known_kind("Nobody"), std::nullopt);
}

// vtnh::init() and vtnh::shutdown() release the library's state, and with
// it the callables kept for it; refused inside a handler, they keep them.
TEST_F(Cpp, InitAndShutdownLetTheKeptCallablesGo) {
    for (bool by_shutdown : {false, true}) {
        SCOPED_TRACE(by_shutdown ? "shutdown" : "init");
        auto token = std::make_shared<int>(1);
        // Both pointers watch the same object, so they expire only once the handler's copy and the
        // alert's copy are both gone.
        std::weak_ptr<int> handler = token, alert = token;
        ASSERT_EQ(vtnh::register_handler("H", [token] {}), 0);
        ASSERT_EQ(vtnh::set_alert([token](std::string_view) {}), 0);
        token.reset();
        // shutdown() returns nothing, so its refusal can be seen only in the last error, while
        // init() gives a status.
        ASSERT_EQ(vtnh::register_handler("Inside",
                                         [] {
                                             EXPECT_EQ(vtnh::init(), VTNH_ERR_INVALID_ARG);
                                             vtnh::shutdown();
                                             EXPECT_EQ(vtnh::last_error(),
                                                       "vtnh_shutdown inside a handler");
                                         }),
                  0);
        EXPECT_EQ(vtnh::Invocation("Inside").run(), 0);
        EXPECT_FALSE(handler.expired());
        // Beyond being alive, the kept callable must still be the one registered and able to run
        // after the two refused calls.
        EXPECT_EQ(vtnh::Invocation("H").run(), 0);
        if (by_shutdown) {
            vtnh::shutdown();
            EXPECT_EQ(vtnh_count(), 0);
        } else {
            EXPECT_EQ(vtnh::init(), 0);
            EXPECT_EQ(vtnh_count(), kBuiltinCount);
        }
        // Checked before the next pass registers anything, so that it is the call above and not a
        // replacement that released the callables.
        EXPECT_TRUE(handler.expired());
        EXPECT_TRUE(alert.expired());
    }
}

// ---- threads -------------------------------------------------------------------

// A call from another thread while a handler runs is told apart from an
// invalid argument; with a wait it is served once the handler returns.
TEST_F(Cpp, ACallFromAnotherThreadIsBusyAndMayWait) {
    // One flag tells the main thread that the handler has been entered, the other lets the handler
    // return. Without the first, the call below could come before the library is in use.
    std::atomic<bool> inside{false}, release{false};
    ASSERT_EQ(vtnh::register_handler("Hold",
                                     [&] {
                                         inside = true;
                                         while (!release) std::this_thread::yield();
                                         return 0;
                                     }),
              0);
    vtnh::Invocation hold("Hold");
    std::thread runner([&] { EXPECT_EQ(hold.run(), 0); });
    while (!inside) std::this_thread::yield();

    int rc = vtnh::set_context("UserID", "u");
    EXPECT_EQ(rc, vtnh::busy);
    EXPECT_TRUE(vtnh::is_busy(rc));
    EXPECT_FALSE(vtnh::is_busy(VTNH_ERR_INVALID_ARG));
    // A getter has no status to return, so a busy library shows as a missing value; the last error
    // on the next line tells the reason.
    EXPECT_EQ(vtnh::context_get("UserID"), std::nullopt);
    EXPECT_EQ(vtnh::last_error(), "library in use by another thread");

    // Accepted although the other thread is still inside its handler. The 20 seconds are only an
    // upper limit: the handler is released after about 50 milliseconds, and the call below returns
    // soon after that.
    ASSERT_EQ(vtnh::set_busy_timeout(std::chrono::seconds(20)), 0);
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release = true;
    });
    EXPECT_EQ(vtnh::set_context("UserID", "u"), 0);
    // Both threads use the flags and the invocation of this function by reference, so they are
    // joined before it ends.
    releaser.join();
    runner.join();
    EXPECT_EQ(vtnh::context_get("UserID"), std::string("u"));
    EXPECT_EQ(vtnh::set_busy_timeout(std::chrono::milliseconds(-1)), VTNH_ERR_INVALID_ARG);
    // 1000 hours are 3,600,000,000 milliseconds, more than a signed 32-bit number can hold, and
    // must still be accepted.
    EXPECT_EQ(vtnh::set_busy_timeout(std::chrono::hours(1000)), 0);
    // Puts the library back to refusing at once, so that this wait does not carry over to later
    // calls.
    vtnh::set_busy_timeout(std::chrono::milliseconds(0));
}

// ---- runs that finish later ------------------------------------------------------

TEST_F(Cpp, ADeferredHandlerIsResumedWithACallableFromAnotherThread) {
    std::optional<vtnh::Deferred> later;
    ASSERT_EQ(vtnh::register_handler("Fetch",
                                     [&] {
                                         vtnh::set("Asked", "1");
                                         // Deferring takes two steps: the handler fetches the
                                         // object that can finish the run, then returns
                                         // VTNH_PENDING to leave the run open.
                                         later = vtnh::defer();
                                         return later ? VTNH_PENDING : VTNH_ERR_INVALID_ARG;
                                     }),
              0);
    EXPECT_EQ(vtnh::defer(), std::nullopt);  // outside a handler
    vtnh::Invocation run("Fetch");
    ASSERT_EQ(run.run(), VTNH_PENDING);
    ASSERT_TRUE(later);
    // The library reports the token of the run that waits, and 0 when none does.
    EXPECT_EQ(vtnh_pending(), later->token());
    // Starts with a value that is not success, so a worker that did not store its result would
    // fail the check below.
    int rc = 1;
    std::string body = "payload";
    std::thread worker([&] {
        // The continuation runs on the worker's thread but inside the run: it gets the name of the
        // handler and may set results as the handler could.
        rc = later->resume([&](std::string_view name) {
            EXPECT_EQ(name, "Fetch");
            return vtnh::set("Body", body);
        });
    });
    worker.join();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(run.out_value("Body"), std::string("payload"));
    // What the handler set before it deferred is kept and joined with what the continuation adds.
    EXPECT_EQ(run.changed("Asked"), 1);
    // Used up.
    EXPECT_EQ(later->resume([] {}), VTNH_ERR_INVALID_ARG);
    EXPECT_EQ(later->cancel(), VTNH_ERR_INVALID_ARG);
}

TEST_F(Cpp, AThrowingContinuationFailsTheRunWithItsText) {
    std::optional<vtnh::Deferred> later;
    ASSERT_EQ(vtnh::register_handler("Fetch",
                                     [&] {
                                         later = vtnh::defer();
                                         return VTNH_PENDING;
                                     }),
              0);
    vtnh::Invocation run("Fetch");
    ASSERT_EQ(run.run(), VTNH_PENDING);
    // The written return type makes this a callable that gives a status; a body that only throws
    // would otherwise be taken as returning void.
    EXPECT_EQ(later->resume([]() -> int { throw std::runtime_error("timed out"); }),
              VTNH_ERR_HANDLER_FAILED);
    EXPECT_EQ(run.message(), std::string("timed out"));
    EXPECT_STREQ(vtnh_result_error(), "timed out");

    // The same invocation can be run again after a failure. The handler defers anew and replaces
    // the used-up object, so the cancel below applies to the second run.
    ASSERT_EQ(run.run(), VTNH_PENDING);
    EXPECT_EQ(later->cancel(), 0);
    EXPECT_STREQ(vtnh_result_error(), "handler \"Fetch\": run cancelled");
}

TEST_F(Cpp, AValidationCallableAnswersLater) {
    std::optional<vtnh::Deferred> later;
    std::string request;
    // Deferring is what turns the empty answer into "later"; without it the run would fail because
    // the service returned nothing. The request is copied since it is compared after the callable
    // has returned.
    ASSERT_EQ(vtnh::set_validation([&](std::string_view, std::string_view r) {
                  request = r;
                  later = vtnh::defer();
                  return std::optional<std::string>();
              }),
              0);
    std::vector<std::string> alerts;
    ASSERT_EQ(vtnh::set_alert([&](std::string_view t) { alerts.emplace_back(t); }), 0);
    vtnh::Invocation run("ValidateMediaServerSettings");
    ASSERT_EQ(run.arg("ID", "host-id"), 0);
    ASSERT_EQ(run.run(), VTNH_PENDING);
    ASSERT_TRUE(later);
    EXPECT_NE(request.find("\"ID\":\"host-id\""), std::string::npos);
    // The late answer is handled like an immediate one: its settings go to the output, the success
    // alert is shown and the call returns the status of the finished run.
    EXPECT_EQ(later->answer("{\"IsOK\":true,\"RuntimeSettings\":{\"Port\":\"1\"}}"), 0);
    EXPECT_EQ(run.out_value("Port"), std::string("1"));
    EXPECT_EQ(alerts, (std::vector<std::string>{"Success"}));
}

// vtnh::init() and vtnh::shutdown() cancel a pending run before they take
// the header's lock: the indicator callable that the cancel calls may call
// the header itself.
TEST_F(Cpp, InitAndShutdownCancelAPendingRunWhoseIndicatorCallsTheHeader) {
    for (bool shutdown : {false, true}) {
        std::vector<bool> shown;
        ASSERT_EQ(vtnh::set_indicator([&](bool on) {
                      shown.push_back(on);
                      // The call with false comes from the cancel. Calling the header at that
                      // moment would deadlock or be refused if init() or shutdown() already held
                      // the lock.
                      if (!on) {
                          EXPECT_EQ(vtnh::set_alert([](std::string_view) {}), 0);
                      }
                  }),
                  0);
        ASSERT_EQ(vtnh::register_handler("Fetch",
                                         [] {
                                             // Switched on and left on while the run waits, so the
                                             // cancel has something to switch off.
                                             vtnh_indicator(1);
                                             return vtnh::defer() ? VTNH_PENDING : -3;
                                         }),
                  0);
        ASSERT_EQ(vtnh::Invocation("Fetch").run(), VTNH_PENDING);
        if (shutdown)
            vtnh::shutdown();
        else
            EXPECT_EQ(vtnh::init(), 0);
        // Exactly one call for each state: the cancel switches the indicator off once, and
        // releasing the library's state afterwards does not do it again.
        EXPECT_EQ(shown, (std::vector<bool>{true, false}));
        EXPECT_EQ(vtnh_pending(), 0u);
    }
}

}  // namespace
