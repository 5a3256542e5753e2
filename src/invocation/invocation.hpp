// SPDX-License-Identifier: MIT
// Invocation and results: the invocation frame with its maps `settings` and
// `snapshot`, the selected item, the handler services, the result record,
// the output map with its change report and the summary.
#pragma once

#include "../base/list.hpp"
#include "../base/memory.hpp"
#include "../base/text.hpp"
#include "../base/yyjson_pin.hpp"
#include "../state/state.hpp"

namespace vtnh_impl {

// ---- The invocation's records --------------------------------------------

// One log line of the result record: its key (the display text when there
// was no key) and its translated text.
struct LogLine {
    char *key;
    char *text;
};
inline void free_entry(const LogLine &line) {
    free(line.key);
    free(line.text);
}

// The invocation frame, a small state machine:
//   closed        no vtnh_invoke_begin since initialisation or the last reset.
//   open          vtnh_invoke_begin has run; the arguments may be set and
//                 `settings` read.
//   running       the handler runs inside vtnh_invoke (first run of the
//                 frame): the frame operations refuse, the services and
//                 result setters work.
//   done          vtnh_invoke has run for the open frame with a whole
//                 snapshot; the result getters, the change report and the
//                 summary answer.
//   running_again the handler runs again in a frame that has run: running,
//                 and the getters still answer as after a run.
//   pending       the handler deferred the run and returned: no handler
//                 runs; the frame operations, the getters and the services
//                 refuse, naming the run, until vtnh_resume (running or
//                 running_again, as the run was), vtnh_validation_answer or
//                 vtnh_cancel (done) ends it.
// vtnh_invoke_begin opens a new frame, not run. vtnh_invoke may run the same
// frame again; one whose snapshot fails leaves it open, not run.
enum class Phase : int { closed = 0, open, running, done, running_again, pending };

// A built-in's own state of a pending run (the validation waiting for its
// answer): handed over with the deferral, freed by whoever ends the run.
struct DeferredState {
    void (*free_state)(DeferredState *);
};
inline void free_deferred(DeferredState *state) {
    if (state) state->free_state(state);
}

// The invocation (src/invocation/): the frame, its maps, the selected item
// and the texts its getters handed out.
struct Invocation {
    Phase phase;
    char *invocation_name;
    StrMap settings;  // the arguments, then the settings the handler leaves
    StrMap snapshot;  // copy of `settings` taken just before the handler runs
    // kv_key_changes() right after the snapshot was taken: while it still is,
    // no key was added or removed anywhere, so `settings` holds the snapshot's
    // keys in the snapshot's order.
    Generation snapshot_key_changes;
    yyjson_mut_doc *item_doc;        // the selected item, or NULL
    Generation item_doc_generation;  // raised whenever item_doc is replaced or dropped

    // The texts last handed to the host by the caching getters; each call of
    // the same getter that builds a different text frees the one before.
    // vtnh_item_get keeps one text per path (item_get_texts, path to text),
    // read from the item document whose item_doc_generation is
    // item_texts_generation; item_get_cache is the one text shared by the
    // paths beyond the map's capacity.
    char *settings_json_cache;
    char *item_json_cache;
    char *item_get_cache;
    StrMap item_get_texts;
    Generation item_texts_generation;
    char *minted_id_cache;

    // The positions in `snapshot` of the keys that `settings` no longer holds, in
    // order: built by vtnh_out_removed when the key sets have changed since
    // (kv_key_changes() differs from removed_key_changes), so that reading
    // every removed key costs one pass over `snapshot`. Freed with the
    // invocation.
    int *removed_at;
    int removed_n;
    Generation removed_key_changes;
    int removed_valid;

    // The deferral: the token vtnh_defer gave during the current handler
    // call, then of the pending run; 0 when there is none. pending_again:
    // the pending run is a repeat (resumes as running_again). deferred: a
    // built-in's state of the pending run, or NULL.
    unsigned long long token;
    int pending_again;
    DeferredState *deferred;

    bool is_open() const { return phase != Phase::closed; }
    // A handler runs: the frame operations refuse, the services work.
    bool handler_running() const {
        return phase == Phase::running || phase == Phase::running_again;
    }
    // The frame has run: the result getters, change report and summary answer.
    bool has_run() const { return phase == Phase::done || phase == Phase::running_again; }
};

// The intents a handler may set on its result, by the names the interface
// and the summary use, in the summary's order ("ok" before the message, the
// others after it). A row of this table is the intent's one definition:
// vtnh_result_set_intent, vtnh_result_intent, the reset and the summary all
// read it.
enum class Intent : int { ok, dismiss, go_back, reload, close };
constexpr const char *kIntentNames[] = {"ok", "dismiss", "go_back", "reload", "close"};
constexpr int kIntentCount = static_cast<int>(sizeof kIntentNames / sizeof kIntentNames[0]);
static_assert(kIntentCount == static_cast<int>(Intent::close) + 1, "one name per intent");

// The result record of the latest run (src/invocation/result.cpp).
struct RunResult {
    int result_code;            // status of the last run
    int intents[kIntentCount];  // each 0 or 1, indexed by Intent
    int result_touched;         // a result setter has run
    // vtnh_handler_fail has run: the run fails with the handler's message,
    // whatever the handler returns.
    int handler_failed;
    char *message_key;
    char *message_text;  // translated
    char *new_page_json;
    char *item_json;
    TextList setting_jsons;
    OwnedList<LogLine> log_lines;
    TextList alert_texts;
    int indicator_shown;      // the last call the indicator callback got in the run was 1
    char *result_json_cache;  // the text vtnh_result_json handed out last

