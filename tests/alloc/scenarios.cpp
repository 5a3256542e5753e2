// SPDX-License-Identifier: MIT
// The sweep's scenarios. Together they reach every allocation the library
// makes: initialisation and registration, the context store, every argument
// path, item editing, every service and result setter, the summary, the
// output map, scans with table growth and both lists, every built-in handler
// and validation with a retry. Each TEST sweeps one scenario.
#include <gtest/gtest.h>
#include <strings.h>

#include "sweep.hpp"

using sweep::Checker;
using sweep::Fail;

namespace {

// The checker of the scenario now running. Handlers are plain function pointers that take no
// checker, so a scenario stores its own here before vtnh_invoke, and h_item, h_fails, h_services
// and h_result read it back.
Checker *g_c;

// Two null pointers compare equal and a null never equals a text. The pointer test comes first, so
// strcmp only ever sees two non-null strings.
bool same(const char *a, const char *b) { return a == b || (a && b && strcmp(a, b) == 0); }

// Expands to a lambda that captures by reference and returns the value of the expression, so it
// works for statuses, counts and texts alike. It needs a Checker named c in scope, which is why
// each handler that uses it first binds c to *g_c.
#define CALL(expr) c.call([&] { return (expr); })

// ---- callbacks ----------------------------------------------------------------

// Keys that begin with "tr" translate to "T:" and the key; others keep their text.
const char *translate(const char *key, const char *, void *) {
    // The buffer is static so that the returned pointer outlives the call. The next translated key
    // overwrites it, so a result is good only until then. "trKey" gives "T:trKey", while "OnlyKey"
    // gives null.
    static char out[256];
    if (strncmp(key, "tr", 2) != 0) return nullptr;
    snprintf(out, sizeof out, "T:%s", key);
    return out;
}

// Yields the same text each time, so expected outputs can spell out a minted ID. The price is that
// two mintings can't be told apart by their value. The text needs 7 bytes with its terminator; a
// smaller cap would cut it and still return 0.
int uuid(char *buf, size_t cap, void *) {
    snprintf(buf, cap, "uuid-7");
    return 0;
}

int g_alerts;
void alert(const char *, void *) { g_alerts++; }

// How often the indicator was switched on and off. run_validation zeroes both before each
// invocation and compares them after it, so counts left by earlier work don't matter there.
int g_on, g_off;
// The conditional picks one of the two counters itself, not its value, and the increment then
// applies to that counter. Any non-zero on counts as switching on.
void indicator(int on, void *) { (on ? g_on : g_off)++; }

// Succeeds without touching the settings or the item, so the output after a run can be compared
// with the output before it.
int h_ok(const char *, void *) { return 0; }

bool g_translating;  // the translate callback is installed

// Called before the handlers run. The translate status is kept in its own variable because the
// expected log and message texts depend on it: when that installation fails, check_log and
// h_result expect the untranslated text instead of the "T:" one.
void install_callbacks(Checker &c) {
    int rc = CALL(vtnh_set_translate_cb(translate, nullptr));
    c.status("vtnh_set_translate_cb", rc, 0);
    g_translating = rc == 0;
    c.status("vtnh_set_uuid_cb", CALL(vtnh_set_uuid_cb(uuid, nullptr)), 0);
    c.status("vtnh_set_alert_cb", CALL(vtnh_set_alert_cb(alert, nullptr)), 0);
    c.status("vtnh_set_indicator_cb", CALL(vtnh_set_indicator_cb(indicator, nullptr)), 0);
}

// The out map as JSON, checked against want.
void check_out(Checker &c, const char *what, const char *want) {
    c.text(what, CALL(vtnh_out_json()), want, true);
}

// ---- initialisation and registration ------------------------------------------

int (*const kImplicit[])() = {
    [] { return vtnh_register("First", h_ok, nullptr); },
    [] { return vtnh_invoke_begin("First"); },
    [] { return vtnh_set_alert_cb(alert, nullptr); },
    [] { return vtnh_set_translate_cb(translate, nullptr); },
    [] { return vtnh_set_indicator_cb(indicator, nullptr); },
    [] { return vtnh_set_uuid_cb(uuid, nullptr); },
    [] { return vtnh_set_validation_cb(nullptr, nullptr); },
    [] { return vtnh_set_context("First", "1"); },
    [] { return vtnh_scan_template("{}"); },  // a scan initialises too
};

// Covers registry growth, then replacement, removal and lookup, and last the calls that initialise
// the library by themselves. The last part shuts the library down on each turn, so the registry
// checks have to come before it.
void s_init_registry(Checker &c) {
    if (c.status("vtnh_init", CALL(vtnh_init()), 0))
        c.require(vtnh_count() < 9, "a failed vtnh_init holds %d built-ins", vtnh_count());
    c.count("vtnh_count after vtnh_init", CALL(vtnh_count()), 9, -1);

    // 70 host handlers: the registry grows from 64 entries to 128.
    char name[32];
    // With the 9 built-ins, 70 more names bring the count to 79, which is past the 64 entries the
    // registry starts with. One of these calls therefore has to enlarge it.
    for (int i = 0; i < 70; i++) {
        snprintf(name, sizeof name, "Host%d", i);
        // Read anew on each turn, because after a failed registration the count no longer follows
        // from i. The read is made directly, not through CALL, so it is not one of the calls under
        // check.
        int before = vtnh_count();
        if (c.status("vtnh_register", CALL(vtnh_register(name, h_ok, nullptr)), 0))
            c.require(vtnh_count() == before && !vtnh_is_registered(name),
                      "a failed vtnh_register of %s changed the registry", name);
    }
    c.count("vtnh_count", CALL(vtnh_count()), 79, -1);
    // The name is already present, so the count of 79 is checked before this line. &g_c only
    // serves as a user pointer that differs from the first null one; h_ok ignores it.
    c.status("vtnh_register again", CALL(vtnh_register("Host3", h_ok, &g_c)), 0, {});
    c.status("vtnh_unregister", CALL(vtnh_unregister("Host5")), 0, {});
    c.count("vtnh_is_builtin", CALL(vtnh_is_builtin("NewServer")), 1, -1);

    // Each implicitly initialising operation as the first call.
    for (auto op : kImplicit) {
        // Without this shutdown only the first operation would find the library uninitialised, and
        // the others would run on its state. The lambda returns 0 so that the checked call has a
        // value to hand back.
        c.call([] {
            vtnh_shutdown();
            return 0;
        });
        c.status("implicit initialisation", CALL(op()), 0);
    }
}

// ---- context store --------------------------------------------------------------

void s_context(Checker &c) {
    // Both buffers are rewritten on every turn, so the store has to copy what it is given. The
    // later check that key3 still reads "value3" after a failed replacement would break if it kept
    // these pointers, since the buffer then holds "value39".
    char key[32], value[32];
    // 40 keys: the map grows from 16 entries to 32 and 64.
    for (int i = 0; i < 40; i++) {
        snprintf(key, sizeof key, "key%d", i);
        snprintf(value, sizeof value, "value%d", i);
        if (c.status("vtnh_set_context", CALL(vtnh_set_context(key, value)), 0))
            c.require(vtnh_context_get(key) == nullptr, "a failed vtnh_set_context stored %s", key);
    }
    // A replacement is a case of its own: here a failure must leave the old entry readable,
    // whereas a failed insertion must leave no entry at all. The null test guards strcmp in case
    // the entry vanished.
    if (c.status("vtnh_set_context replace", CALL(vtnh_set_context("key3", "changed")), 0))
        c.require(vtnh_context_get("key3") && strcmp(vtnh_context_get("key3"), "value3") == 0,
                  "a failed replacement lost the old value");
    // A null value takes the key out of the store.
    c.status("vtnh_set_context remove", CALL(vtnh_set_context("key4", nullptr)), 0, {});
    // key3 went in before the map grew and key39 went in last, so the two lookups cover entries
    // that had to be carried over as well as one added to the enlarged map.
    c.text("vtnh_context_get", CALL(vtnh_context_get("key3")), "changed", false);
    c.text("vtnh_context_get", CALL(vtnh_context_get("key39")), "value39", false);
}

// ---- arguments ---------------------------------------------------------------------

const char kItem1[] = "{\"Title\":\"first\"}";
// "Title" and "title" differ only in letter case, so lookups have to choose between "t" and
// "later", and an edit of either name affects both. The number 2.50 shows that the digits are kept
// as written and not reformatted as 2.5.
const char kItem2[] =
    "{\"Title\":\"t\",\"Port\":8080,\"Flag\":true,\"Nested\":{\"a\":[1,2.50]},\"title\":\"later\"}";

// Follows one frame from its opening to its replacement: single settings, a JSON merge, items, two
// runs, then a second frame whose handler doesn't exist. The expected texts depend on everything
// set before them, so adding or moving a setting changes the later ones too.
void s_arguments(Checker &c) {
    c.status("vtnh_register", CALL(vtnh_register("Args", h_ok, nullptr)), 0);
    if (c.status("vtnh_invoke_begin", CALL(vtnh_invoke_begin("Args")), 0))
        c.require(vtnh_out_count() == 0, "a failed vtnh_invoke_begin opened a frame");

    char key[32], value[32];
    for (int i = 0; i < 20; i++) {  // `settings` grows from 16 entries to 32
        snprintf(key, sizeof key, "a%d", i);
        snprintf(value, sizeof value, "v%d", i);
        // Taken on each turn because an earlier failed call leaves the count lower than i. The
        // check needs both halves: an unchanged count shows nothing was added, and the lookup
        // shows that this key in particular is absent.
        int before = vtnh_out_count();
        if (c.status("vtnh_arg_set", CALL(vtnh_arg_set(key, value)), 0))
            c.require(vtnh_out_count() == before && !vtnh_out_value(key),
                      "a failed vtnh_arg_set stored %s", key);
    }
    // A duplicate: a warning, then a new value in place.
    if (c.status("vtnh_arg_set duplicate", CALL(vtnh_arg_set("a1", "again")), 0))
        c.require(vtnh_out_value("a1") && strcmp(vtnh_out_value("a1"), "v1") == 0,
                  "a failed vtnh_arg_set lost the old value");
    c.count("warnings", CALL(vtnh_warning_count()), 1, 0, true);
    // Here null is a value and not a removal: the key stays in the map and is written as
    // "nullvalue":null in the expected output.
    c.status("vtnh_arg_set NULL value", CALL(vtnh_arg_set("nullvalue", nullptr)), 0);
    // Values arrive as setting texts: 1.50 becomes "1.50", true becomes "true", null stays null,
    // and the text with an embedded NUL is cut to "a". The comment and the trailing comma must be
    // accepted. a2 already exists, so it gets a new value in its old place.
    c.status("vtnh_arg_set_json",
             CALL(vtnh_arg_set_json("{\"j1\":\"x\",\"j2\":1.50,\"j3\":true,\"j4\":null,"
                                    "\"j5\":\"a\\u0000b\",\"a2\":\"dup\",/* c */}")),
             0);
    // The duplicate a1 gave the first warning. The merge brings the total to 3, and its repeated
    // a2 is a duplicate of the same kind.
    c.count("warnings", CALL(vtnh_warning_count()), 3, 2, true);
    {
        // An object of more new keys than `settings` has room for is refused
        // whole, before anything is stored.
        static sweep::Buf<65536> big;
        // The finished text is 48,891 characters long, which fits the 65,536 of the buffer. With
        // more keys or longer names that sum has to be done again.
        big.add("{");
        for (int i = 0; i < 5000; i++) big.add("%s\"m%d\":1", i ? "," : "", i);
        big.add("}");
        // 5000 new keys exceed the limit of 4096 whatever the map already holds, so the result
        // doesn't hinge on how many earlier calls succeeded.
        int before = vtnh_out_count();
        c.status_msg("vtnh_arg_set_json of 5000 new keys", CALL(vtnh_arg_set_json(big.c_str())), -5,
                     "settings: more than 4096 keys", {-6});
        // m0 is the first key of the object. Were the merge to store keys until it ran out of
        // room, m0 would be there, so its absence together with the unchanged count shows that
        // nothing was stored.
        c.require(vtnh_out_count() == before && !vtnh_out_value("m0"),
                  "a refused merge stored %d keys", vtnh_out_count() - before);
    }

    // No item has been set before this call, so after a failure the item must still be absent. The
    // second call below covers the other case, where an earlier item has to survive.
    if (c.status("vtnh_arg_set_item", CALL(vtnh_arg_set_item(kItem1)), 0))
        c.require(vtnh_out_item_json() == nullptr, "a failed vtnh_arg_set_item installed an item");
    char before[256];
    // The text is copied into a local buffer because the next vtnh_arg_set_item may release what
    // the returned pointer refers to. Disarm keeps the injected failure away from this read, which
    // only gathers evidence.
    const char *prev = sweep::keep(before, sizeof before, fa::armed_call([] {
                                       fa::Disarm d;
                                       return vtnh_out_item_json();
                                   }));
    if (c.status("vtnh_arg_set_item again", CALL(vtnh_arg_set_item(kItem2)), 0)) {
        // Reading the item back could itself need memory. With failures off, a null or different
        // text here can only mean that the item was lost, not that the read failed.
        fa::Disarm d;
        const char *now = vtnh_out_item_json();
        c.require(prev && now && strcmp(prev, now) == 0,
                  "a failed vtnh_arg_set_item dropped the previous item");
    }
    c.text("vtnh_out_item_json", CALL(vtnh_out_item_json()), kItem2, true);

    // Settings appear in the order they were first added. a1 and a2 keep their places although
    // their values were replaced later, and numbers and booleans have become strings. None of the
    // 5000 refused keys may show up.
    const char *out =
        "{\"a0\":\"v0\",\"a1\":\"again\",\"a2\":\"dup\",\"a3\":\"v3\",\"a4\":\"v4\",\"a5\":\"v5\","
        "\"a6\":\"v6\",\"a7\":\"v7\",\"a8\":\"v8\",\"a9\":\"v9\",\"a10\":\"v10\",\"a11\":\"v11\","
        "\"a12\":\"v12\",\"a13\":\"v13\",\"a14\":\"v14\",\"a15\":\"v15\",\"a16\":\"v16\","
        "\"a17\":\"v17\",\"a18\":\"v18\",\"a19\":\"v19\",\"nullvalue\":null,\"j1\":\"x\","
        "\"j2\":\"1.50\",\"j3\":\"true\",\"j4\":null,\"j5\":\"a\"}";
    check_out(c, "vtnh_out_json before the run", out);
    if (c.status("vtnh_invoke", CALL(vtnh_invoke()), 0))
        c.require(vtnh_result_json() == nullptr, "a run whose snapshot failed reports a summary");
    // h_ok changes nothing, so the same text is expected on both sides of the run.
    check_out(c, "vtnh_out_json after the run", out);
    // Changes are measured against the settings as they stood when the run began. a1 was given
    // twice, but before that point, so it counts as unchanged.
    c.count("vtnh_out_changed", CALL(vtnh_out_changed("a1")), 0, -1);
    // A repeated run whose snapshot fails is not done either.
    if (c.status("vtnh_invoke again", CALL(vtnh_invoke()), 0))
        c.require(vtnh_result_json() == nullptr && vtnh_out_changed("a1") == -1,
                  "a repeated run whose snapshot failed reports a summary or changes");

    // A name nobody registered, taken from a setting of the frame it replaces.
    c.status("vtnh_arg_set", CALL(vtnh_arg_set("next", "NoSuchHandler")), 0);
    int args = vtnh_out_count();
    // The name has to be taken over before the old frame is released, or it would be read from
    // freed memory. If the call fails, the old frame must still be complete, including "next"
    // itself.
    if (c.status("vtnh_invoke_begin", CALL(vtnh_invoke_begin(vtnh_out_value("next"))), 0))
        c.require(vtnh_out_count() == args && vtnh_out_value("next"),
                  "a failed vtnh_invoke_begin dropped the previous frame");
    c.status("vtnh_arg_set", CALL(vtnh_arg_set("x", "1")), 0);
    // The lookup of the handler happens at the run, not at vtnh_invoke_begin, which accepted the
    // name. The message has to quote that name correctly even though the setting it came from is
    // gone.
    c.status_msg("vtnh_invoke unregistered", CALL(vtnh_invoke()), -1,
                 "no handler registered as \"NoSuchHandler\"", {-6});
    if (c.status_msg("vtnh_invoke unregistered again", CALL(vtnh_invoke()), -1,
                     "no handler registered as \"NoSuchHandler\"", {-6}))
        c.require(vtnh_result_json() == nullptr && vtnh_out_changed("x") == -1,
                  "a repeated run whose snapshot failed reports a summary or changes");
    // A run without a handler still has a summary. Its runtime_settings hold only x, which shows
    // that the settings of the earlier frame, "next" among them, did not carry over.
    c.summary(
        "vtnh_result_json unregistered", CALL(vtnh_result_json()),
        "{\"handler\":\"NoSuchHandler\",\"code\":-1,\"status\":\"ERR_NOT_REGISTERED\","
        "\"has_result\":false,\"ok\":false,\"message_key\":null,\"message\":null,"
        "\"dismiss\":false,\"go_back\":false,\"reload\":false,\"close\":false,\"new_page\":null,"
        "\"item\":null,\"settings\":[],\"log\":[],\"alerts\":[],\"runtime_settings\":{\"x\":\"1\"},"
        "\"changed\":[],\"removed\":[],\"error\":\"no handler registered as "
        "\\\"NoSuchHandler\\\"\"}");
    c.text("vtnh_result_error unregistered", CALL(vtnh_result_error()),
           "no handler registered as \"NoSuchHandler\"", false);
    {
        // A setting too long for the map's shared text block has an
        // allocation of its own.
        static const std::string longer(2000, 'L');
        // The length of 2000 matters here and not the content, so the check looks only at the
        // count and at whether the key is present.
        int before = vtnh_out_count();
        if (c.status("vtnh_arg_set long value", CALL(vtnh_arg_set("long", longer.c_str())), 0))
            c.require(vtnh_out_count() == before && !vtnh_out_value("long"),
                      "a failed vtnh_arg_set stored the long value");
    }
}

// ---- item document -----------------------------------------------------------------

constexpr size_t kBigName = 500, kBigValue = 6000;
// s_item fills all but the last byte of each array. That byte stays zero from static
// initialisation and ends the string, so the fill lengths must remain kBigName and kBigValue.
char g_big_name[kBigName + 1], g_big_value[kBigValue + 1];

// The item as the successful vtnh_item_set calls left it: its members in
// order, each a name and a compact JSON value.
struct ItemModel {
    // False when vtnh_arg_set_item failed. The model then stands for "no item": json returns null,
    // whatever members were added.
    bool present;
    // Number of members in use. Nothing checks it against the 16 slots; s_item adds five and each
    // of the three edits adds at most one, so it stays well below.
    int n;
    // Only the pointers are kept, so a name must outlive the model. The callers pass string
    // literals or g_big_name.
    const char *name[16];
    // Each slot holds finished JSON text. The 8 extra bytes leave room for the two quotes and the
    // terminator around the longest value: 6000 + 3 is within 6008.
    char value[16][kBigValue + 8];

