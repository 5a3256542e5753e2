// SPDX-License-Identifier: MIT
// The two settings-validation handlers: the request text, the buffer
// protocol with the host's validation callback, the strict reading of the
// answer and what acceptance and refusal leave behind.
#include "recording_host.hpp"
#include "summary_reader.hpp"
#include "support.hpp"

#include <yyjson.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Handler names as passed to vtnh_invoke_begin. They differ from the service names the validation
// callback receives: a run of this handler reaches the callback as "debrid", a run of the media
// one as "mediaserver", and the errors and "RuntimeType" use a third form, such as
// "DEBRIDSETTINGS".
constexpr const char kDebrid[] = "ValidateDebridServiceSettings";
constexpr const char kMedia[] = "ValidateMediaServerSettings";
// The fixed start of each request, 47 bytes long. The settings object follows it directly and one
// closing brace ends the text, so an expected request can be built by joining three strings.
constexpr const char kPrefix[] = "{\"IsOK\":false,\"Message\":null,\"RuntimeSettings\":";
// The cap offered on the first validation call. An asked size must be above it to count as a
// request for a larger buffer.
constexpr int kFirstCap = 65536;
// The largest cap a callback may ask for, 16 MiB. The value itself is still granted, and kMaxCap +
// 1 is the smallest size refused for being too large. Both fit an int, the type in which the
// callback returns the size.
constexpr int kMaxCap = 16777216;

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Strings = std::vector<std::string>;

// One validation call as the host saw it. Service and request are copied into strings, so a case
// can compare them after the handler has returned.
struct Call {
    std::string service, request;
    int cap;
    bool zeroed;        // all cap + 1 bytes of the buffer were zero
    bool indicator_on;  // the busy indicator was on during the call
};

// Host side of the callbacks, installed with a pointer to itself as the user
// pointer. It records every call and answers as a case asks.
struct Host : RecordingHost {
    // Counts the attempts to mint an ID, including those made to fail through uuid_rc, so a case
    // can prove that a host-supplied ID led to no call.
    int uuid_calls = 0;
    int uuid_rc = 0;
    std::string uuid = "uuid-7";

    // Grows by one entry per call of validate, before the result is chosen, so calls that ask for
    // a larger buffer or return a negative value are counted too.
    std::vector<Call> calls;
    // A queued result is returned without touching the buffer. With {70000}, the first call asks
    // for 70000 bytes and the second finds the queue empty and writes the response.
    std::deque<int> returns;  // results given, one per call, before the response
    std::string response = "{\"IsOK\":true}";
    bool truncate = false;  // write the first cap bytes of an over-long response and return 0

    // Plays the host's side of the buffer protocol: a positive result asks for that many bytes, 0
    // means the buffer holds the answer, and a negative result means there is none. The call is
    // recorded first, then a queued result goes before the response.
    static int validate(const char *service, const char *request, char *buf, int cap, void *u) {
        auto *h = static_cast<Host *>(u);
        // Reads cap + 1 bytes, because the buffer has one spare byte behind cap for the
        // terminator. It must run before anything is written, or the host's own text would count
        // as non-zero content.
        bool zeroed = std::all_of(buf, buf + cap + 1, [](char c) { return c == 0; });
        // The recorded indicator sequence must be exactly {1} here: switched on once and not yet
        // off. After the handler has returned it is {1, 0}.
        h->calls.push_back({service, request, cap, zeroed, h->indicator == std::vector<int>{1}});
        if (!h->returns.empty()) {
            int rc = h->returns.front();
            h->returns.pop_front();
            return rc;
        }
        // A response of exactly cap bytes fits and fills the buffer with no terminator of its own.
        // One byte more makes the host return the full length as the size it needs, unless
        // truncate is set.
        size_t n = h->response.size();
        if (n > static_cast<size_t>(cap)) {
            if (!h->truncate) return static_cast<int>(n);
            n = static_cast<size_t>(cap);
        }
        // No terminator is written. A shorter text ends at the zero bytes the library filled in
        // beforehand, and one of cap bytes ends at the spare byte.
        memcpy(buf, h->response.data(), n);
        return 0;
    }

    // Registers this object as the user pointer, so it must stay at the same address while
    // callbacks can run. Assigning a fresh Host to the fixture's member resets the fields but
    // keeps that address. Cases call install again after such a reset.
    void install() {
        install_ui();
        ASSERT_EQ(vtnh_set_uuid_cb(
                      [](char *buf, size_t cap, void *u) {
                          auto *h = static_cast<Host *>(u);
                          h->uuid_calls++;
                          // Copies at most cap bytes and adds no terminator. An empty uuid writes
                          // nothing and still returns uuid_rc, which is how a case imitates a
                          // callback that reports success without delivering an ID.
                          memcpy(buf, h->uuid.data(), std::min(cap, h->uuid.size()));
                          return h->uuid_rc;
                      },
                      this),
                  0);
        ASSERT_EQ(vtnh_set_validation_cb(&Host::validate, this), 0);
    }
};

// Base fixture of the suites here. A case shapes the host's answer through the fields of host,
// calls run or answer, and then checks the status, the last error, the stored settings and what
// the host recorded.
class Validation : public Vtnh {
protected:
    Host host;
    void SetUp() override {
        // The base class is set up first, so the host's callbacks are installed on top of whatever
        // state that leaves.
        Vtnh::SetUp();
        host.install();
    }
    // Runs a validation handler with the given arguments. Whatever the
    // outcome, the busy indicator went on once and off once.
    int run(const char *handler = kDebrid, const std::function<void()> &args = {}) {
        EXPECT_EQ(vtnh_invoke_begin(handler), 0);
        // Arguments go in between begin and invoke, so they belong to the run just begun. Context
        // values such as "UserID" can be set earlier, as the Request cases do before calling run.
        if (args) args();
        int rc = vtnh_invoke();
        // Compares the whole recorded sequence, not just its end. A second run on the same host
        // would still have the first run's entries in front, which is why cases with several runs
        // replace the host in between.
        EXPECT_EQ(host.indicator, (std::vector<int>{1, 0})) << "busy indicator";
        for (const Call &c : host.calls)
            EXPECT_TRUE(c.indicator_on) << "indicator off during the call";
        return rc;
    }
    // Runs the debrid handler with an "ID" argument, so that acceptance needs
    // no minted ID, against the given answer.
    int answer(const std::string &response) {
        // Replaces any response set before, so cases that call answer leave host.response alone.
        // The fields returns and truncate are kept and can be prepared beforehand.
        host.response = response;
        return run(kDebrid, [] { ASSERT_EQ(vtnh_arg_set("ID", "host-id"), 0); });
    }
};

// Collects the log as key and text pairs in index order, so that a case can compare all lines,
// their order and their number at once.
Pairs log_lines() {
    Pairs lines;
    for (int i = 0; i < vtnh_log_count(); i++)
        lines.emplace_back(vtnh_log_key(i), vtnh_log_text(i));
    return lines;
}

// Returns the setting names in the order the library lists them. Cases rely on that order, for
// example ID, UserID, ProfileID, RuntimeType after a plain acceptance.
Strings out_keys() {
    Strings keys;
    for (int i = 0; i < vtnh_out_count(); i++) keys.emplace_back(vtnh_out_key(i));
    return keys;
}