    int &intent(Intent which) { return intents[static_cast<int>(which)]; }
};

// The invocation's records and the failure message of the latest run,
// defined in src/invocation/frame.cpp.
extern Invocation g_invocation;
extern RunResult g_result;
extern char g_run_err[kErrBuf];

// ---- guards (src/invocation/guards.cpp) ---------------------------------

// -5 with "<op> inside a handler<hint>".
int inside_handler_refusal(const char *op, const char *hint);
// 0 while no handler runs, else -5 with "<op> inside a handler<hint>".
inline int refuse_inside_handler(const char *op, const char *hint = "") {
    return g_invocation.handler_running() ? inside_handler_refusal(op, hint) : 0;
}
// 0 while a handler runs, else -5 with "<op> outside a handler".
int refuse_outside_handler(const char *op);

// ---- result record ---------------------------------------------------------
// vtnh_result_set_item for a text that already is its own compact form: a
// JSON object, strict, valid UTF-8, without NaN or Infinity, as the reader
// and writer of vtnh_result_set_item would store it (the built-ins' own
// literals), called inside a handler. Stores a copy; 0 or -6.
int result_set_compact_item(const char *compact);
// vtnh_result_set_message for texts that no call can free or change (the
// built-ins' literals): the same translation and store, without first
// copying the arguments; inside a handler. 0 or -6.
int result_set_literal_message(const char *key, const char *display);
// vtnh_result_set_intent for an intent named by the library itself, inside
// a handler.
int result_set_intent(Intent which, int on);

// ---- deferred runs (src/invocation/pending.cpp) ----------------------------
// -5 with "<op>: run of "<name>" is pending (token <n>)".
int pending_refusal(const char *op);
// 0 unless a run is pending, else -5 with "<op>: run of "<name>" is pending
// (token <n>)".
inline int refuse_pending(const char *op) {
    return g_invocation.phase == Phase::pending ? pending_refusal(op) : 0;
}
// What a token is presented for: any pending run (cancel), one a handler
// deferred (resume), one that waits for a validation answer.
enum class TokenUse : int { any, resume, answer };
// The pending run of token, checked for the op: 0, or -5 touching nothing.
int check_token(unsigned long long token, const char *op, TokenUse use);
// Continues the pending run (checked with check_token): fn runs as the
// handler again. The built-in state, if any, is the caller's from now on.
int continue_run(vtnh_handler_fn fn, void *user);
// vtnh_defer once the refusal outside a handler is passed: the token of the
// current handler call (made on the first call), VTNH_PENDING.
int defer_run(vtnh_token *token);
// vtnh_resume once its token is checked: fn runs as the handler again.
int resume_run(vtnh_handler_fn fn, void *user);
// vtnh_pending: the token of the pending run, 0 when none is pending.
vtnh_token pending_token();
// Ends a pending run as cancelled, if one is pending (vtnh_init,
// vtnh_shutdown, vtnh_cancel once its token is checked).
void cancel_pending();
// Drops the deferral of the current handler call or the pending run
// without calling anything: the token is void, the built-in state freed.
void drop_deferral();

// ---- frame -------------------------------------------------------------
// The refusals shared by the four frame operations, in their order: inside
// a handler ("<op> inside a handler (use vtnh_set)"), while a run is
// pending, then before vtnh_invoke_begin; 0 when none applies.
int frame_guard(const char *op);
// vtnh_arg_set, vtnh_arg_set_json, vtnh_arg_set_item and vtnh_invoke once
// frame_guard is passed.
int arg_set(const char *key, const char *value);
int arg_set_json(const char *json);
int arg_set_item(const char *json);
int run_invocation();
// vtnh_invoke_begin once the library is initialised and the name read: the
// check, then a new frame named name in place of the one before.
int begin_invocation(const char *name);

// ---- selected item (src/invocation/item.cpp) -----------------------------
// vtnh_item_get, vtnh_item_set (once the refusal outside a handler is
// passed) and vtnh_out_item_json.
const char *item_get(const char *path);
int item_set(const char *name, const char *value);
const char *selected_item_json();

// Throws the open invocation away: `settings`, `snapshot`, the item document,
// the handler name and the frame's flags. The result record stays, unseen
// (its getters answer only after a run), until the next run empties it with
// result_reset or the state is freed, so that the host may pass its texts
// on to the next invocation.
void invocation_reset();
// Every field of the result record back to 0 or NULL, its texts freed.
void result_reset();
// The end of a run with status rc: the gates open, the status and its
// message (the last error text) are recorded.
int finish_run(int rc);
// Calls fn as the run's handler (again: the frame has run) and ends the
// call: the run becomes pending, or finishes as vtnh_invoke finishes it.
int call_handler(vtnh_handler_fn fn, void *user, bool again);

// ---- result record (src/invocation/result.cpp) ---------------------------
// The setters once the refusal outside a handler is passed.
int result_set_message(const char *key, const char *display);
int result_set_intent(const char *name, int on);
int result_set_new_page(const char *json);
int result_set_item(const char *json);
int result_add_setting(const char *json);
// The getters: each answers only after a run (0 or NULL before).
int run_intent(Intent which);
int result_intent(const char *name);
int result_has_result();
const char *result_message();
const char *result_message_key();
const char *result_new_page();
const char *result_item();
int result_setting_count();
const char *result_setting(int index);
int log_count();
const char *log_key(int index);
const char *log_text(int index);
int alert_count();
const char *alert_at(int index);

// vtnh_result_json: the summary of the latest run (src/invocation/summary.cpp).
const char *summary_json();

// The message of a handler that failed with rc without one of its own, into
// the last error text.
void set_handler_failure(int rc);
// The run's failure message, or NULL when the latest run succeeded or there
// was none.
const char *run_error();

// ---- the settings map ----------------------------------------------
// Copies `settings` into `snapshot`; false for lack of memory.
bool copy_settings_to_snapshot();
// The limited set into `settings`: NULL key, key and value lengths, map full.
int map_set_checked(const char *key, const char *value);
// map_set_checked for a key whose index in `settings` the caller has just looked
// up with kv_find (-1: absent), so that `settings` is searched once.
int map_set_checked_at(const char *key, const char *value, int found);
// Merges the members of a settings object into `settings`.
int merge_settings(yyjson_val *v);
// `settings` as a compact JSON object (see kv_map_json); NULL when the write fails.
char *map_json(bool replace_invalid);

// ---- output map -------------------------------------------------------------
// The getters of the output map and change report (src/invocation/output.cpp):
// vtnh_out_count, vtnh_out_key, vtnh_out_value (also vtnh_in_get),
// vtnh_out_changed, vtnh_out_removed_count, vtnh_out_removed, vtnh_out_json.
int setting_count();
const char *setting_key(int index);
const char *setting_value(const char *name);
int setting_changed(const char *name);
int removed_count();
const char *removed_key(int index);
const char *settings_json();
// The change test of one name: 1 changed, 0 unchanged, -1 in neither map;
// hint is the index tried first in both maps.
int setting_changed_at(const char *name, int hint);
// The removal test: the snapshot's key at position i is gone from `settings`.
bool snapshot_key_removed(int i);
// `settings` holds the snapshot's keys in the snapshot's order: no key was added
// or removed anywhere since the snapshot was taken (snapshot_key_changes).
bool settings_keys_as_snapshot();
// Whether the value of `settings`'s entry o differs from that of the snapshot's
// entry s (both hold the same key).
bool setting_value_changed(int o, int s);
// The change test of `settings`'s entry at position i (setting_changed_at(its key, i)
// == 1, without searching `settings` for the entry it already is).
bool setting_entry_changed(int i);

// ---- services -------------------------------------------------------------
// The translation rule; returns a new copy of the text, or NULL for lack of memory.
char *translate_text(const char *key, const char *display);
// Translates, records (while the run has room) and shows an alert.
void show_alert(const char *key, const char *display);
// The services once the refusal outside a handler is passed: vtnh_log_add,
// vtnh_indicator, vtnh_commit_connection, vtnh_handler_fail (vtnh_set is
// map_set_checked, vtnh_in_get is setting_value).
int log_add(const char *key, const char *display);
int commit_connection(const char *runtime_type, const char *url);
int handler_fail(const char *message);
// vtnh_mint_id: the setting "ID", minted through the uuid callback when it
// is empty; NULL on failure, with *status the failure's status.
const char *mint_id(int *status);
// vtnh_indicator: the callback (unless it runs) with on,
// and the run's record of whether it is shown.
void show_indicator(int on);
// Mints the connection ID as vtnh_mint_id does: 0, or the failure's status
// (-4 no uuid callback, -3 it failed, the refusal of storing "ID", -6).
int mint_id_status();

// Copies of a service's key and display text, taken before the translate
// callback runs, which may replace the storage they point into (a setting, a
// minted ID, the result message).
struct KeyedText {
    MallocPtr<char> key;      // the key, else the display text: the stored key
    MallocPtr<char> display;  // the display text, when there is a key too
    bool has_key = false;
    // Copies the texts (not both NULL); false for lack of memory.
    bool copy(const char *k, const char *d);
    // The translation rule on the copies; a new text, or NULL for lack of memory.
    char *translate() const;
};

}  // namespace vtnh_impl
