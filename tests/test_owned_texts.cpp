// SPDX-License-Identifier: MIT
// Texts the library owns, passed straight back in: every operation that
// takes a text reads and copies it before it frees or replaces anything the
// library owns. Each case runs an operation twice on the same state, once
// with a pointer into the library's storage and once with a copy of that
// text, and the two must end alike; under ASan a read of freed storage ends
// the test at once.
#include "support.hpp"

#include <cctype>
#include <cstring>
#include <sstream>
#include <string>

namespace {

// The text every kind of storage holds (a JSON object, a usable name and key).
const char kText[] = R"({"Type":"NativeHandler","DefaultValue":"Named"})";
const char kTextInJson[] = R"("{\"Type\":\"NativeHandler\",\"DefaultValue\":\"Named\"}")";

// ---- where a text can come from ----------------------------------------------

struct Source {
    const char *name;
    const char *(*get)();
};

const Source kSources[] = {
    {"out value", [] { return vtnh_out_value("RuntimeType"); }},
    {"in_get", [] { return vtnh_in_get("RuntimeType"); }},
    {"warning", [] { return vtnh_warning(0); }},
    {"log key", [] { return vtnh_log_key(0); }},
    {"log text", [] { return vtnh_log_text(0); }},
    {"message", [] { return vtnh_result_message(); }},
    {"message key", [] { return vtnh_result_message_key(); }},
    {"required name", [] { return vtnh_required(0); }},
    {"missing name", [] { return vtnh_missing(0); }},
    {"last error", [] { return vtnh_last_error(); }},
    {"last error suffix", [] { return vtnh_last_error() + 1; }},
    {"context value", [] { return vtnh_context_get("c"); }},
    {"handler name", [] { return vtnh_name(9); }},
    {"item text", [] { return vtnh_item_get("f"); }},
    {"out JSON", [] { return vtnh_out_json(); }},
};

// What uninitialised state holds: the last error (a scan initialises the
// library, so no scans, names or warnings), read from its start or its middle.
const Source kUninitialisedSources[] = {
    {"last error", [] { return vtnh_last_error(); }},
    {"last error suffix", [] { return vtnh_last_error() + 1; }},
};

// ---- the operations that take a text -------------------------------------------

struct Op {
    const char *name;
    bool in_handler;
    std::string (*run)(const char *text);
};

std::string rc(int status) { return "status " + std::to_string(status); }
std::string text(const char *s) { return "text " + str_or(s); }
int h_other(const char *, void *) { return 0; }

const Op kHostOps[] = {
    {"vtnh_register", false, [](const char *t) { return rc(vtnh_register(t, h_other, nullptr)); }},
    {"vtnh_unregister", false, [](const char *t) { return rc(vtnh_unregister(t)); }},
    {"vtnh_is_registered", false, [](const char *t) { return rc(vtnh_is_registered(t)); }},
    {"vtnh_is_builtin", false, [](const char *t) { return rc(vtnh_is_builtin(t)); }},
    {"vtnh_set_context key", false, [](const char *t) { return rc(vtnh_set_context(t, "v")); }},
    {"vtnh_set_context value", false, [](const char *t) { return rc(vtnh_set_context("c", t)); }},
    {"vtnh_set_context remove", false,
     [](const char *t) { return rc(vtnh_set_context(t, nullptr)); }},
    {"vtnh_context_get", false, [](const char *t) { return text(vtnh_context_get(t)); }},
    {"vtnh_invoke_begin", false, [](const char *t) { return rc(vtnh_invoke_begin(t)); }},
    {"vtnh_arg_set key", false, [](const char *t) { return rc(vtnh_arg_set(t, "v")); }},
    {"vtnh_arg_set value", false, [](const char *t) { return rc(vtnh_arg_set("RuntimeType", t)); }},
    {"vtnh_arg_set_json", false, [](const char *t) { return rc(vtnh_arg_set_json(t)); }},
    {"vtnh_arg_set_item", false, [](const char *t) { return rc(vtnh_arg_set_item(t)); }},
    {"vtnh_item_get", false, [](const char *t) { return text(vtnh_item_get(t)); }},
    {"vtnh_in_get", false, [](const char *t) { return text(vtnh_in_get(t)); }},
    {"vtnh_out_value", false, [](const char *t) { return text(vtnh_out_value(t)); }},
    {"vtnh_out_changed", false, [](const char *t) { return rc(vtnh_out_changed(t)); }},
    {"vtnh_result_intent", false, [](const char *t) { return rc(vtnh_result_intent(t)); }},
    {"vtnh_scan_template", false, [](const char *t) { return rc(vtnh_scan_template(t)); }},
    {"vtnh_required_refs", false, [](const char *t) { return rc(vtnh_required_refs(t)); }},
    {"vtnh_known_kind", false, [](const char *t) { return text(vtnh_known_kind(t)); }},
};

const Op kHandlerOps[] = {
    {"vtnh_set key", true, [](const char *t) { return rc(vtnh_set(t, "v")); }},
    {"vtnh_set value", true, [](const char *t) { return rc(vtnh_set("RuntimeType", t)); }},
    {"vtnh_item_set name", true, [](const char *t) { return rc(vtnh_item_set(t, "v")); }},
    {"vtnh_item_set value", true, [](const char *t) { return rc(vtnh_item_set("f", t)); }},
    {"vtnh_log_add key", true, [](const char *t) { return rc(vtnh_log_add(t, "display")); }},
    {"vtnh_log_add display", true, [](const char *t) { return rc(vtnh_log_add("key", t)); }},
    {"vtnh_log_add display alone", true,
     [](const char *t) { return rc(vtnh_log_add(nullptr, t)); }},
    {"vtnh_result_set_message key", true,
     [](const char *t) { return rc(vtnh_result_set_message(t, "display")); }},
    {"vtnh_result_set_message key alone", true,
     [](const char *t) { return rc(vtnh_result_set_message(t, nullptr)); }},
    {"vtnh_result_set_message display", true,
     [](const char *t) { return rc(vtnh_result_set_message(nullptr, t)); }},
    {"vtnh_result_set_intent", true,
     [](const char *t) { return rc(vtnh_result_set_intent(t, 1)); }},
    {"vtnh_result_set_new_page", true,
     [](const char *t) { return rc(vtnh_result_set_new_page(t)); }},
    {"vtnh_result_set_item", true, [](const char *t) { return rc(vtnh_result_set_item(t)); }},
    {"vtnh_result_add_setting", true, [](const char *t) { return rc(vtnh_result_add_setting(t)); }},
    {"vtnh_commit_connection type", true,
     [](const char *t) { return rc(vtnh_commit_connection(t, "url")); }},
    {"vtnh_commit_connection url", true,
     [](const char *t) { return rc(vtnh_commit_connection("RT", t)); }},
    {"vtnh_item_get in a handler", true, [](const char *t) { return text(vtnh_item_get(t)); }},
    {"vtnh_in_get in a handler", true, [](const char *t) { return text(vtnh_in_get(t)); }},
    {"vtnh_context_get in a handler", true,
     [](const char *t) { return text(vtnh_context_get(t)); }},
    {"vtnh_handler_fail", true,
     [](const char *t) { return rc(vtnh_handler_fail(t)) + " " + str_or(vtnh_last_error()); }},
};

// The one operation that fails the run it is called in.
bool fails_the_run(const Op &op) { return strcmp(op.name, "vtnh_handler_fail") == 0; }

// ---- the state every run starts from -------------------------------------------

const Source *g_source;
const Op *g_op;
bool g_use_copy;
bool g_mutate;  // the translate callback replaces storage while the operation runs
std::string g_outcome;

// Runs the operation on the source's text, or on a copy of it.
void run_op() {
    const char *p = g_source->get();
    std::string copy = str_or(p);
    g_mutate = true;
    g_outcome = g_op->run(g_use_copy && p ? copy.c_str() : p);
    g_mutate = false;
}

// A translate callback that replaces what the handler's texts may point
// into: a setting, the message, the item text, the out JSON.
const char *mutating_translate(const char *, const char *, void *) {
    if (!g_mutate) return nullptr;
    g_mutate = false;
    vtnh_set("RuntimeType", "changed");
    vtnh_result_set_message("other", "other");
    vtnh_item_get("g");
    vtnh_out_json();
    g_mutate = true;
    return nullptr;
}

int uuid(char *buf, size_t, void *) {
    strcpy(buf, "uuid-1");
    return 0;
}

int g_runs;
int h_main(const char *, void *) {
    // Every run fills the log and the message; the last error names the text.
    vtnh_log_add(nullptr, kText);
    vtnh_result_set_message(nullptr, kText);
    vtnh_result_set_intent(kText, 1);
    if (++g_runs == 2 && g_op->in_handler) run_op();
    return 0;
}

// An initialised library after one run of "H", its frame open: each kind of
// storage holds kText or a message naming it.
void build_world() {
    vtnh_shutdown();
    g_runs = 0;
    ASSERT_EQ(vtnh_init(), 0);
    ASSERT_EQ(vtnh_set_translate_cb(mutating_translate, nullptr), 0);
    ASSERT_EQ(vtnh_set_uuid_cb(uuid, nullptr), 0);
    ASSERT_EQ(vtnh_register("H", h_main, nullptr), 0);
    ASSERT_EQ(vtnh_set_context("c", kText), 0);
    std::string node =
        std::string(R"({"Type":"NativeHandler","DefaultValue":)") + kTextInJson + "}";
    ASSERT_EQ(vtnh_scan_template(node.c_str()), 1);
    ASSERT_EQ(vtnh_invoke_begin("H"), 0);
    ASSERT_EQ(vtnh_arg_set("RuntimeType", kText), 0);
    ASSERT_EQ(vtnh_arg_set("RuntimeType", kText), 0);  // a warning
    ASSERT_EQ(vtnh_arg_set_item((std::string(R"({"f":)") + kTextInJson + R"(,"g":"G"})").c_str()),
              0);
    ASSERT_EQ(vtnh_invoke(), 0);
    EXPECT_EQ(vtnh_result_intent(kText), VTNH_ERR_INVALID_ARG);
}

// The library before its first initialisation, holding a last error.
void build_uninitialised() {
    vtnh_shutdown();
    EXPECT_EQ(vtnh_unregister(kText), VTNH_ERR_NOT_REGISTERED);
    ASSERT_EQ(vtnh_count(), 0);
}

// Everything a host can read of the state.
std::string state() {
    std::ostringstream d;
    d << "outcome: " << g_outcome << "\nlast error: " << vtnh_last_error() << "\nwarnings:";
    for (int i = 0; i < vtnh_warning_count(); i++) d << " [" << vtnh_warning(i) << "]";
    d << "\nregistry:";
    for (int i = 0; i < vtnh_count(); i++)
        d << " " << vtnh_name(i) << vtnh_is_builtin(vtnh_name(i));
    d << "\ncontext: " << str_or(vtnh_context_get("c")) << " " << str_or(vtnh_context_get(kText));
    d << "\nout:";
    for (int i = 0; i < vtnh_out_count(); i++)
        d << " " << vtnh_out_key(i) << "=" << str_or(vtnh_out_value(vtnh_out_key(i)));
    d << "\nitem: " << str_or(vtnh_out_item_json());
    d << "\nsummary: " << str_or(vtnh_result_json());
    d << "\nrequired:";
    for (int i = 0; i < vtnh_required_count(); i++) d << " " << vtnh_required(i);
    d << "\nmissing:";
    for (int i = 0; i < vtnh_missing_count(); i++) d << " " << vtnh_missing(i);
    d << "\nscan: " << vtnh_scan_node_count() << " " << vtnh_scan_empty_count();
    return d.str();
}

// The state after the operation ran on the source's text (use_copy false)
// or on a copy of it.
std::string ends(void (*build)(), bool use_copy) {
    g_use_copy = use_copy;
    g_outcome.clear();
    build();
    int run = 0;
    if (g_op->in_handler) {
        run = vtnh_invoke();
        EXPECT_EQ(run, fails_the_run(*g_op) ? VTNH_ERR_HANDLER_FAILED : 0);
    } else {
        run_op();
    }
    return state() + "\nrun: " + std::to_string(run) + " " + str_or(vtnh_result_error());
}

void PrintTo(const Op &op, std::ostream *os) { *os << op.name; }

class OwnedText : public Vtnh, public ::testing::WithParamInterface<Op> {};
class OwnedTextUninitialised : public OwnedText {};

TEST_P(OwnedText, ActsAsACopyOfTheText) {
    g_op = &GetParam();
    for (const Source &s : kSources) {
        SCOPED_TRACE(s.name);
        g_source = &s;
        std::string want = ends(build_world, true);
        EXPECT_EQ(ends(build_world, false), want);
    }
}

// Before the first initialisation, the implicit one must not take the
// argument's text away either.
TEST_P(OwnedTextUninitialised, ActsAsACopyOfTheText) {
    g_op = &GetParam();
    for (const Source &s : kUninitialisedSources) {
        SCOPED_TRACE(s.name);
        g_source = &s;
        std::string want = ends(build_uninitialised, true);
        EXPECT_EQ(ends(build_uninitialised, false), want);
    }
}

std::string op_name(const ::testing::TestParamInfo<Op> &info) {
    std::string n;
    for (const char *c = info.param.name; *c; c++)
        n += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Host, OwnedText, ::testing::ValuesIn(kHostOps), op_name);
INSTANTIATE_TEST_SUITE_P(Handler, OwnedText, ::testing::ValuesIn(kHandlerOps), op_name);
INSTANTIATE_TEST_SUITE_P(Host, OwnedTextUninitialised, ::testing::ValuesIn(kHostOps), op_name);

// The examples hosts write, with what they must give.
TEST_F(Vtnh, HostsPassGettersStraightBackIn) {
    // A frame named after a setting of the frame it replaces.
    ASSERT_EQ(vtnh_invoke_begin("First"), 0);
    ASSERT_EQ(vtnh_arg_set("Next", "Second"), 0);
    ASSERT_EQ(vtnh_invoke_begin(vtnh_out_value("Next")), 0);
    ASSERT_EQ(vtnh_invoke(), VTNH_ERR_NOT_REGISTERED);
    EXPECT_STREQ(vtnh_last_error(), "no handler registered as \"Second\"");

    // A required name registered after the scan that initialised the
    // library: a new handler, not a replaced built-in, and the scan stays.
    vtnh_shutdown();
    ASSERT_EQ(vtnh_scan_template(R"({"Type":"NativeHandler","DefaultValue":"Needed"})"), 1);
    ASSERT_EQ(vtnh_register(vtnh_required(0), h_other, nullptr), 0);
    EXPECT_EQ(vtnh_count(), 10);
    EXPECT_STREQ(vtnh_name(9), "Needed");
    EXPECT_EQ(vtnh_required_count(), 1);
    EXPECT_EQ(vtnh_missing_count(), 0);
    vtnh_scan_reset();

    // A missing name registered, and a message naming the last error.
    ASSERT_EQ(vtnh_scan_template(R"({"Type":"NativeHandler","DefaultValue":"Gap"})"), 1);
    ASSERT_EQ(vtnh_register(vtnh_missing(0), h_other, nullptr), 0);
    EXPECT_EQ(vtnh_missing_count(), 0);
    ASSERT_EQ(vtnh_unregister("nope"), VTNH_ERR_NOT_REGISTERED);
    EXPECT_EQ(vtnh_unregister(vtnh_last_error()), VTNH_ERR_NOT_REGISTERED);
    EXPECT_STREQ(vtnh_last_error(), "\"\"nope\" is not registered\" is not registered");
}

}  // namespace