// Tells a setting without a value from one that is absent. vtnh_out_value gives a null pointer for
// a key that is present without a value too, so a null result alone does not prove absence.
bool has_key(const char *key) {
    Strings keys = out_keys();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// An answer of exactly size bytes that accepts and carries one setting "Pad".
constexpr const char kPadHead[] = "{\"IsOK\":true,\"RuntimeSettings\":{\"Pad\":\"";
// Closes the "Pad" string, the settings object and the answer. If the last byte is cut off, the
// text is no longer complete JSON.
constexpr const char kPadTail[] = "\"}}";
// Each sizeof counts the terminating NUL, hence the two subtractions. The head has 39 bytes and
// the tail 3, which makes 42.
constexpr size_t kPadOverhead = sizeof kPadHead - 1 + sizeof kPadTail - 1;

// Fills the gap between head and tail with 'p'. For 65536 bytes that is 65536 - 42 = 65494
// characters. The size must be at least kPadOverhead, since the unsigned subtraction would
// otherwise wrap round to a huge length.
std::string padded_answer(size_t size) {
    return kPadHead + std::string(size - kPadOverhead, 'p') + kPadTail;
}

// Wraps inner in depth copies of open and close: nest("[", "true", "]", 2) gives [[true]]. It uses
// loops and reserves the final size up front, so a depth of 200000 costs neither recursion nor
// repeated reallocation.
std::string nest(const std::string &open, const std::string &inner, const std::string &close,
                 size_t depth) {
    std::string s;
    s.reserve(depth * (open.size() + close.size()) + inner.size());
    for (size_t i = 0; i < depth; i++) s += open;
    s += inner;
    for (size_t i = 0; i < depth; i++) s += close;
    return s;
}

// ---- the request -------------------------------------------------------------

struct RequestCase {
    // Becomes the last part of the GoogleTest name, so it must be unique within the suite and
    // consist of letters, digits and underscores.
    const char *label;
    const char *user_id;     // context "UserID"; nullptr: not set
    const char *profile_id;  // context "ProfileID"; nullptr: not set
    std::function<void()> args;
    // Serves twice: as the middle of the expected request and as the settings left after the
    // refusal. Key order matters, as both comparisons are on the full text.
    const char *settings;  // the expected settings object of the request
};

// GoogleTest finds this overload by the argument's type and uses it to describe the parameter in
// its messages. Without it, a struct like this one would be printed as raw bytes. The other
// PrintTo overloads serve the same end.
void PrintTo(const RequestCase &c, std::ostream *os) { *os << c.label; }

class Request : public Validation, public ::testing::WithParamInterface<RequestCase> {};

// Checks the request byte for byte. The answer is a refusal on purpose: an acceptance would add
// "RuntimeType" and require an ID, and the stored settings could then no longer equal the settings
// that were sent.
TEST_P(Request, IsPrefixSettingsAndBrace) {
    const RequestCase &c = GetParam();
    // A null pointer leaves the context unset, while an empty string sets it to empty. The two
    // differ for "UserID", which becomes null or "", but both give "0" for "ProfileID".
    if (c.user_id) {
        ASSERT_EQ(vtnh_set_context("UserID", c.user_id), 0);
    }
    if (c.profile_id) {
        ASSERT_EQ(vtnh_set_context("ProfileID", c.profile_id), 0);
    }
    host.response = "{\"IsOK\":false}";
    EXPECT_EQ(run(kDebrid, c.args), -3);
    ASSERT_EQ(host.calls.size(), 1u);
    const std::string &req = host.calls[0].request;
    // Pins the prefix length as a number, so that a change to kPrefix is noticed here and not only
    // through the comparisons that use it.
    ASSERT_EQ(sizeof kPrefix - 1, 47u);
    EXPECT_EQ(req.substr(0, 47), kPrefix);
    EXPECT_EQ(req, std::string(kPrefix) + c.settings + "}");
    EXPECT_EQ(host.calls[0].service, "debrid");
    // The stored "UserID" and "ProfileID" stay in the settings after a refusal.
    EXPECT_STREQ(vtnh_out_json(), c.settings);
}

// The two IDs come from the context even when an argument has the same name. A name already
// present keeps its place: UserID, Z, ProfileID stay in that order while the values become
// "ctx-user", "1" and "0". A name not yet present is appended, UserID before ProfileID.
INSTANTIATE_TEST_SUITE_P(
    Cases, Request,
    ::testing::Values(
        RequestCase{
            "arguments_then_ids", "u-1", "p-2",
            [] {
                vtnh_arg_set("ID", "abc");
                vtnh_arg_set("URL", "http://host/x");
            },
            "{\"ID\":\"abc\",\"URL\":\"http://host/x\",\"UserID\":\"u-1\",\"ProfileID\":\"p-2\"}"},
        RequestCase{"no_context", nullptr, nullptr, {}, "{\"UserID\":null,\"ProfileID\":\"0\"}"},
        RequestCase{"empty_context", "", "", {}, "{\"UserID\":\"\",\"ProfileID\":\"0\"}"},
        RequestCase{"ids_replace_arguments_in_place", "ctx-user", nullptr,
                    [] {
                        vtnh_arg_set("UserID", "host-user");
                        vtnh_arg_set("Z", "1");
                        vtnh_arg_set("ProfileID", "host-profile");
                    },
                    "{\"UserID\":\"ctx-user\",\"Z\":\"1\",\"ProfileID\":\"0\"}"},
        RequestCase{"absent_user_clears_argument", nullptr, "7",
                    [] { vtnh_arg_set("UserID", "host-user"); },
                    "{\"UserID\":null,\"ProfileID\":\"7\"}"},
        RequestCase{
            "values_escaped_as_json", "u", "p",
            [] {
                // A null value is sent as JSON null, not as an empty string. The following
                // arguments show that quotes, backslashes and control characters are escaped, that
                // a slash and non-ASCII text go out unchanged, and that an empty name is a usable
                // key.
                vtnh_arg_set("K", nullptr);
                vtnh_arg_set("Q", "a\"b\\c\n\t/");
                vtnh_arg_set("\xc3\xbc", "\xe2\x82\xac");
                vtnh_arg_set("", "");
            },
            "{\"K\":null,\"Q\":\"a\\\"b\\\\c\\n\\t/\",\"\xc3\xbc\":\"\xe2\x82\xac\",\"\":\"\","
            "\"UserID\":\"u\",\"ProfileID\":\"p\"}"}),
    [](const auto &info) { return std::string(info.param.label); });

// Ties a handler to its two other names. The runtime type is both the value stored as
// "RuntimeType" and the prefix of the handler's own error messages.
struct ServiceCase {
    const char *handler, *service, *runtime_type;
};

void PrintTo(const ServiceCase &c, std::ostream *os) { *os << c.handler; }

class Service : public Validation, public ::testing::WithParamInterface<ServiceCase> {};

// Takes one handler through acceptance, refusal, no answer and an unusable answer. The same steps
// for both handlers show that they differ in nothing but the service name and the runtime type.
TEST_P(Service, NameAndRuntimeType) {
    const ServiceCase &c = GetParam();
    host.response = "{\"IsOK\":true}";
    // Passing an ID keeps the uuid callback out of the run, so the result depends on the
    // validation answer alone.
    ASSERT_EQ(run(c.handler, [] { vtnh_arg_set("ID", "i"); }), 0) << vtnh_last_error();
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].service, c.service);
    EXPECT_STREQ(vtnh_out_value("RuntimeType"), c.runtime_type);

    // Clears the recorded calls, alerts and indicator changes, as run expects exactly one on and
    // one off. The callbacks are installed again before the next run.
    host = Host{};
    host.install();
    // An answer without "IsOK" is readable, so it counts as a refusal and not as an unusable
    // response.
    host.response = "{}";
    EXPECT_EQ(run(c.handler), -3);
    EXPECT_EQ(std::string(vtnh_last_error()), std::string(c.runtime_type) + ": validation refused");

    host = Host{};
    host.install();
    host.returns = {-1};
    EXPECT_EQ(run(c.handler), -3);
    EXPECT_EQ(std::string(vtnh_last_error()),
              std::string(c.runtime_type) + ": validation service returned nothing");

    host = Host{};
    host.install();
    // This is valid JSON with the wrong kind of root, so the error names the missing object and
    // not a refusal.
    host.response = "[]";
    EXPECT_EQ(run(c.handler), -3);
    EXPECT_EQ(std::string(vtnh_last_error()),
              std::string(c.runtime_type) + ": validation response is not a JSON object");
}

INSTANTIATE_TEST_SUITE_P(Handlers, Service,
                         ::testing::Values(ServiceCase{kDebrid, "debrid", "DEBRIDSETTINGS"},
                                           ServiceCase{kMedia, "mediaserver",
                                                       "MEDIASERVERSETTINGS"}));

// ---- the outcomes, one row each ----------------------------------------------

struct OutcomeCase {
    const char *label;
    // Runs before the handler is begun, so it can change the host's answers or take away a
    // callback. It may be empty.
    std::function<void(Host &)> setup;
    std::function<void()> args;
    // Tells the stages apart: 0 accepted, -2 the merge failed, -3 the answer was refused, missing
    // or unusable, -4 a callback was missing or the ID could not be minted, -5 a setting could not
    // be stored or the request could not be written.
    int status;
    const char *error;
    Strings alerts;
    // Shows how far a run came: 0 means it stopped before the service was asked, 1 that it ended
    // during or after the first call.
    size_t calls;         // validation callback calls
    bool user_stored;     // "UserID" is in the settings afterwards
    bool profile_stored;  // "ProfileID" is in the settings afterwards
};

void PrintTo(const OutcomeCase &c, std::ostream *os) { *os << c.label; }

class Outcome : public Validation, public ::testing::WithParamInterface<OutcomeCase> {};