    // Takes the value as JSON, so a string must already carry its quotes, as in "\"t\"". set, in
    // contrast, takes plain text and adds them.
    void add(const char *nm, const char *json) {
        name[n] = nm;
        snprintf(value[n++], sizeof value[0], "%s", json);
    }
    // What a successful vtnh_item_set does: every member of that name in
    // any letter case goes, the new one comes last as a string or null.
    void set(const char *nm, const char *v) {
        // Index of the next slot to fill while the surviving members close up. Setting "title" on
        // Title, Port, Flag, Nested, title drops the first and last, moves the other three to
        // slots 0 to 2 and leaves keep at 3; the new member goes to slot 3 and n becomes 4.
        int keep = 0;
        for (int i = 0; i < n; i++) {
            if (strcasecmp(name[i], nm) == 0 && strlen(name[i]) == strlen(nm)) continue;
            name[keep] = name[i];
            // A member that hasn't moved is skipped, since memcpy must not be given the same
            // memory as source and target. Different slots never overlap.
            if (keep != i) memcpy(value[keep], value[i], sizeof value[0]);
            keep++;
        }
        n = keep;
        name[n] = nm;
        // The text is wrapped in quotes without escaping, so it must not contain quotes,
        // backslashes or control characters. The values used here are plain letters.
        if (v)
            snprintf(value[n++], sizeof value[0], "\"%s\"", v);
        else
            snprintf(value[n++], sizeof value[0], "null");
    }
    const char *json(char *buf, size_t cap) const {
        // Null matches what vtnh_out_item_json is expected to give when there is no item, so both
        // sides can go straight into same.
        if (!present) return nullptr;
        // snprintf reports the length it wanted to write, so used would pass cap if the text
        // didn't fit, and cap - used would wrap around. The longest item here stays below 7000
        // characters, far from the 16384 that s_item provides.
        size_t used = static_cast<size_t>(snprintf(buf, cap, "{"));
        for (int i = 0; i < n; i++)
            used += static_cast<size_t>(
                snprintf(buf + used, cap - used, "%s\"%s\":%s", i ? "," : "", name[i], value[i]));
        snprintf(buf + used, cap - used, "}");
        return buf;
    }
} g_item;

// item_set that must leave the item exactly as it was when it fails.
void item_set_checked(Checker &c, const char *what, const char *name, const char *value) {
    // The previous text has to be copied because the edit may replace the storage behind it.
    static char before[16384];
    const char *prev;
    {
        // This runs inside a handler, so the surrounding vtnh_invoke has already armed the
        // failures. The inner block ends the exemption before the edit, which must be able to
        // fail.
        fa::Disarm d;
        prev = sweep::keep(before, sizeof before, vtnh_out_item_json());
    }
    int rc = CALL(vtnh_item_set(name, value));
    // The model follows only the edits that reported success. s_item compares it with the real
    // item after the run, which also exposes an edit that reports success without being carried
    // out.
    if (rc == 0) g_item.set(name, value);
    if (c.status(what, rc, 0)) {
        fa::Disarm d;
        const char *now = vtnh_out_item_json();
        // The texts are cut to 300 characters in the message because the value set last is 6000
        // characters long.
        c.require(prev && now && strcmp(prev, now) == 0,
                  "%s failed but changed the item: \"%.300s\" was \"%.300s\"", what, now, prev);
    }
}

// Reads kItem2 in several ways and then edits it. The reads come first since they expect the
// original members. It returns 0 whatever its own calls gave, so the status of vtnh_invoke doesn't
// reflect their failures.
int h_item(const char *, void *) {
    Checker &c = *g_c;
    // Matching ignores letter case, so both "Title" and "title" fit. The later one wins, hence
    // "later" and not "t".
    c.text("vtnh_item_get string", CALL(vtnh_item_get("TITLE")), "later", false);
    c.text("vtnh_item_get number", CALL(vtnh_item_get("Port")), "8080", false);
    c.text("vtnh_item_get true", CALL(vtnh_item_get("flag")), "true", false);
    c.text("vtnh_item_get object", CALL(vtnh_item_get("Nested")), "{\"a\":[1,2.50]}", true);
    // A dot steps into a nested object, and each part is matched without regard to case: "nested"
    // finds "Nested" and "A" finds "a".
    c.text("vtnh_item_get array", CALL(vtnh_item_get("nested.A")), "[1,2.50]", true);
    // The three edits differ in kind: the first replaces two members by one, the second turns a
    // number into null, and the third adds a new name. Their order fixes the order of the last
    // three members in the text that s_item expects.
    item_set_checked(c, "vtnh_item_set title", "title", "new");
    item_set_checked(c, "vtnh_item_set Port", "Port", nullptr);
    item_set_checked(c, "vtnh_item_set big", g_big_name, g_big_value);
    return 0;
}

// Keeps a model of the item next to the real one. With no failure the item must equal a fixed
// text; with failures it must equal whatever the successful edits produce, which only the model
// can tell.
void s_item(Checker &c) {
    // The arrays must be filled before the run, as h_item passes them to vtnh_item_set and want is
    // built from them.
    memset(g_big_name, 'N', kBigName);
    memset(g_big_value, 'v', kBigValue);
    g_c = &c;
    c.status("vtnh_register", CALL(vtnh_register("Item", h_item, nullptr)), 0);
    c.status("vtnh_invoke_begin", CALL(vtnh_invoke_begin("Item")), 0);
    int rc = CALL(vtnh_arg_set_item(kItem2));
    c.status("vtnh_arg_set_item", rc, 0);
    // Must be set before vtnh_invoke, together with the five members below, because h_item edits
    // this model during the run. The members repeat kItem2 in its order.
    g_item.present = rc == 0;
    g_item.add("Title", "\"t\"");
    g_item.add("Port", "8080");
    g_item.add("Flag", "true");
    g_item.add("Nested", "{\"a\":[1,2.50]}");
    g_item.add("title", "\"later\"");
    c.status("vtnh_invoke", CALL(vtnh_invoke()), 0);
    static sweep::Buf<> want;
    // Flag and Nested were never edited and keep their order at the front. Every edited member
    // moved to the end, in the order of the edits: title, Port, then the long name.
    want.add(
        "{\"Flag\":true,\"Nested\":{\"a\":[1,2.50]},\"title\":\"new\",\"Port\":null,\"%s\":\"%s\"}",
        g_big_name, g_big_value);
    c.text("vtnh_out_item_json", CALL(vtnh_out_item_json()), want.c_str(), true);
    {
        // Whatever failed, the item is what the successful edits made of it.
        fa::Disarm d;
        static char model[16384];
        const char *expected = g_item.json(model, sizeof model);
        const char *now = vtnh_out_item_json();
        // same is needed instead of strcmp because both texts are null when the item could not be
        // set.
        c.require(same(now, expected), "the item is \"%.300s\", want \"%.300s\"", now, expected);
    }
    c.text("vtnh_item_get from the host", CALL(vtnh_item_get("TITLE")), "new", false);
}

// ---- handler services ---------------------------------------------------------------

// The log lines a handler adds, and which of them were added.
struct LogCall {
    // The first two are the arguments of vtnh_log_add, either of which may be null; the other two
    // are what the line must then hold. want_text assumes that the translate callback is
    // installed.
    const char *key, *display, *want_key, *want_text;
};
// The three cases are: a key that gets translated, so "Display" is not used; no key, where the
// display text serves as key too; and no display text, where the key serves as text.
const LogCall kLogs[] = {{"trKey", "Display", "trKey", "T:trKey"},
                         {nullptr, "OnlyDisplay", "OnlyDisplay", "OnlyDisplay"},
                         {"OnlyKey", nullptr, "OnlyKey", "OnlyKey"}};
int g_log_ok[8];
int g_logged;

// After the run the log holds exactly the lines whose vtnh_log_add succeeded.
void check_log(Checker &c) {
    fa::Disarm d;
    c.require(vtnh_log_count() == g_logged, "%d log lines after %d successful vtnh_log_add",
              vtnh_log_count(), g_logged);
    // Bounded by both counts, so a log that is shorter than expected is reported by the check
    // above without reading lines that don't exist.
    for (int i = 0; i < g_logged && i < vtnh_log_count(); i++) {
        const LogCall &l = kLogs[g_log_ok[i]];
        // Without the translate callback a line falls back to its display text, and to its key
        // when there is none. Entry 0 then reads "Display" instead of "T:trKey".
        const char *text = g_translating ? l.want_text : l.display ? l.display : l.key;
        c.require(strcmp(vtnh_log_key(i), l.want_key) == 0 && strcmp(vtnh_log_text(i), text) == 0,
                  "log line %d is \"%s\" / \"%s\", want \"%s\" / \"%s\"", i, vtnh_log_key(i),
                  vtnh_log_text(i), l.want_key, text);
    }
}

// Returns 0 after vtnh_handler_fail, and s_services still expects the run to give -3. A recorded
// failure therefore outweighs the return value, and the log call after it must not replace its
// message.
int h_fails(const char *, void *) {
    Checker &c = *g_c;
    c.status("vtnh_handler_fail", CALL(vtnh_handler_fail("the host's reason")), -3, {});
    c.status("vtnh_log_add", CALL(vtnh_log_add("k", "after the failure")), 0);
    return 0;
}

// Depends on the two settings that s_services makes beforehand: an empty ID, so that there is
// something to mint, and k with the value "v", so that there is something to replace.
int h_services(const char *, void *) {
    Checker &c = *g_c;
    char key[32];
    for (int i = 0; i < 20; i++) {
        snprintf(key, sizeof key, "s%d", i);
        if (c.status("vtnh_set", CALL(vtnh_set(key, "x")), 0))
            c.require(vtnh_in_get(key) == nullptr, "a failed vtnh_set stored %s", key);
    }
    if (c.status("vtnh_set replace", CALL(vtnh_set("k", "w")), 0))
        c.require(vtnh_in_get("k") && strcmp(vtnh_in_get("k"), "v") == 0,
                  "a failed vtnh_set lost the old value");
    // The key remains with a null value. That is why the expected output shows "k":null and the
    // count of removed settings is 0.
    c.status("vtnh_set NULL", CALL(vtnh_set("k", nullptr)), 0, {});
    // Must be cleared before the loop, since check_log takes everything up to this count as added
    // during this run.
    g_logged = 0;
    for (int i = 0; i < 3; i++) {
        int rc = CALL(vtnh_log_add(kLogs[i].key, kLogs[i].display));
        c.status("vtnh_log_add", rc, 0);
        if (rc == 0) g_log_ok[g_logged++] = i;
    }
    c.status("vtnh_indicator", CALL(vtnh_indicator(1)), 0, {});
    c.status("vtnh_indicator", CALL(vtnh_indicator(0)), 0, {});
    // The host passed an empty ID, so this call has to mint one and store it. The next call finds
    // it there and returns it.
    c.text("vtnh_mint_id minting", CALL(vtnh_mint_id()), "uuid-7", false);
    c.text("vtnh_mint_id present", CALL(vtnh_mint_id()), "uuid-7", false);
    c.status("vtnh_commit_connection", CALL(vtnh_commit_connection("RT", "http://u")), 0);
    // Clears the ID so that the second vtnh_commit_connection has to mint one again. Without this
    // line it would find the ID from above and never take that path.
    c.status("vtnh_set ID NULL", CALL(vtnh_set("ID", nullptr)), 0, {});
    c.status("vtnh_commit_connection minting", CALL(vtnh_commit_connection("RT2", nullptr)), 0);
    return 0;
}

void s_services(Checker &c) {
    g_c = &c;
    install_callbacks(c);
    c.status("vtnh_register", CALL(vtnh_register("Svc", h_services, nullptr)), 0);
    c.status("vtnh_invoke_begin", CALL(vtnh_invoke_begin("Svc")), 0);
    c.status("vtnh_arg_set", CALL(vtnh_arg_set("ID", "")), 0);
    c.status("vtnh_arg_set", CALL(vtnh_arg_set("k", "v")), 0);
    c.status("vtnh_invoke", CALL(vtnh_invoke()), 0);
    c.count("vtnh_log_count", CALL(vtnh_log_count()), 3, 2);
    c.text("vtnh_log_text", CALL(vtnh_log_text(0)), "T:trKey", false);
    c.text("vtnh_log_key", CALL(vtnh_log_key(1)), "OnlyDisplay", false);
    c.text("vtnh_log_text", CALL(vtnh_log_text(2)), "OnlyKey", false);
    check_log(c);
    // ID and k come first because the host set them before the run, followed by s0 to s19 and then
    // the two settings from the commits. Replacing a value doesn't move its key.
    check_out(c, "vtnh_out_json",
              "{\"ID\":\"uuid-7\",\"k\":null,\"s0\":\"x\",\"s1\":\"x\",\"s2\":\"x\",\"s3\":\"x\","
              "\"s4\":\"x\",\"s5\":\"x\",\"s6\":\"x\",\"s7\":\"x\",\"s8\":\"x\",\"s9\":\"x\","
              "\"s10\":\"x\",\"s11\":\"x\",\"s12\":\"x\",\"s13\":\"x\",\"s14\":\"x\",\"s15\":\"x\","
              "\"s16\":\"x\",\"s17\":\"x\",\"s18\":\"x\",\"s19\":\"x\",\"RuntimeType\":\"RT2\","
              "\"URL\":\"http://u\"}");
    c.count("vtnh_out_removed_count", CALL(vtnh_out_removed_count()), 0, -1);
    c.require(vtnh_out_removed(0) == nullptr, "vtnh_out_removed(0) \"%s\" without removals",
              vtnh_out_removed(0));

    // A handler that fails with its own message, which survives a service
    // failing after it.
    c.status("vtnh_register", CALL(vtnh_register("Fails", h_fails, nullptr)), 0);
    c.status("vtnh_invoke_begin", CALL(vtnh_invoke_begin("Fails")), 0);
    c.status_msg("vtnh_invoke failing", CALL(vtnh_invoke()), -3, "the host's reason", {});
    c.text("vtnh_result_error", CALL(vtnh_result_error()), "the host's reason", false);
    c.count("vtnh_warnings_clear", CALL(vtnh_warnings_clear()), 0, 0);
    c.count("vtnh_warning_count", CALL(vtnh_warning_count()), 0, 0);
}

// ---- result record and summary -----------------------------------------------------

// What the result setters of h_result stored, by their statuses.
struct ResultLedger {
    // The pointers refer to string literals, so nothing is copied or freed. Null means that no
    // call has stored the value yet, which is also what the library is expected to report then.
    const char *message_key, *message;
    const char *settings[4];
    int nsettings;
    const char *new_page, *item;
} g_res;

const char *const kSettings[] = {"{\"n\":1.50}", "{\"m\":[1,{\"x\":null}]}"};

int h_result(const char *, void *) {
    Checker &c = *g_c;
    // Forgets what an earlier run recorded, so that only the setters of this run count.
    g_res = ResultLedger{};
    // Together with the settings of s_result this decides the list of changes: b goes from "2" to
    // "3", d and e are new, and c is set from null to null, which is no change. The summary must
    // list b, d and e.
    c.status("vtnh_set", CALL(vtnh_set("b", "3")), 0);
    c.status("vtnh_set", CALL(vtnh_set("d", "4")), 0);
    // The byte E9 is not valid UTF-8 at this place. JSON outputs must show it as the replacement
    // character, the bytes EF BF BD.
    c.status("vtnh_set Latin-1", CALL(vtnh_set("e", "caf\xE9")), 0);
    c.status("vtnh_set", CALL(vtnh_set("c", nullptr)), 0, {});
    c.status("vtnh_log_add", CALL(vtnh_log_add("trLog", "Line one")), 0);
    c.status("vtnh_log_add", CALL(vtnh_log_add(nullptr, "Line two")), 0);
    int rc = CALL(vtnh_result_set_message("trFirst", "First"));
    c.status("vtnh_result_set_message", rc, 0);
    // The whole ledger can be overwritten here and below because no setting, page or item has been
    // stored yet. Moving the message calls after those setters would wipe their entries.
    if (rc == 0)
        g_res =
            ResultLedger{"trFirst", g_translating ? "T:trFirst" : "First", {}, 0, nullptr, nullptr};
    // Sets the message a second time, so that a failure has something to preserve: the ledger then
    // still says "trFirst". "Msg" doesn't begin with "tr", so its text is used as given.
    rc = CALL(vtnh_result_set_message("Msg", "Message text"));
    c.status("vtnh_result_set_message", rc, 0);
    if (rc == 0) g_res = ResultLedger{"Msg", "Message text", {}, 0, nullptr, nullptr};
    c.status("vtnh_result_set_ok", CALL(vtnh_result_set_ok(1)), 0, {});
    c.status("vtnh_result_set_intent", CALL(vtnh_result_set_intent("reload", 1)), 0, {});
    for (const char *setting : kSettings) {
        rc = CALL(vtnh_result_add_setting(setting));
        c.status("vtnh_result_add_setting", rc, 0);
        // The index moves only on success. If the first setting fails and the second succeeds, the
        // second is expected at index 0.
        if (rc == 0) g_res.settings[g_res.nsettings++] = setting;
    }
    const char *page = "{\"Page\":\"p\", /* c */ \"x\":[true,null],}";
    rc = CALL(vtnh_result_set_new_page(page));
    c.status("vtnh_result_set_new_page", rc, 0);
    // The ledger holds the page as it should come back: without the comment, the trailing comma
    // and the spaces.
    if (rc == 0) g_res.new_page = "{\"Page\":\"p\",\"x\":[true,null]}";
    // Two items in a row, so that a failure of the second call has to leave {"It":false} in place.
    for (const char *item : {"{\"It\":false}", "{\"It\":true}"}) {
        rc = CALL(vtnh_result_set_item(item));
        c.status("vtnh_result_set_item", rc, 0);
        if (rc == 0) g_res.item = item;
    }
    return 0;
}

// After the run the record holds exactly what the successful setters
// stored; a failed setter left the previous value. The message key alone
// may be missing: its copy may fail without failing the call.
void check_result(Checker &c) {
    // Every getter here is called with failures off, so a missing value can't be blamed on the
    // read.
    fa::Disarm d;
    c.require(same(vtnh_result_message(), g_res.message), "message \"%s\", want \"%s\"",
              vtnh_result_message(), g_res.message);
    c.require(!vtnh_result_message_key() || same(vtnh_result_message_key(), g_res.message_key),
              "message key \"%s\", want \"%s\"", vtnh_result_message_key(), g_res.message_key);
    c.require(vtnh_result_setting_count() == g_res.nsettings,
              "%d settings after %d successful vtnh_result_add_setting",
              vtnh_result_setting_count(), g_res.nsettings);
    // Stops at the smaller of the two counts; a difference between them has already been reported
    // above.
    for (int i = 0; i < g_res.nsettings && i < vtnh_result_setting_count(); i++)
        c.require(same(vtnh_result_setting(i), g_res.settings[i]), "setting %d \"%s\", want \"%s\"",
                  i, vtnh_result_setting(i), g_res.settings[i]);
    c.require(same(vtnh_result_new_page(), g_res.new_page), "new page \"%s\", want \"%s\"",
              vtnh_result_new_page(), g_res.new_page);
    c.require(same(vtnh_result_item(), g_res.item), "item \"%s\", want \"%s\"", vtnh_result_item(),
              g_res.item);
}

// Runs h_result, compares the record with its ledger, and then checks the fixed texts of a run
// without failures. check_result comes first because it applies whichever setters failed.
void s_result(Checker &c) {
    g_c = &c;
    install_callbacks(c);
    c.status("vtnh_register", CALL(vtnh_register("Sum", h_result, nullptr)), 0);
    c.status("vtnh_invoke_begin", CALL(vtnh_invoke_begin("Sum")), 0);
    c.status("vtnh_arg_set", CALL(vtnh_arg_set("a", "1")), 0);
    c.status("vtnh_arg_set", CALL(vtnh_arg_set("b", "2")), 0);
    c.status("vtnh_arg_set", CALL(vtnh_arg_set("c", nullptr)), 0);
    c.status("vtnh_invoke", CALL(vtnh_invoke()), 0);
    check_result(c);
    c.text("vtnh_result_message", CALL(vtnh_result_message()), "Message text", false);
    c.text("vtnh_result_message_key", CALL(vtnh_result_message_key()), "Msg", false, true);
    c.text("vtnh_result_new_page", CALL(vtnh_result_new_page()),
           "{\"Page\":\"p\",\"x\":[true,null]}", true);
    c.text("vtnh_result_item", CALL(vtnh_result_item()), "{\"It\":true}", true);
    c.count("vtnh_result_setting_count", CALL(vtnh_result_setting_count()), 2, 1);
    c.text("vtnh_result_setting", CALL(vtnh_result_setting(0)), "{\"n\":1.50}", true);
    c.count("vtnh_result_ok", CALL(vtnh_result_ok()), 1, 0);
    // reload is true through the intent, c is null but not listed as removed, and the first log
    // line carries the translated text while the second uses its text as key. The numbers keep the
    // form 1.50.
    const char *want =
        "{\"handler\":\"Sum\",\"code\":0,\"status\":\"OK\",\"has_result\":true,\"ok\":true,"
        "\"message_key\":\"Msg\",\"message\":\"Message text\",\"dismiss\":false,"
        "\"go_back\":false,\"reload\":true,\"close\":false,\"new_page\":{\"Page\":\"p\","
        "\"x\":[true,null]},\"item\":{\"It\":true},\"settings\":[{\"n\":1.50},{\"m\":[1,"
        "{\"x\":null}]}],\"log\":[{\"key\":\"trLog\",\"text\":\"T:trLog\"},{\"key\":\"Line two\","
        "\"text\":\"Line two\"}],\"alerts\":[],\"runtime_settings\":{\"a\":\"1\",\"b\":\"3\","
        "\"c\":null,\"d\":\"4\",\"e\":\"caf\xEF\xBF\xBD\"},\"changed\":[\"b\",\"d\",\"e\"],"
        "\"removed\":[],\"error\":null}";
    c.summary("vtnh_result_json", CALL(vtnh_result_json()), want);
    // The second call must give the same text as the first: producing the summary may not use up
    // or alter the record.
    c.summary("vtnh_result_json again", CALL(vtnh_result_json()), want);
    check_out(c, "vtnh_out_json",
              "{\"a\":\"1\",\"b\":\"3\",\"c\":null,\"d\":\"4\",\"e\":\"caf\xEF\xBF\xBD\"}");
    c.count("vtnh_out_changed", CALL(vtnh_out_changed("d")), 1, -1);
}

// ---- template inventory --------------------------------------------------------------

const char *build_template() {
    static sweep::Buf<32768> t;
    t.add("{\"Page\":\"p\",\"Items\":[");
    for (int i = 0; i < 140; i++)  // 140 distinct names: the table grows to 512 slots
        t.add("{\"Type\":\"NativeHandler\",\"DefaultValue\":\"H%03d\"},", i);
    // Three more uses of a name already in the table. They add nodes and references but no new
    // name, so H000 ends up with 4 references.
    for (int i = 0; i < 3; i++) t.add("{\"Type\":\"NativeHandler\",\"DefaultValue\":\"H000\"},");
    // Lower-case member names must be recognised as well. The entries after this one have values
    // that are not ordinary names: 42 and true are still taken as the names "42" and "true", while
    // the object, the text with a NUL, null and the empty text give no name.
    t.add("{\"type\":\"NativeHandler\",\"defaultvalue\":\"Lower\"},");
    t.add("{\"Type\":\"NativeHandler\",\"DefaultValue\":{}},");
    t.add("{\"Type\":\"NativeHandler\",\"DefaultValue\":\"a\\u0000b\"},");
    t.add("{\"Type\":\"NativeHandler\",\"DefaultValue\":42},");
    t.add("{\"Type\":\"NativeHandler\",\"DefaultValue\":true},");
    t.add("{\"Type\":\"NativeHandler\",\"DefaultValue\":null},");
    t.add("{\"Type\":\"NativeHandler\",\"DefaultValue\":\"\"}],\"Deep\":");
    // Puts the last node under 520 nested arrays, beyond the depth that the scan follows.
    // "TooDeep" is therefore neither counted nor listed.
    for (int i = 0; i < 520; i++) t.add("[");
    t.add("{\"Type\":\"NativeHandler\",\"DefaultValue\":\"TooDeep\"}");
    for (int i = 0; i < 520; i++) t.add("]");
    t.add("}");
    return t.c_str();
}

void s_scan(Checker &c) {
    const char *t1 = build_template();
    c.status("vtnh_init", CALL(vtnh_init()), 0);
    // The result is the number of nodes: 140 + 3 with H names, "Lower", and the six odd values
    // make 150.
    c.status("vtnh_scan_template", CALL(vtnh_scan_template(t1)), 150);
    c.count("vtnh_warning_count", CALL(vtnh_warning_count()), 3, 2, true);
    // Results add up over scans: these 2 nodes bring the node count to 152. The second shows that
    // the type only has to begin with "NativeHandler", and that member names may be in capitals.
    c.status("vtnh_scan_template root array",
             CALL(vtnh_scan_template("[{\"Type\":\"NativeHandler\",\"DefaultValue\":\"NewServer\"},"
                                     "{\"TYPE\":\"NativeHandlerX\",\"DEFAULTVALUE\":\"Zeta\"}]")),
             2);

    // The required list, in byte order.
    static char names[145][16];
    int n = 0;
    // Digits sort before capitals and capitals before small letters, so "42" is first and "true"
    // last. 1 + 140 + 4 names fill the 145 rows exactly.
    snprintf(names[n++], 16, "42");
    for (int i = 0; i < 140; i++) snprintf(names[n++], 16, "H%03d", i);
    for (const char *s : {"Lower", "NewServer", "Zeta", "true"}) snprintf(names[n++], 16, "%s", s);
    // The second pass asks for the same list again and must get the same names in the same order.
    for (int pass = 0; pass < 2; pass++) {
        c.count("vtnh_required_count", CALL(vtnh_required_count()), 145, -6);
        for (int i = 0; i < 145; i++)
            c.text("vtnh_required", CALL(vtnh_required(i)), names[i], false, false, true);
    }
    // The missing list: every name but the built-in NewServer.
    c.count("vtnh_missing_count", CALL(vtnh_missing_count()), 144, -6);
    c.text("vtnh_missing", CALL(vtnh_missing(0)), "42", false, false, true);
    c.text("vtnh_missing", CALL(vtnh_missing(143)), "true", false, false, true);
    // Registered after the missing list has been read, so that list must now leave out H005
    // instead of repeating its earlier content.
    c.status("vtnh_register", CALL(vtnh_register("H005", h_ok, nullptr)), 0);
    for (int i = 0, m = 0; i < 145; i++) {
        // Index 0 is "42" and H000 is at 1, which puts H005 at 6; "Lower" is at 141 and NewServer
        // at 142. m moves only for names that remain, so it runs through the shortened list
        // without gaps.
        if (i == 6 || i == 142) continue;  // H005 and NewServer are registered
        c.text("vtnh_missing", CALL(vtnh_missing(m++)), names[i], false, false, true);
    }
    c.count("vtnh_missing_count", CALL(vtnh_missing_count()), 143, -6);
    c.count("vtnh_required_refs", CALL(vtnh_required_refs("H000")), 4, 4);
    c.count("vtnh_scan_node_count", CALL(vtnh_scan_node_count()), 152, 152);
    c.call([] {
        vtnh_scan_reset();
        return 0;
    });
    c.count("vtnh_required_count after reset", CALL(vtnh_required_count()), 0, 0);
    // A scan after the reset builds a fresh table.
    c.status("vtnh_scan_template", CALL(vtnh_scan_template(t1)), 150);
    // Two fewer than before, because NewServer and Zeta came from the second template, which is
    // not scanned again.
    c.count("vtnh_required_count", CALL(vtnh_required_count()), 143, -6);
    // The located scan gathers its sites (150 nodes, 3 warnings) into a
    // growing list and its names into one block: all of them, or none.
    const vtnh_scan_site *sites = nullptr;
    // Starts at -1 so that the check for 0 after a failure proves that the call wrote the count.
    int site_count = -1;
    int rc = CALL(vtnh_scan_located(t1, strlen(t1), &sites, &site_count));
    c.status("vtnh_scan_located", rc, 150);
    if (rc < 0) {
        c.require(!sites && site_count == 0, "a failed located scan gives %d sites", site_count);
    } else {
        int named = 0;
        // Counts node sites whose text is as long as name_length says. Of the 150 nodes, the
        // object, the text with a NUL, null and the empty text have no name, which leaves 146.
        // With the 3 warnings there are 153 sites.
        for (int i = 0; i < site_count; i++)
            named += sites[i].text && sites[i].kind == VTNH_SITE_NODE &&
                     strlen(sites[i].text) == static_cast<size_t>(sites[i].name_length);
        c.require(site_count == 153 && named == 146, "a located scan gives %d sites, %d named",
                  site_count, named);
    }
    // The structure scan adds its sites through a list of its own, the
    // ranges of replaced members and, for a large object, a set of names.
    std::string page = "{\"Type\":\"Page\",\"a\":[";
    for (int i = 0; i < 20; i++)
        page += std::string(i ? "," : "") + "{\"Type\":\"NativeHandler\",\"DefaultValue\":\"S\"}";
    // Each capital letter repeats an earlier member in another case and replaces it. "A":0 thereby
    // discards the array with all 20 nodes, which are the dead sites expected below.
    page += "],\"A\":0,\"b\":{},\"B\":{},\"c\":[],\"C\":[]";
    // Adds 20 more pairs such as k0 and K0. With a, b and c that makes 23 replaced members, and it
    // gives the root object 47 members in total.
    for (int i = 0; i < 20; i++)
        page += ",\"k" + std::to_string(i) + "\":0,\"K" + std::to_string(i) + "\":{}";
    page += "}";
    rc = CALL(vtnh_scan_structure(page.data(), page.size(), &sites, &site_count));
    c.status("vtnh_scan_structure", rc, 20);
    if (rc < 0) {
        c.require(!sites && site_count == 0, "a failed structure scan gives %d sites", site_count);
    } else {
        int typed = 0, replaced = 0, dead = 0;
        // Each comparison adds 0 or 1. The 64 sites are 1 typed, 23 replaced and 20 dead, plus 20
        // of other kinds.
        for (int i = 0; i < site_count; i++) {
            typed += sites[i].kind == VTNH_SITE_TYPED;
            replaced += sites[i].kind == VTNH_SITE_REPLACED;
            dead += sites[i].kind == VTNH_SITE_DEAD;
        }
        c.require(site_count == 64 && typed == 1 && replaced == 23 && dead == 20,
                  "a structure scan gives %d sites, %d typed, %d replaced, %d dead", site_count,
                  typed, replaced, dead);
    }
}

// ---- built-in handlers -----------------------------------------------------------------

const char kNewServerPage[] = "{\"Title\":\"New server\",\"Fields\":[1,2]}";

// Opens a frame for the named handler and fills in its settings, leaving vtnh_invoke to the caller
// so that an item can be added first. Each argument is one literal holding key, NUL and value; a
// literal without the inner NUL would make the value pointer run past its end.
void run_builtin(Checker &c, const char *name, std::initializer_list<const char *> args) {
    c.status("vtnh_invoke_begin", CALL(vtnh_invoke_begin(name)), 0);
    for (const char *a : args)
        c.status("vtnh_arg_set", CALL(vtnh_arg_set(a, a + strlen(a) + 1)), 0);
}

void s_builtins(Checker &c) {
    g_c = &c;
    install_callbacks(c);
    // The context outlives the single frames, so these values serve all the invocations below.
    // Only Platform is changed on the way.
    c.status("vtnh_set_context", CALL(vtnh_set_context("AppVersion", "2.5")), 0);
    c.status("vtnh_set_context", CALL(vtnh_set_context("Platform", "Android")), 0);
    c.status("vtnh_set_context", CALL(vtnh_set_context("TotalUsers", "12")), 0);
    c.status("vtnh_set_context", CALL(vtnh_set_context("NewServerTemplate", kNewServerPage)), 0);

    const char *item = "{\"Key\":\"k\",\"DisplayName\":\"d\",\"Other\":1}";
    run_builtin(c, "StringReplacement_Version", {});
    c.status("vtnh_arg_set_item", CALL(vtnh_arg_set_item(item)), 0);
    c.status_msg("StringReplacement_Version", CALL(vtnh_invoke()), 0, "", {-6});
    // The two replaced members move to the end behind "Other", as with any vtnh_item_set. The "v"
    // in front of the version depends on the platform.
    c.text("vtnh_out_item_json", CALL(vtnh_out_item_json()),
           "{\"Other\":1,\"Key\":\"v2.5\",\"DisplayName\":\"v2.5\"}", true);
    // The same with the platform "UWP" (no prefix) and with no platform.
    for (const char *platform : {"UWP", static_cast<const char *>(nullptr)}) {
        // A null platform removes the entry from the context. The prefix must then be the same as
        // for "Android"; only "UWP" goes without it.
        c.status("vtnh_set_context", CALL(vtnh_set_context("Platform", platform)), 0);
        run_builtin(c, "StringReplacement_Version", {});
        c.status("vtnh_arg_set_item", CALL(vtnh_arg_set_item(item)), 0);
        c.status_msg("StringReplacement_Version", CALL(vtnh_invoke()), 0, "", {-6});
        c.text("vtnh_out_item_json", CALL(vtnh_out_item_json()),
               platform ? "{\"Other\":1,\"Key\":\"2.5\",\"DisplayName\":\"2.5\"}"
                        : "{\"Other\":1,\"Key\":\"v2.5\",\"DisplayName\":\"v2.5\"}",
               true);
    }

    run_builtin(c, "StringReplacement_TotalUsers", {});
    c.status("vtnh_arg_set_item", CALL(vtnh_arg_set_item(item)), 0);
    c.status_msg("StringReplacement_TotalUsers", CALL(vtnh_invoke()), 0, "", {-6});
    c.text("vtnh_out_item_json", CALL(vtnh_out_item_json()),
           "{\"Other\":1,\"Key\":\"12\",\"DisplayName\":\"12\"}", true);

    // The literals are split after \0 because a digit directly behind it would be read as part of
    // the octal escape: "x\01" is x and the character 1, with no value behind it.
    run_builtin(c, "ResetAppSettings",
                {"x\0"
                 "1",
                 "y\0"
                 "2",
                 "z\0"
                 "3"});
    c.status("ResetAppSettings", CALL(vtnh_invoke()), 0);
    // Emptied settings are listed under "removed" in the order they were given, and
    // runtime_settings is empty. The message key doesn't begin with "tr", so its text stays "Reset
    // App" despite the translate callback.
    c.summary(
        "vtnh_result_json ResetAppSettings", CALL(vtnh_result_json()),
        "{\"handler\":\"ResetAppSettings\",\"code\":0,\"status\":\"OK\",\"has_result\":true,"
        "\"ok\":true,\"message_key\":\"WM_ResetAppTitle\",\"message\":\"Reset App\","
        "\"dismiss\":false,\"go_back\":false,\"reload\":true,\"close\":false,\"new_page\":null,"
        "\"item\":null,\"settings\":[],\"log\":[],\"alerts\":[],\"runtime_settings\":{},"
        "\"changed\":[],\"removed\":[\"x\",\"y\",\"z\"],\"error\":null}");
    c.text("vtnh_out_removed", CALL(vtnh_out_removed(0)), "x", false);
    c.text("vtnh_out_removed", CALL(vtnh_out_removed(2)), "z", false);
    c.count("vtnh_result_has_result", CALL(vtnh_result_has_result()), 1, 0);

    run_builtin(c, "SaveNewServer", {"ID\0abc", "RuntimeType\0RT"});
    c.status("SaveNewServer", CALL(vtnh_invoke()), 0);
    c.text("vtnh_result_item", CALL(vtnh_result_item()),
           "{\"Type\":\"NativeHandler\",\"DefaultValue\":\"NetworkPageReload\"}", true);
    c.text("vtnh_result_message", CALL(vtnh_result_message()), "Save completed.", false);

    // The same handler without an ID must refuse. The new frame starts empty, so the ID of the
    // previous one can't stand in for it.
    run_builtin(c, "SaveNewServer", {"RuntimeType\0RT"});
    c.status_msg("SaveNewServer without ID", CALL(vtnh_invoke()), -3,
                 "SaveNewServer: no ID (the connection was never tested)", {-6});

    run_builtin(c, "CancelNewServer", {});
    c.status("CancelNewServer", CALL(vtnh_invoke()), 0, {});
    c.count("vtnh_result_go_back", CALL(vtnh_result_go_back()), 1, 0);

    run_builtin(c, "NewServer", {});
    // The page comes from the context entry NewServerTemplate set at the start, and the result
    // must match it character for character.
    c.status("NewServer", CALL(vtnh_invoke()), 0);
    c.text("vtnh_result_new_page", CALL(vtnh_result_new_page()), kNewServerPage, true);

    run_builtin(c, "EnterEditMode", {"ID\0abc"});
    c.status("EnterEditMode", CALL(vtnh_invoke()), 0);
    run_builtin(c, "EnterEditMode", {});
    c.status_msg("EnterEditMode without ID", CALL(vtnh_invoke()), -3, "EnterEditMode: no ID", {});
    // The handler failed and set no result, so has_result is false, but the alert it raised still
    // appears next to the error.
    c.summary(
        "vtnh_result_json EnterEditMode", CALL(vtnh_result_json()),
        "{\"handler\":\"EnterEditMode\",\"code\":-3,\"status\":\"ERR_HANDLER_FAILED\","
        "\"has_result\":false,\"ok\":false,\"message_key\":null,\"message\":null,"
        "\"dismiss\":false,\"go_back\":false,\"reload\":false,\"close\":false,\"new_page\":null,"
        "\"item\":null,\"settings\":[],\"log\":[],\"alerts\":[\"Unable to save, please test the "
        "connection first.\"],\"runtime_settings\":{},\"changed\":[],\"removed\":[],"
        "\"error\":\"EnterEditMode: no ID\"}");
    // An alert that cannot be recorded is only shown.
    c.count("vtnh_alert_count", CALL(vtnh_alert_count()), 1, 0, true);
    c.text("vtnh_alert", CALL(vtnh_alert(0)), "Unable to save, please test the connection first.",
           false, true);
    c.text("vtnh_result_error", CALL(vtnh_result_error()), "EnterEditMode: no ID", false);
}

// ---- settings validation ------------------------------------------------------------------

struct Validation {
    // Null makes validate report that there is no response.
    const char *response;
    int ask;  // asked for on the first call, 0 for none
    int calls;
    char request[512];  // the last request
} g_v;

// Records the request, then acts in a fixed order: ask for a larger buffer, report a missing
// response, or copy the response. Since the size comes first, even the case without a response
// goes through the retry.
int validate(const char *, const char *request, char *buf, int cap, void *) {
    g_v.calls++;
    {
        fa::Disarm d;
        snprintf(g_v.request, sizeof g_v.request, "%s", request);
    }
    // A positive result states the buffer size wanted. The first call has a cap below 70000 and
    // gets 70000 back; the repeated call has enough room and falls through to the response.
    if (g_v.ask && cap < g_v.ask) return g_v.ask;
    if (!g_v.response) return -1;  // no response
    // The length leaves out the terminator, so only the n bytes of the response are written to
    // buf.
    size_t n = strlen(g_v.response);
    if (n > static_cast<size_t>(cap)) return -1;
    memcpy(buf, g_v.response, n);
    return 0;
}

// Runs one validation handler with the given response and checks status, request and indicator. A
// null id leaves the setting out entirely, which is how the minting of an ID is reached.
void run_validation(Checker &c, const char *handler, const char *id, const char *response,
                    const char *request, int ok, const char *ok_msg,
                    std::initializer_list<Fail> fails) {
    // Clears the call count and the last request from the previous validation before the new
    // response is put in place.
    g_v = Validation{};
    g_v.response = response;
    g_v.ask = 70000;  // more than the first buffer: the bridge calls again
    g_on = g_off = 0;
    c.status("vtnh_invoke_begin", CALL(vtnh_invoke_begin(handler)), 0);
    c.status("vtnh_arg_set", CALL(vtnh_arg_set("Host", "h")), 0);
    if (id) c.status("vtnh_arg_set", CALL(vtnh_arg_set("ID", id)), 0);
    c.status_msg(handler, CALL(vtnh_invoke()), ok, ok_msg, fails);
    // Two calls are certain only when nothing fails: one that is told the size and one that
    // answers. With a failing allocation the run may end before either, so neither the count nor
    // the request is checked then.
    if (c.phase() == sweep::Phase::Clean) {
        c.require(g_v.calls == 2, "%s: the callback was called %d times", handler, g_v.calls);
        c.require(strcmp(g_v.request, request) == 0, "%s: request \"%s\"", handler, g_v.request);
    }
    // Whenever the handler ran, the indicator went on once and off once.
    c.require(g_on == g_off && g_on <= 1 && (g_on == 1 || c.phase() != sweep::Phase::Clean),
              "%s: the indicator went on %d and off %d times", handler, g_on, g_off);
}

void s_validation(Checker &c) {
    g_c = &c;
    install_callbacks(c);
    c.status("vtnh_set_validation_cb", CALL(vtnh_set_validation_cb(validate, nullptr)), 0);
    c.status("vtnh_set_context", CALL(vtnh_set_context("UserID", "u1")), 0);
    // An empty ProfileID is sent as "0", as the expected requests show.
    c.status("vtnh_set_context", CALL(vtnh_set_context("ProfileID", "")), 0);

    // Accepted; the service's settings are merged and a new ID is minted.
    run_validation(
        c, "ValidateDebridServiceSettings", nullptr,
        "{\"IsOK\":true,\"RuntimeSettings\":{\"Port\":\"8080\",\"Extra\":1.5,\"ID\":\"svc\"}}",
        "{\"IsOK\":false,\"Message\":null,\"RuntimeSettings\":{\"Host\":\"h\",\"UserID\":\"u1\","
        "\"ProfileID\":\"0\"}}",
        0, "", {-6});
    // The service's ID "svc" is not kept: the host gave none, so the minted one takes its place.
    // The number 1.5 arrives as the text "1.5".
    check_out(c, "vtnh_out_json accepted",
              "{\"Host\":\"h\",\"UserID\":\"u1\",\"ProfileID\":\"0\",\"Port\":\"8080\","
              "\"Extra\":\"1.5\",\"ID\":\"uuid-7\",\"RuntimeType\":\"DEBRIDSETTINGS\"}");
    // Host is missing from the list of changes because the host passed it before the run. UserID
    // and ProfileID are in it, since the handler itself added them from the context.
    c.summary(
        "vtnh_result_json accepted", CALL(vtnh_result_json()),
        "{\"handler\":\"ValidateDebridServiceSettings\",\"code\":0,\"status\":\"OK\","
        "\"has_result\":false,\"ok\":false,\"message_key\":null,\"message\":null,"
        "\"dismiss\":false,\"go_back\":false,\"reload\":false,\"close\":false,\"new_page\":null,"
        "\"item\":null,\"settings\":[],\"log\":[],\"alerts\":[\"Success\"],\"runtime_settings\":"
        "{\"Host\":\"h\",\"UserID\":\"u1\",\"ProfileID\":\"0\",\"Port\":\"8080\",\"Extra\":\"1.5\","
        "\"ID\":\"uuid-7\",\"RuntimeType\":\"DEBRIDSETTINGS\"},\"changed\":[\"UserID\","
        "\"ProfileID\",\"Port\",\"Extra\",\"ID\",\"RuntimeType\"],\"removed\":[],\"error\":null}");

    // Refused, with the service's message logged and shown.
    run_validation(c, "ValidateMediaServerSettings", "keep",
                   "{\"IsOK\":false,\"Message\":{\"Key\":\"RefKey\",\"DisplayName\":\"Refused!\"}}",
                   "{\"IsOK\":false,\"Message\":null,\"RuntimeSettings\":{\"Host\":\"h\","
                   "\"ID\":\"keep\",\"UserID\":\"u1\",\"ProfileID\":\"0\"}}",
                   -3, "MEDIASERVERSETTINGS: validation refused", {-6});
    // The log line of a refusal is added without looking at its status.
    c.count("vtnh_log_count", CALL(vtnh_log_count()), 1, 0, true);
    c.text("vtnh_log_text", CALL(vtnh_log_text(0)), "Refused!", false, true);

    // No response at all, after the retry.
    run_validation(c, "ValidateMediaServerSettings", "keep", nullptr,
                   "{\"IsOK\":false,\"Message\":null,\"RuntimeSettings\":{\"Host\":\"h\","
                   "\"ID\":\"keep\",\"UserID\":\"u1\",\"ProfileID\":\"0\"}}",
                   -3, "MEDIASERVERSETTINGS: validation service returned nothing", {-6});

    // Accepted without settings; the host's ID is kept.
    run_validation(c, "ValidateDebridServiceSettings", "keep",
                   "{\"isok\":\"TRUE\",\"runtimesettings\":null}",
                   "{\"IsOK\":false,\"Message\":null,\"RuntimeSettings\":{\"Host\":\"h\","
                   "\"ID\":\"keep\",\"UserID\":\"u1\",\"ProfileID\":\"0\"}}",
                   0, "", {-6});
    // The answer used small letters in its member names, "TRUE" as a string and null settings, and
    // must still count as accepted. Nothing is merged, so the ID "keep" stays and only RuntimeType
    // is added at the end.
    check_out(c, "vtnh_out_json kept ID",
              "{\"Host\":\"h\",\"ID\":\"keep\",\"UserID\":\"u1\",\"ProfileID\":\"0\","
              "\"RuntimeType\":\"DEBRIDSETTINGS\"}");
}

#undef CALL

}  // namespace

TEST(AllocSweep, InitAndRegistry) { sweep::sweep_scenario("init_registry", s_init_registry); }
TEST(AllocSweep, Context) { sweep::sweep_scenario("context", s_context); }
TEST(AllocSweep, Arguments) { sweep::sweep_scenario("arguments", s_arguments); }
TEST(AllocSweep, Item) { sweep::sweep_scenario("item", s_item); }
TEST(AllocSweep, Services) { sweep::sweep_scenario("services", s_services); }
TEST(AllocSweep, ResultAndSummary) { sweep::sweep_scenario("result", s_result); }
TEST(AllocSweep, Scan) { sweep::sweep_scenario("scan", s_scan); }
TEST(AllocSweep, Builtins) { sweep::sweep_scenario("builtins", s_builtins); }
TEST(AllocSweep, Validation) { sweep::sweep_scenario("validation", s_validation); }