// Follows one run to its end and checks what is left behind. The two ID checks show that both are
// stored before the callback runs, and that they stay when a later step fails.
TEST_P(Outcome, StatusErrorAndAlerts) {
    const OutcomeCase &c = GetParam();
    if (c.setup) c.setup(host);
    EXPECT_EQ(run(kDebrid, c.args), c.status);
    EXPECT_STREQ(vtnh_last_error(), c.error);
    EXPECT_EQ(host.alerts, c.alerts);
    if (c.status == VTNH_ERR_HANDLER_FAILED) {
        // Nothing of an unusable or refused answer is stored.
        EXPECT_EQ(vtnh_out_value("RuntimeType"), nullptr);
        EXPECT_EQ(vtnh_out_value("Port"), nullptr);
    }
    EXPECT_EQ(host.calls.size(), c.calls);
    EXPECT_EQ(has_key("UserID"), c.user_stored);
    EXPECT_EQ(has_key("ProfileID"), c.profile_stored);
}

// Arguments that fill the settings to count entries.
std::function<void()> fill(int count, bool with_id = true) {
    return [count, with_id] {
        int i = 0;
        if (with_id) {
            vtnh_arg_set("ID", "host-id");
            i++;
        }
        // The names must differ, since a repeated one would replace a setting and not add one.
        // With an ID the numbering starts at k1, without one at k0, so count is the total in both
        // cases.
        for (; i < count; i++) vtnh_arg_set(("k" + std::to_string(i)).c_str(), "v");
        ASSERT_EQ(vtnh_out_count(), count);
    };
}

// The alert depends on the kind of failure. Missing or unusable answers show "Failed.", a failed
// merge shows its own message, and a refusal shows the service's text. Failures with -4 or -5 and
// bad size requests show nothing, even where the status is -3.
INSTANTIATE_TEST_SUITE_P(
    Rows, Outcome,
    ::testing::Values(
        OutcomeCase{
            "accepted", {}, [] { vtnh_arg_set("ID", "i"); }, 0, "", {"Success"}, 1, true, true},
        OutcomeCase{"user_id_not_stored",
                    {},
                    fill(4096),
                    -5,
                    "more than 4096 settings",
                    {},
                    0,
                    false,
                    false},
        OutcomeCase{"profile_id_not_stored",
                    {},
                    fill(4095),
                    -5,
                    "more than 4096 settings",
                    {},
                    0,
                    true,
                    false},
        OutcomeCase{"runtime_type_not_stored",
                    {},
                    fill(4094),
                    -5,
                    "more than 4096 settings",
                    {},
                    1,
                    true,
                    true},
        // The host's ID is put back with its limit checked: a merged value is not
        // limited, a set one is.
        OutcomeCase{"id_not_stored",
                    {},
                    [] {
                        // One byte more than the limit for a value. vtnh_arg_set_json takes it,
                        // and the run gets as far as the validation call. Storing the host's ID
                        // again after the merge is the step that fails.
                        std::string big = "{\"ID\":\"" + std::string(16777217, 'i') + "\"}";
                        ASSERT_EQ(vtnh_arg_set_json(big.c_str()), 0);
                    },
                    -5,
                    "value longer than 16777216 bytes",
                    {},
                    1,
                    true,
                    true},
        // An answer holding a string the handler would use that is not valid
        // UTF-8 is unusable: nothing of it is stored, logged or shown.
        OutcomeCase{"display_name_not_utf8",
                    [](Host &h) {
                        // The refusal itself would be readable, but its text cannot be shown. The
                        // run therefore ends as unusable, with "Failed." in place of the message
                        // and with no refusal error.
                        h.response =
                            "{\"IsOK\":false,\"Message\":{\"Key\":\"K\",\"DisplayName\":"
                            "\"Refus\xff\xfe\"}}";
                    },
                    {},
                    -3,
                    "DEBRIDSETTINGS: validation response is not valid UTF-8",
                    {"Failed."},
                    1,
                    true,
                    true},
        OutcomeCase{"settings_value_not_utf8",
                    [](Host &h) {
                        // The valid "Port" stands before the broken "Name". Since "Port" must be
                        // absent afterwards, the answer has to be checked as a whole before its
                        // first setting is stored.
                        h.response =
                            "{\"IsOK\":true,\"RuntimeSettings\":{\"Port\":\"1\","
                            "\"Name\":\"caf\xe9\"}}";
                    },
                    [] { vtnh_arg_set("ID", "i"); },
                    -3,
                    "DEBRIDSETTINGS: validation response is not valid UTF-8",
                    {"Failed."},
                    1,
                    true,
                    true},
        OutcomeCase{"settings_key_not_utf8",
                    [](Host &h) {
                        // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is a plain "(" and cannot
                        // continue it. Names in the settings are thus checked as well as values.
                        h.response = "{\"IsOK\":true,\"RuntimeSettings\":{\"\xc3\x28\":\"v\"}}";
                    },
                    [] { vtnh_arg_set("ID", "i"); },
                    -3,
                    "DEBRIDSETTINGS: validation response is not valid UTF-8",
                    {"Failed."},
                    1,
                    true,
                    true},
        OutcomeCase{"settings_not_written",
                    {},
                    [] { vtnh_arg_set("Name", "caf\xe9"); },
                    -5,
                    "DEBRIDSETTINGS: validation request is not valid UTF-8",
                    {},
                    0,
                    true,
                    true},
        OutcomeCase{"no_callback",
                    [](Host &) { vtnh_set_validation_cb(nullptr, nullptr); },
                    {},
                    -4,
                    "no validation callback installed (vtnh_set_validation_cb)",
                    {},
                    0,
                    true,
                    true},
        OutcomeCase{"asks_for_the_current_size",
                    [](Host &h) { h.returns = {kFirstCap}; },
                    {},
                    -3,
                    "validation callback asked for 65536 bytes",
                    {},
                    1,
                    true,
                    true},
        OutcomeCase{"asks_for_too_much",
                    [](Host &h) { h.returns = {kMaxCap + 1}; },
                    {},
                    -3,
                    "validation callback asked for 16777217 bytes",
                    {},
                    1,
                    true,
                    true},
        OutcomeCase{"no_response",
                    [](Host &h) { h.returns = {-1}; },
                    {},
                    -3,
                    "DEBRIDSETTINGS: validation service returned nothing",
                    {"Failed."},
                    1,
                    true,
                    true},
        OutcomeCase{"empty_response",
                    [](Host &h) { h.response = ""; },
                    {},
                    -3,
                    "DEBRIDSETTINGS: validation service returned nothing",
                    {"Failed."},
                    1,
                    true,
                    true},
        OutcomeCase{"not_json",
                    [](Host &h) { h.response = "OK"; },
                    {},
                    -3,
                    "DEBRIDSETTINGS: validation response is not a JSON object",
                    {"Failed."},
                    1,
                    true,
                    true},
        OutcomeCase{"merge_fails",
                    [](Host &h) { h.response = "{\"IsOK\":true,\"RuntimeSettings\":7}"; },
                    [] { vtnh_arg_set("ID", "i"); },
                    -2,
                    "settings: not a JSON object",
                    {"settings: not a JSON object"},
                    1,
                    true,
                    true},
        OutcomeCase{"mint_fails",
                    [](Host &h) { h.uuid_rc = 9; },
                    {},
                    -4,
                    "mint_id: uuid callback failed (9)",
                    {},
                    1,
                    true,
                    true},
        // With the settings full and no "ID", the minted ID cannot be stored.
        OutcomeCase{
            "minted_id_not_stored",
            [](Host &h) { h.response = "{\"IsOK\":true,\"RuntimeSettings\":{\"k0\":\"w\"}}"; },
            fill(4093, false),
            -4,
            "more than 4096 settings",
            {},
            1,
            true,
            true},
        OutcomeCase{"refused",
                    [](Host &h) {
                        h.response =
                            "{\"IsOK\":false,\"Message\":{\"Key\":\"K\",\"DisplayName\":\"T\"}}";
                    },
                    {},
                    -3,
                    "DEBRIDSETTINGS: validation refused",
                    {"T"},
                    1,
                    true,
                    true}),
    [](const auto &info) { return std::string(info.param.label); });

// Places malformed bytes in an argument value, an argument name and a context value in turn. The
// host must not be called or shown an alert in any of them.
TEST_F(Validation, InvalidUtf8StopsBeforeTheCallback) {
    for (auto args : std::vector<std::function<void()>>{
             [] { vtnh_arg_set("Name", "\xff\xfe"); }, [] { vtnh_arg_set("\xc3", "v"); },
             [] { vtnh_set_context("UserID", "\xed\xa0\x80"); }}) {
        // A fresh host drops what the previous pass recorded, so the checks for empty calls and
        // alerts speak for this pass alone.
        host = Host{};
        host.install();
        EXPECT_EQ(run(kDebrid, args), VTNH_ERR_INVALID_ARG);
        EXPECT_STREQ(vtnh_last_error(), "DEBRIDSETTINGS: validation request is not valid UTF-8");
        EXPECT_TRUE(host.calls.empty());
        EXPECT_TRUE(host.alerts.empty());
        // The context belongs to the library and not to host, so replacing the host does not reset
        // it. Clearing it here keeps the malformed "UserID" from outlasting its pass.
        vtnh_set_context("UserID", nullptr);
    }
}

// ---- the buffer protocol -------------------------------------------------------

TEST_F(Validation, FirstCallGetsAZeroFilledBufferOf65536) {
    ASSERT_EQ(answer("{\"IsOK\":true}"), 0) << vtnh_last_error();
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].cap, kFirstCap);
    EXPECT_TRUE(host.calls[0].zeroed);
}

struct GrowCase {
    const char *label;
    std::deque<int> returns;
    // The caps seen by the host, one entry longer than returns: the first is the default, the
    // second the size asked for.
    std::vector<int> caps;
};

void PrintTo(const GrowCase &c, std::ostream *os) { *os << c.label; }

class Grow : public Validation, public ::testing::WithParamInterface<GrowCase> {};

// After a valid request for more room the handler calls once more, with a cap of exactly that
// size, a buffer that is again all zero, and the same service and request. Only the second call
// writes the answer, so reading "A" proves that this buffer is the one parsed.
TEST_P(Grow, EachAskedSizeIsTheNextCap) {
    host.returns = GetParam().returns;
    ASSERT_EQ(answer("{\"IsOK\":true,\"RuntimeSettings\":{\"A\":\"1\"}}"), 0) << vtnh_last_error();
    std::vector<int> caps;
    for (const Call &c : host.calls) {
        caps.push_back(c.cap);
        EXPECT_TRUE(c.zeroed) << "cap " << c.cap;
        EXPECT_EQ(c.service, host.calls[0].service);
        EXPECT_EQ(c.request, host.calls[0].request);
    }
    EXPECT_EQ(caps, GetParam().caps);
    EXPECT_STREQ(vtnh_out_value("A"), "1");
}

// Both ends of the permitted range: 65537 is the smallest size that counts as larger, and 16777216
// is the limit itself.
INSTANTIATE_TEST_SUITE_P(
    Sizes, Grow,
    ::testing::Values(GrowCase{"one_more", {kFirstCap + 1}, {kFirstCap, kFirstCap + 1}},
                      GrowCase{"largest", {kMaxCap}, {kFirstCap, kMaxCap}}),
    [](const auto &info) { return std::string(info.param.label); });

struct AskCase {
    const char *label;
    std::deque<int> returns;
    // The size named in the error, which is the last entry of returns: for {70000, 69999} it is
    // 69999, not the 70000 that was granted before.
    int asked;
};

void PrintTo(const AskCase &c, std::ostream *os) { *os << c.label; }

class BadAsk : public Validation, public ::testing::WithParamInterface<AskCase> {};

// The number of calls must equal the number of queued results, so the bad request ends the run at
// once. The valid response behind the queue is not reached, and no alert is shown.
TEST_P(BadAsk, FailsWithTheAskedSize) {
    host.returns = GetParam().returns;
    EXPECT_EQ(answer("{\"IsOK\":true}"), -3);
    EXPECT_EQ(std::string(vtnh_last_error()),
              "validation callback asked for " + std::to_string(GetParam().asked) + " bytes");
    EXPECT_EQ(host.calls.size(), GetParam().returns.size());
    EXPECT_TRUE(host.alerts.empty());
    EXPECT_EQ(vtnh_out_value("RuntimeType"), nullptr);
}

// On the first call a positive size fails when it is not above 65536 or exceeds 16777216. On the
// second call each positive size listed fails, whether smaller, equal or larger than the cap then
// in force.
INSTANTIATE_TEST_SUITE_P(
    Sizes, BadAsk,
    ::testing::Values(AskCase{"current", {kFirstCap}, kFirstCap}, AskCase{"one", {1}, 1},
                      AskCase{"over_16_mib", {kMaxCap + 1}, kMaxCap + 1},
                      AskCase{"int_max", {INT_MAX}, INT_MAX},
                      AskCase{"same_again", {70000, 70000}, 70000},
                      AskCase{"smaller_again", {70000, 69999}, 69999},
                      AskCase{"over_16_mib_later", {70000, kMaxCap + 1}, kMaxCap + 1},
                      // A larger buffer is asked for once: asking again for
                      // more, even within the limit, ends the run.
                      AskCase{"larger_again", {70000, 80000}, 80000},
                      AskCase{"one_more_again", {kFirstCap + 1, kFirstCap + 2}, kFirstCap + 2},
                      AskCase{"largest_again", {kFirstCap + 1, kMaxCap}, kMaxCap}),
    [](const auto &info) { return std::string(info.param.label); });

// The response is exactly as long as cap, so validate accepts it and overwrites each zero within
// cap. The end is then marked by the spare byte alone, and all 65494 pad characters must arrive.
TEST_F(Validation, AFullBufferWithoutTerminatorIsTheWholeResponse) {
    std::string full = padded_answer(kFirstCap);
    ASSERT_EQ(full.size(), 65536u);
    ASSERT_EQ(answer(full), 0) << vtnh_last_error();
    ASSERT_EQ(host.calls.size(), 1u);
    ASSERT_NE(vtnh_out_value("Pad"), nullptr);
    EXPECT_EQ(strlen(vtnh_out_value("Pad")), 65536u - kPadOverhead);
}

// Here the host itself works out the size. The text of 66536 bytes exceeds the first cap, so
// validate returns 66536, and the second call has room for all of it. "Pad" then holds 66536 - 42
// = 66494 characters.
TEST_F(Validation, ALargerResponseIsReadAfterTheSecondCall) {
    std::string big = padded_answer(kFirstCap + 1000);
    ASSERT_EQ(answer(big), 0) << vtnh_last_error();
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[1].cap, kFirstCap + 1000);
    EXPECT_EQ(str_or(vtnh_out_value("Pad"), "").size(), big.size() - kPadOverhead);
}

// The library ends the response at cap even when the host writes the spare
// byte of the buffer.
TEST_F(Validation, AByteWrittenPastCapIsCutOff) {
    // Takes the place of Host::validate, so host.calls stays empty and the response given to
    // answer below is not used. The text fills all cap bytes and the extra 'x' lands in the spare
    // byte; if that were read as text, the JSON would have trailing content and fail.
    ASSERT_EQ(vtnh_set_validation_cb(
                  [](const char *, const char *, char *buf, int cap, void *) {
                      std::string full = padded_answer(static_cast<size_t>(cap));
                      memcpy(buf, full.data(), full.size());
                      buf[cap] = 'x';
                      return 0;
                  },
                  nullptr),
              0);
    ASSERT_EQ(answer(""), 0) << vtnh_last_error();
    EXPECT_EQ(str_or(vtnh_out_value("Pad"), "").size(), 65536u - kPadOverhead);
}

struct NothingCase {
    const char *label;
    std::deque<int> returns;
    std::string response;
};

void PrintTo(const NothingCase &c, std::ostream *os) { *os << c.label; }

class Nothing : public Validation, public ::testing::WithParamInterface<NothingCase> {};

// A missing answer is reported with a fixed text, which also serves as its own translation key.
// Nothing goes to the log, unlike a refusal that carries a message.
TEST_P(Nothing, AlertsFailed) {
    host.returns = GetParam().returns;
    EXPECT_EQ(answer(GetParam().response), -3);
    EXPECT_STREQ(vtnh_last_error(), "DEBRIDSETTINGS: validation service returned nothing");
    EXPECT_EQ(host.alerts, Strings{"Failed."});
    EXPECT_EQ(host.translations, (Pairs{{"Failed.", "Failed."}}));
    EXPECT_EQ(summary_strings("alerts"), Strings{"Failed."});
    EXPECT_EQ(vtnh_log_count(), 0);
}

// A negative result, on the first or the second call, and an empty text all count as no answer.
// The last row needs the explicit length of 14, one NUL and 13 bytes of JSON, because a plain
// literal would end at the NUL. The response is read up to that NUL and is therefore empty.
INSTANTIATE_TEST_SUITE_P(
    Answers, Nothing,
    ::testing::Values(NothingCase{"minus_one", {-1}, ""}, NothingCase{"int_min", {INT_MIN}, ""},
                      NothingCase{"negative_after_growth", {70000, -5}, ""},
                      NothingCase{"nothing_written", {}, ""},
                      NothingCase{"leading_nul", {}, std::string("\0{\"IsOK\":true}", 14)}),
    [](const auto &info) { return std::string(info.param.label); });

// ---- strict reading -------------------------------------------------------------

class NotAnObject : public Validation, public ::testing::WithParamInterface<const char *> {};

// A text that cannot be read as an object fails with "Failed.", whatever it seems to say. Several
// rows contain "IsOK":true and must still not be accepted.
TEST_P(NotAnObject, AlertsFailed) {
    EXPECT_EQ(answer(GetParam()), -3);
    EXPECT_STREQ(vtnh_last_error(), "DEBRIDSETTINGS: validation response is not a JSON object");
    EXPECT_EQ(host.alerts, Strings{"Failed."});
    EXPECT_EQ(vtnh_out_value("RuntimeType"), nullptr);
}

// The rows cover JSON extensions such as comments, trailing commas, NaN, hex numbers and single
// quotes, then text after the root, a cut-off object and roots of other types. A text of blanks
// belongs here and not with the empty answers, because something was written.
INSTANTIATE_TEST_SUITE_P(Answers, NotAnObject,
                         ::testing::Values("{\"IsOK\":true /* ok */}", "// ok\n{\"IsOK\":true}",
                                           "{\"IsOK\":true,}", "{\"IsOK\":[true,]}",
                                           "{\"IsOK\":NaN}", "{\"IsOK\":Infinity}",
                                           "{\"IsOK\":0x1}", "{'IsOK':true}", "{\"IsOK\":true}{}",
                                           "{\"IsOK\":true", "   ", "[]", "[{\"IsOK\":true}]",
                                           "\"{}\"", "1", "true", "null"));

// A single UTF-8 byte order mark in front and white space behind the object are the tolerated
// extras. Two marks in a row are refused in the Hostile cases.
TEST_F(Validation, ByteOrderMarkAndTrailingWhiteSpaceAreRead) {
    EXPECT_EQ(answer("\xef\xbb\xbf{\"IsOK\":true}\r\n "), 0) << vtnh_last_error();
    EXPECT_EQ(host.alerts, Strings{"Success"});
}

// ---- acceptance ---------------------------------------------------------------

struct TruthyCase {
    const char *is_ok;  // the JSON text of "IsOK"; nullptr: no such member
    bool accepted;
};

void PrintTo(const TruthyCase &c, std::ostream *os) { *os << str_or(c.is_ok, "(absent)"); }

class IsOk : public Validation, public ::testing::WithParamInterface<TruthyCase> {};

// Accepting stores "RuntimeType" and shows "Success". Refusing does neither, and as these answers
// have no "Message", no alert appears at all.
TEST_P(IsOk, AcceptsOnlyTruthyValues) {
    const TruthyCase &c = GetParam();
    // Without a text for the value the answer is an empty object, which tests the absent member
    // and not a null one.
    std::string response = c.is_ok ? std::string("{\"IsOK\":") + c.is_ok + "}" : "{}";
    int rc = answer(response);
    if (c.accepted) {
        EXPECT_EQ(rc, 0) << vtnh_last_error();
        EXPECT_EQ(host.alerts, Strings{"Success"});
        EXPECT_STREQ(vtnh_out_value("RuntimeType"), "DEBRIDSETTINGS");
    } else {
        EXPECT_EQ(rc, -3);
        EXPECT_STREQ(vtnh_last_error(), "DEBRIDSETTINGS: validation refused");
        EXPECT_TRUE(host.alerts.empty());
        EXPECT_EQ(vtnh_out_value("RuntimeType"), nullptr);
    }
}

// The form of the value decides. A string counts when it is exactly "true" in any letter case, so
// "1" and "true " are refused. A number counts when it is a non-zero integer without fraction or
// exponent: -7 and a 30-digit number pass, while 0, -0, 1.0 and 2e3 do not.
INSTANTIATE_TEST_SUITE_P(
    Values, IsOk,
    ::testing::Values(
        TruthyCase{"true", true}, TruthyCase{"\"true\"", true}, TruthyCase{"\"TRUE\"", true},
        TruthyCase{"\"True\"", true}, TruthyCase{"\"tRuE\"", true}, TruthyCase{"1", true},
        TruthyCase{"-7", true}, TruthyCase{"10", true}, TruthyCase{"100", true},
        TruthyCase{"9", true}, TruthyCase{"90", true}, TruthyCase{"-9", true},
        TruthyCase{"123456789012345678901234567890", true}, TruthyCase{"false", false},
        TruthyCase{"\"false\"", false}, TruthyCase{"\"yes\"", false}, TruthyCase{"\"1\"", false},
        TruthyCase{"\"true \"", false}, TruthyCase{"\"\"", false}, TruthyCase{"0", false},
        TruthyCase{"-0", false}, TruthyCase{"1.0", false}, TruthyCase{"0.5", false},
        TruthyCase{"2e3", false}, TruthyCase{"1E2", false}, TruthyCase{"null", false},
        TruthyCase{"{}", false}, TruthyCase{"{\"a\":true}", false}, TruthyCase{"[]", false},
        TruthyCase{"[true]", false}, TruthyCase{nullptr, false}));

// Follows one merge in detail. Existing names keep their place and take the service's value, while
// new ones are appended. Numbers keep their spelling, so 1.50 becomes "1.50", and of the two "D"
// members the later one stays. "RuntimeType" arrives as "OTHER" and is overwritten where it
// stands, so it comes before "Num".
TEST_F(Validation, SuccessStoresRuntimeTypeAfterTheMerge) {
    ASSERT_EQ(vtnh_set_context("UserID", "u"), 0);
    host.response =
        "{\"IsOK\":true,\"RuntimeSettings\":{\"UserID\":\"svc-user\",\"ProfileID\":\"9\","
        "\"RuntimeType\":\"OTHER\",\"Num\":1.50,\"Flag\":false,\"Nul\":null,\"Neg\":-0,"
        "\"D\":\"1\",\"D\":\"2\",\"A\":\"new\"}}";
    int rc = run(kDebrid, [] {
        ASSERT_EQ(vtnh_arg_set("ID", "h"), 0);
        ASSERT_EQ(vtnh_arg_set("A", "old"), 0);
    });
    ASSERT_EQ(rc, 0) << vtnh_last_error();
    EXPECT_STREQ(vtnh_last_error(), "");
    EXPECT_STREQ(
        vtnh_out_json(),
        "{\"ID\":\"h\",\"A\":\"new\",\"UserID\":\"svc-user\",\"ProfileID\":\"9\","
        "\"RuntimeType\":\"DEBRIDSETTINGS\",\"Num\":\"1.50\",\"Flag\":\"false\",\"Nul\":null,"
        "\"Neg\":\"-0\",\"D\":\"2\"}");
    // A merge inside a handler replaces keys without warnings.
    EXPECT_EQ(vtnh_warning_count(), 0);
    EXPECT_EQ(host.alerts, Strings{"Success"});
    EXPECT_EQ(summary_strings("alerts"), Strings{"Success"});
    EXPECT_EQ(host.translations, (Pairs{{"Success", "Success"}}));
    // The host supplied "ID", so nothing is minted. It also counts as unchanged afterwards,
    // whereas "A" went from "old" to "new" and counts as changed.
    EXPECT_EQ(host.uuid_calls, 0);
    EXPECT_EQ(vtnh_log_count(), 0);
    EXPECT_EQ(vtnh_out_changed("ID"), 0);
    EXPECT_EQ(vtnh_out_changed("A"), 1);
}

struct IdCase {
    const char *label;
    std::function<void()> args;
    const char *settings;  // the RuntimeSettings object
    const char *id;        // "ID" afterwards
    int uuid_calls;
};

void PrintTo(const IdCase &c, std::ostream *os) { *os << c.label; }

class Id : public Validation, public ::testing::WithParamInterface<IdCase> {};

// Checks the final "ID" together with the number of mints, so that the right value cannot come
// from the wrong path.
TEST_P(Id, HostIdWinsOrOneIsMinted) {
    const IdCase &c = GetParam();
    host.response = std::string("{\"IsOK\":true,\"RuntimeSettings\":") + c.settings + "}";
    ASSERT_EQ(run(kDebrid, c.args), 0) << vtnh_last_error();
    EXPECT_STREQ(vtnh_out_value("ID"), c.id);
    EXPECT_EQ(host.uuid_calls, c.uuid_calls);
    EXPECT_EQ(host.alerts, Strings{"Success"});
}

// A non-empty ID from the host outlasts the one in the answer. An absent, empty or null one counts
// as none and leads to a mint, even if the service sent an ID. The service's own ID is thus not
// kept in any row.
INSTANTIATE_TEST_SUITE_P(
    Cases, Id,
    ::testing::Values(
        IdCase{"host_id_wins", [] { vtnh_arg_set("ID", "host-id"); }, "{\"ID\":\"svc-id\"}",
               "host-id", 0},
        IdCase{"host_id_wins_any_case", [] { vtnh_arg_set("ID", "host-id"); },
               "{\"id\":\"x\",\"ID\":\"svc-id\"}", "host-id", 0},
        IdCase{"service_id_is_replaced", {}, "{\"ID\":\"svc-id\"}", "uuid-7", 1},
        IdCase{"absent", {}, "{}", "uuid-7", 1},
        IdCase{"empty", [] { vtnh_arg_set("ID", ""); }, "{\"ID\":\"svc-id\"}", "uuid-7", 1},
        IdCase{"without_value", [] { vtnh_arg_set("ID", nullptr); }, "null", "uuid-7", 1}),
    [](const auto &info) { return std::string(info.param.label); });

// The failure comes late, after the merge, so some results are already stored. "Success" must not
// have been shown or even translated by then, because the run can still fail at the mint.
TEST_F(Validation, NoUuidCallbackFailsWithoutSuccess) {
    ASSERT_EQ(vtnh_set_uuid_cb(nullptr, nullptr), 0);
    host.response = "{\"IsOK\":true,\"RuntimeSettings\":{\"ID\":\"svc-id\"}}";
    EXPECT_EQ(run(kDebrid), -4);
    EXPECT_STREQ(vtnh_last_error(), "mint_id: no uuid callback installed (vtnh_set_uuid_cb)");
    EXPECT_TRUE(host.alerts.empty());
    EXPECT_TRUE(host.translations.empty());
    // "RuntimeType" was stored and "ID" was cleared before the mint.
    EXPECT_STREQ(vtnh_out_value("RuntimeType"), "DEBRIDSETTINGS");
    // The name is still listed but has no value, so the service's "svc-id" was cleared and not
    // left behind as if it were the host's.
    EXPECT_TRUE(has_key("ID"));
    EXPECT_EQ(vtnh_out_value("ID"), nullptr);
}

// The callback reports success but writes nothing. An empty ID is treated as a failed call, which
// is why the message carries the result 0.
TEST_F(Validation, EmptyMintedIdFails) {
    host.uuid = "";
    host.response = "{\"IsOK\":true}";
    EXPECT_EQ(run(kDebrid), -4);
    EXPECT_STREQ(vtnh_last_error(), "mint_id: uuid callback failed (0)");
    EXPECT_TRUE(host.alerts.empty());
}

struct MergeCase {
    const char *label;
    const char *settings;  // the RuntimeSettings member's JSON
    const char *error;
};

void PrintTo(const MergeCase &c, std::ostream *os) { *os << c.label; }

class MergeFailure : public Validation, public ::testing::WithParamInterface<MergeCase> {};

// The merge's message is used three times: as the last error, as the alert text and as the
// translation key. The host's ID must be the same as before the merge.
TEST_P(MergeFailure, AlertsTheMergeMessage) {
    const MergeCase &c = GetParam();
    std::string response = std::string("{\"IsOK\":true,\"RuntimeSettings\":") + c.settings + "}";
    EXPECT_EQ(answer(response), -2);
    EXPECT_STREQ(vtnh_last_error(), c.error);
    EXPECT_EQ(host.alerts, Strings{c.error});
    EXPECT_EQ(host.translations, (Pairs{{c.error, c.error}}));
    // Nothing of the validation pass was stored, and no "RuntimeType".
    EXPECT_FALSE(has_key("A"));
    EXPECT_FALSE(has_key("RuntimeType"));
    EXPECT_STREQ(vtnh_out_value("ID"), "host-id");
}

// Four rows give settings that are no object at all. The other three put a valid "A" before the
// bad member, so the check that "A" is absent shows that a failing merge stores nothing. The NUL
// in the key is written as an escape, so it does not end the response early.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeFailure,
    ::testing::Values(MergeCase{"string", "\"A=1\"", "settings: not a JSON object"},
                      MergeCase{"array", "[{\"A\":\"1\"}]", "settings: not a JSON object"},
                      MergeCase{"number", "1", "settings: not a JSON object"},
                      MergeCase{"false", "false", "settings: not a JSON object"},
                      MergeCase{"object_value", "{\"A\":\"1\",\"B\":{}}",
                                "settings: value of \"B\" is an object/array (C# throws)"},
                      MergeCase{"array_value", "{\"A\":\"1\",\"B\":[]}",
                                "settings: value of \"B\" is an object/array (C# throws)"},
                      MergeCase{"nul_in_key", "{\"A\":\"1\",\"x\\u0000y\":\"2\"}",
                                "settings: key contains NUL"}),
    [](const auto &info) { return std::string(info.param.label); });

// The merge's message stays the last error even when showing it makes the
// host's translate callback run into a refusal of its own.
TEST_F(Validation, MergeMessageSurvivesTheAlert) {
    // The alert passes through this callback, which tries to change the alert callback during the
    // run and is refused with -5. Returning null supplies no translation, so the original message
    // is what gets shown.
    ASSERT_EQ(vtnh_set_translate_cb(
                  [](const char *, const char *, void *) -> const char * {
                      EXPECT_EQ(vtnh_set_alert_cb(nullptr, nullptr), -5);
                      return nullptr;
                  },
                  nullptr),
              0);
    EXPECT_EQ(answer("{\"IsOK\":true,\"RuntimeSettings\":[]}"), -2);
    EXPECT_STREQ(vtnh_last_error(), "settings: not a JSON object");
    EXPECT_EQ(host.alerts, Strings{"settings: not a JSON object"});
}

// A null, absent or empty settings object is no error, unlike the number or array in the
// MergeFailure cases. The run succeeds with the ID, the two context IDs and the runtime type, in
// that order.
TEST_F(Validation, NullOrAbsentRuntimeSettingsMergeNothing) {
    for (const char *response : {"{\"IsOK\":true,\"RuntimeSettings\":null}", "{\"IsOK\":true}",
                                 "{\"IsOK\":true,\"RuntimeSettings\":{}}"}) {
        host = Host{};
        host.install();
        ASSERT_EQ(answer(response), 0) << response << ": " << vtnh_last_error();
        EXPECT_EQ(out_keys(), (Strings{"ID", "UserID", "ProfileID", "RuntimeType"})) << response;
        EXPECT_EQ(host.alerts, Strings{"Success"});
    }
}

// The NUL is an escape inside the JSON, so the response is read in full and the NUL appears when
// the string is decoded. A value is cut there, "x" remaining of three characters, and the merge
// goes on, while a NUL in a name makes it fail.
TEST_F(Validation, NulInAMergedValueIsCutWithAWarning) {
    ASSERT_EQ(answer("{\"IsOK\":true,\"RuntimeSettings\":{\"V\":\"x\\u0000y\"}}"), 0)
        << vtnh_last_error();
    EXPECT_STREQ(vtnh_out_value("V"), "x");
    ASSERT_EQ(vtnh_warning_count(), 1);
    EXPECT_STREQ(vtnh_warning(0), "settings: value of \"V\" contains NUL, truncated");
}

// ---- member names -----------------------------------------------------------------

struct NameCase {
    const char *label;
    const char *response;
    int status;
    Pairs out;  // settings expected afterwards (value "" checks presence with any value)
    Pairs log;
    Strings alerts;
};

void PrintTo(const NameCase &c, std::ostream *os) { *os << c.label; }

class MemberNames : public Validation, public ::testing::WithParamInterface<NameCase> {};

// Covers the names of the answer's own members: "IsOK", "Message", "RuntimeSettings", "Key" and
// "DisplayName". The log and the alerts are compared in full, so a member matched by mistake would
// show up there.
TEST_P(MemberNames, MatchInAnyLetterCase) {
    const NameCase &c = GetParam();
    EXPECT_EQ(answer(c.response), c.status) << vtnh_last_error();
    for (const auto &[k, v] : c.out) EXPECT_EQ(str_or(vtnh_out_value(k.c_str())), v) << k;
    EXPECT_EQ(log_lines(), c.log);
    EXPECT_EQ(host.alerts, c.alerts);
}

// When spellings differ only in letter case, the last one counts: false and then true under "isok"
// accepts. The last settings object replaces the earlier one, so "X" is not merged. Within
// "Message" the later "KEY" gives "L". Names with a blank, an underscore, a missing letter or a
// non-ASCII letter do not match.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemberNames,
    ::testing::Values(
        NameCase{"lower_accept",
                 "{\"isok\":true,\"runtimesettings\":{\"X\":\"1\"}}",
                 0,
                 {{"X", "1"}},
                 {},
                 {"Success"}},
        NameCase{"upper_accept",
                 "{\"ISOK\":\"TRUE\",\"RUNTIMESETTINGS\":{\"X\":\"1\"}}",
                 0,
                 {{"X", "1"}},
                 {},
                 {"Success"}},
        NameCase{"lower_refuse",
                 "{\"isok\":false,\"message\":{\"key\":\"K\",\"displayname\":\"T\"}}",
                 -3,
                 {},
                 {{"K", "T"}},
                 {"T"}},
        NameCase{"upper_refuse",
                 "{\"ISOK\":0,\"MESSAGE\":{\"KEY\":\"K\",\"DISPLAYNAME\":\"T\"}}",
                 -3,
                 {},
                 {{"K", "T"}},
                 {"T"}},
        NameCase{
            "last_is_ok_wins_accept", "{\"IsOK\":false,\"isok\":true}", 0, {}, {}, {"Success"}},
        NameCase{"last_is_ok_wins_refuse", "{\"IsOK\":true,\"ISOK\":0}", -3, {}, {}, {}},
        NameCase{
            "last_settings_win",
            "{\"IsOK\":true,\"RuntimeSettings\":{\"X\":\"1\"},\"runtimeSettings\":{\"Y\":\"2\"}}",
            0,
            {{"X", "<NULL>"}, {"Y", "2"}},
            {},
            {"Success"}},
        NameCase{"last_message_wins",
                 "{\"Message\":{\"Key\":\"A\"},\"message\":{\"key\":\"K\",\"DisplayName\":\"T\","
                 "\"KEY\":\"L\"}}",
                 -3,
                 {},
                 {{"L", "T"}},
                 {"T"}},
        NameCase{"near_misses_do_not_match",
                 "{\"IsOK \":true,\"Is_OK\":true,\"IsO\":true,\"I\xc5\x9fOK\":true,"
                 "\"Messages\":{\"Key\":\"K\"}}",
                 -3,
                 {},
                 {},
                 {}}),
    [](const auto &info) { return std::string(info.param.label); });

// ---- refusal ------------------------------------------------------------------------

struct RefusalCase {
    const char *label;
    const char *message;  // the JSON of "Message"; nullptr: no such member
    // The expected log lines as key and text. The key may differ from the one given to the
    // translate callback, as the rows without a usable "Key" show.
    Pairs log;
    Strings alerts;
    Pairs translations;
};

void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.label; }

class Refusal : public Validation, public ::testing::WithParamInterface<RefusalCase> {};

// A refusal leaves the same last error whether or not there is a message. The message appears in
// the log, in the alert and in the result summary, and the host's ID stays as it was.
TEST_P(Refusal, LogsAndShowsTheMessage) {
    const RefusalCase &c = GetParam();
    std::string response = c.message ? std::string("{\"IsOK\":false,\"Message\":") + c.message + "}"
                                     : "{\"IsOK\":false}";
    EXPECT_EQ(answer(response), -3);
    EXPECT_STREQ(vtnh_last_error(), "DEBRIDSETTINGS: validation refused");
    EXPECT_EQ(log_lines(), c.log);
    EXPECT_EQ(host.alerts, c.alerts);
    EXPECT_EQ(summary_strings("alerts"), c.alerts);
    EXPECT_EQ(host.translations, c.translations);
    EXPECT_EQ(vtnh_out_value("RuntimeType"), nullptr);
    EXPECT_STREQ(vtnh_out_value("ID"), "host-id");
}

// A missing text is replaced by the key, and for the log a missing key by the text: "T" alone is
// logged as T/T but translated with an empty key. Each message is translated twice with the same
// pair. Members that are not strings count as missing. An empty object still shows an empty alert,
// but a "Message" that is no object shows none.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    ::testing::Values(
        RefusalCase{"key_and_text",
                    "{\"Key\":\"K\",\"DisplayName\":\"T\"}",
                    {{"K", "T"}},
                    {"T"},
                    {{"K", "T"}, {"K", "T"}}},
        RefusalCase{"key_only", "{\"Key\":\"K\"}", {{"K", "K"}}, {"K"}, {{"K", "K"}, {"K", "K"}}},
        RefusalCase{
            "text_only", "{\"DisplayName\":\"T\"}", {{"T", "T"}}, {"T"}, {{"", "T"}, {"", "T"}}},
        RefusalCase{"neither", "{}", {{"", ""}}, {""}, {{"", ""}, {"", ""}}},
        RefusalCase{"neither_a_string",
                    "{\"Key\":5,\"DisplayName\":true}",
                    {{"", ""}},
                    {""},
                    {{"", ""}, {"", ""}}},
        RefusalCase{"key_not_a_string",
                    "{\"Key\":[\"K\"],\"DisplayName\":\"T\"}",
                    {{"T", "T"}},
                    {"T"},
                    {{"", "T"}, {"", "T"}}},
        RefusalCase{"text_null",
                    "{\"Key\":\"K\",\"DisplayName\":null}",
                    {{"K", "K"}},
                    {"K"},
                    {{"K", "K"}, {"K", "K"}}},
        RefusalCase{"message_a_string", "\"Wrong password\"", {}, {}, {}},
        RefusalCase{"message_null", "null", {}, {}, {}},
        RefusalCase{"message_an_array", "[{\"Key\":\"K\"}]", {}, {}, {}},
        RefusalCase{"no_message", nullptr, {}, {}, {}}),
    [](const auto &info) { return std::string(info.param.label); });

// The host's translation replaces the service's "DisplayName" in the log as well as in the alert,
// while the log key stays the untranslated one. The answer has no "IsOK", which is enough for a
// refusal.
TEST_F(Validation, RefusalMessageIsTranslated) {
    host.translate_to["WM_BadKey"] = "Schl\xc3\xbcssel falsch";
    EXPECT_EQ(answer("{\"Message\":{\"Key\":\"WM_BadKey\",\"DisplayName\":\"Bad key\"}}"), -3);
    EXPECT_EQ(log_lines(), (Pairs{{"WM_BadKey", "Schl\xc3\xbcssel falsch"}}));
    EXPECT_EQ(host.alerts, Strings{"Schl\xc3\xbcssel falsch"});
}

// ---- hostile answers ------------------------------------------------------------------

// Whatever the service answers, the handler returns one of its documented
// statuses with the matching message, and the results stay readable.
struct HostileCase {
    const char *label;
    // A function and not a string, so a text of up to 16 MiB is built when its case runs and not
    // for all rows at registration.
    std::function<std::string()> response;
    int status;
    // Matched at the start of the error only. For accepted answers it is empty and so matches any
    // text; there the status decides.
    const char *error;  // prefix of the last error
    // Makes the host cut the answer at cap and report success. An answer of 65537 bytes then loses
    // its last closing brace and must be reported as no JSON object.
    bool truncate = false;
};

void PrintTo(const HostileCase &c, std::ostream *os) { *os << c.label; }

class Hostile : public Validation, public ::testing::WithParamInterface<HostileCase> {};

// Checks what must hold for any answer: the expected status and message, "Success" exactly on
// acceptance, an unchanged host ID and readable results.
TEST_P(Hostile, EndsWithADocumentedStatus) {
    const HostileCase &c = GetParam();
    host.truncate = c.truncate;
    int rc = answer(c.response());
    EXPECT_EQ(rc, c.status);
    EXPECT_EQ(std::string(vtnh_last_error()).rfind(c.error, 0), 0u) << vtnh_last_error();
    // Accepted exactly when "Success" was shown.
    EXPECT_EQ(std::count(host.alerts.begin(), host.alerts.end(), "Success"), rc == 0 ? 1 : 0);
    EXPECT_STREQ(vtnh_out_value("ID"), "host-id");
    // The summary and the settings, when they can be written, are valid JSON.
    for (const char *text : {vtnh_result_json(), vtnh_out_json()}) {
        // A null result means the text could not be written, which is allowed here. Whatever is
        // returned must parse.
        if (!text) continue;
        // Read without any flags, so yyjson applies strict JSON. If parsing fails, doc is null;
        // yyjson then yields a null root, the object check is false, and freeing null does
        // nothing.
        yyjson_doc *doc = yyjson_read(text, strlen(text), 0);
        EXPECT_TRUE(yyjson_is_obj(yyjson_doc_get_root(doc)));
        yyjson_doc_free(doc);
    }
}

// Nesting levels per generated text. Handling such an answer with one stack frame per level could
// exhaust the stack.
constexpr size_t kDeep = 200000;
constexpr const char kRefused[] = "DEBRIDSETTINGS: validation refused";
constexpr const char kNotObject[] = "DEBRIDSETTINGS: validation response is not a JSON object";
constexpr const char kNotUtf8[] = "DEBRIDSETTINGS: validation response is not valid UTF-8";

// The expected status follows from where the odd part stands. In a member the handler uses it
// leads to a refusal, a merge failure or an unusable answer; in an unrelated member it changes
// nothing. The row with text after a NUL is accepted because reading ends at the NUL, before the
// broken rest.
INSTANTIATE_TEST_SUITE_P(
    Answers, Hostile,
    ::testing::Values(
        // Deep nesting in every member.
        HostileCase{"deep_arrays_as_is_ok",
                    [] { return "{\"IsOK\":" + nest("[", "true", "]", kDeep) + "}"; }, -3,
                    kRefused},
        HostileCase{"deep_objects_as_is_ok",
                    [] { return "{\"IsOK\":" + nest("{\"IsOK\":", "true", "}", kDeep) + "}"; }, -3,
                    kRefused},
        HostileCase{
            "deep_arrays_as_settings",
            [] { return "{\"IsOK\":true,\"RuntimeSettings\":" + nest("[", "", "]", kDeep) + "}"; },
            -2, "settings: not a JSON object"},
        HostileCase{"deep_objects_in_settings",
                    [] {
                        // The merge meets an object as the value of the outermost "A" and fails
                        // there, so the error is the same as for a single nested level.
                        return "{\"IsOK\":true,\"RuntimeSettings\":" +
                               nest("{\"A\":", "1", "}", kDeep) + "}";
                    },
                    -2, "settings: value of \"A\" is an object/array (C# throws)"},
        HostileCase{
            "deep_arrays_as_message",
            [] { return "{\"IsOK\":false,\"Message\":" + nest("[", "{}", "]", kDeep) + "}"; }, -3,
            kRefused},
        HostileCase{"deep_objects_as_message",
                    [] { return "{\"Message\":" + nest("{\"Message\":", "{}", "}", kDeep) + "}"; },
                    -3, kRefused},
        HostileCase{"deep_key_and_text",
                    [] {
                        return "{\"Message\":{\"Key\":" + nest("[", "\"K\"", "]", kDeep) +
                               ",\"DisplayName\":" +
                               nest("{\"DisplayName\":", "\"T\"", "}", kDeep) + "}}";
                    },
                    -3, kRefused},
        HostileCase{
            "deep_unrelated_member",
            [] { return "{\"IsOK\":true,\"Other\":" + nest("[{\"a\":", "0", "}]", kDeep) + "}"; },
            0, ""},
        HostileCase{"deep_root", [] { return nest("[", "", "]", kDeep); }, -3, kNotObject},
        HostileCase{"deep_unterminated", [] { return "{\"IsOK\":" + std::string(kDeep, '['); }, -3,
                    kNotObject},
        // Huge texts.
        HostileCase{"huge_message_key",
                    [] { return "{\"Message\":{\"Key\":\"" + std::string(8 << 20, 'k') + "\"}}"; },
                    -3, kRefused},
        HostileCase{"huge_setting_value",
                    [] {
                        // The JSON around the value takes 40 bytes, so the 64 left free keep the
                        // whole text at 16777192 bytes, just under the largest cap.
                        return "{\"IsOK\":true,\"RuntimeSettings\":{\"V\":\"" +
                               std::string(kMaxCap - 64, 'v') + "\"}}";
                    },
                    0, ""},
        HostileCase{"over_long_setting_key",
                    [] {
                        // One byte over the limit for a name. The row after it uses exactly 65536
                        // bytes and is accepted.
                        return "{\"IsOK\":true,\"RuntimeSettings\":{\"" + std::string(65537, 'k') +
                               "\":\"v\"}}";
                    },
                    -2, "settings: key longer than 65536 bytes"},
        HostileCase{"longest_setting_key",
                    [] {
                        return "{\"IsOK\":true,\"RuntimeSettings\":{\"" + std::string(65536, 'k') +
                               "\":\"v\"}}";
                    },
                    0, ""},
        HostileCase{"too_many_settings",
                    [] {
                        // Writes s0 to s4999, with a comma before each name but the first. With
                        // 5000 distinct names the answer itself is over the limit, so the merge
                        // fails with its own message about keys and not the one for a full
                        // settings store.
                        std::string s = "{\"IsOK\":true,\"RuntimeSettings\":{";
                        for (int i = 0; i < 5000; i++)
                            s += (i ? ",\"s" : "\"s") + std::to_string(i) + "\":1";
                        return s + "}}";
                    },
                    -2, "settings: more than 4096 keys"},
        HostileCase{"many_members",
                    [] {
                        std::string s = "{";
                        // Adds 200000 refusing members before one accepting member in another
                        // letter case. The last must win, so all of them have to be read.
                        for (int i = 0; i < 200000; i++) s += "\"IsOK\":false,";
                        return s + "\"isok\":true}";
                    },
                    0, ""},
        HostileCase{"huge_is_ok_string",
                    [] { return "{\"IsOK\":\"" + std::string(1 << 20, 't') + "\"}"; }, -3,
                    kRefused},
        HostileCase{"huge_is_ok_number",
                    [] { return "{\"IsOK\":1" + std::string(1 << 20, '0') + "}"; }, 0, ""},
        // Invalid UTF-8.
        HostileCase{"invalid_utf8_outside_strings", [] { return std::string("\xff\xfe{}"); }, -3,
                    kNotObject},
        HostileCase{"invalid_utf8_in_member_name",
                    [] { return std::string("{\"IsOK\xff\":true}"); }, -3, kRefused},
        HostileCase{"invalid_utf8_in_message",
                    [] {
                        // 0xC3 lacks its second byte, and ED A0 80 encodes a surrogate, which
                        // UTF-8 does not allow. The refusal would use both strings, so the answer
                        // is unusable.
                        return std::string(
                            "{\"Message\":{\"Key\":\"\xc3\",\"DisplayName\":\"\xed\xa0\x80\"}}");
                    },
                    -3, kNotUtf8},
        HostileCase{
            "invalid_utf8_in_settings",
            [] { return std::string("{\"IsOK\":true,\"RuntimeSettings\":{\"\xfe\":\"\xff\"}}"); },
            -3, kNotUtf8},
        // Invalid UTF-8 where the handler does not use it passes.
        HostileCase{"invalid_utf8_in_unused_message",
                    [] {
                        // An accepted answer has no use for "Message" or "Other", so their
                        // malformed bytes do not matter.
                        return std::string(
                            "{\"IsOK\":true,\"Message\":{\"Key\":\"\xc3\"},\"Other\":\"\xff\"}");
                    },
                    0, ""},
        HostileCase{
            "invalid_utf8_in_unused_settings",
            [] {
                // The reverse case: a refusal does not use the settings, and a numeric "Key" is
                // not a string whose bytes could be malformed.
                return std::string(
                    "{\"IsOK\":false,\"RuntimeSettings\":{\"\xfe\":1},\"Message\":{\"Key\":1}}");
            },
            -3, kRefused},
        HostileCase{"invalid_utf8_in_is_ok", [] { return std::string("{\"IsOK\":\"tru\xe5\"}"); },
                    -3, kRefused},
        HostileCase{"lone_surrogate_escape", [] { return std::string("{\"IsOK\":\"\\ud800\"}"); },
                    -3, kNotObject},
        HostileCase{"bad_escape", [] { return std::string("{\"IsOK\":\"\\x41\"}"); }, -3,
                    kNotObject},
        HostileCase{"raw_control_character", [] { return std::string("{\"IsOK\":\"tr\x01ue\"}"); },
                    -3, kRefused},
        // At the buffer size.
        HostileCase{"exactly_first_cap", [] { return padded_answer(kFirstCap); }, 0, ""},
        HostileCase{"exactly_first_cap_of_brackets", [] { return std::string(kFirstCap, '['); }, -3,
                    kNotObject},
        HostileCase{"one_over_first_cap_cut_by_host", [] { return padded_answer(kFirstCap + 1); },
                    -3, kNotObject, true},
        HostileCase{"exactly_largest_cap", [] { return padded_answer(kMaxCap); }, 0, ""},
        HostileCase{"one_over_largest_cap", [] { return padded_answer(kMaxCap + 1); }, -3,
                    "validation callback asked for 16777217 bytes"},
        HostileCase{"text_after_nul",
                    [] { return std::string("{\"IsOK\":true}\0{\"IsOK\":false,,", 29); }, 0, ""},
        HostileCase{"two_byte_order_marks",
                    [] { return std::string("\xef\xbb\xbf\xef\xbb\xbf{}"); }, -3, kNotObject}),
    [](const auto &info) { return std::string(info.param.label); });

}  // namespace
