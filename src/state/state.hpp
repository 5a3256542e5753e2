// SPDX-License-Identifier: MIT
// The library state: one record per layer composed into the one state record
// G, the warnings, the registry, the host callbacks and the context store,
// and the guards of the operations that may or may not run while a handler
// runs.
#pragma once

#include <cstdint>
#include <cstdlib>

#include <yyjson.h>

#include "../base/keyindex.hpp"
#include "../base/limits.hpp"
#include "../base/list.hpp"
#include "../base/status.hpp"
#include "../base/strmap.hpp"
#include "../base/thread_guard.hpp"
#include "vtnh.h"

namespace vtnh {

// ---- The records of the state --------------------------------------------

struct HandlerEntry {
    char *name;
    vtnh_handler_fn fn;
    void *user;
    int builtin;  // registered by initialisation and not replaced since
};

// A slot of the reference table of handler names found in templates.
struct RefSlot {
    char *name;  // NULL marks an empty slot
    int refs;
    uint32_t len;  // strlen(name): a name comes from a text of at most kMaxJson bytes
};
// On every target the three fields lie without padding (16 bytes with 64-bit
// pointers, 12 with 32-bit ones), and every name length fits in len.
static_assert(sizeof(RefSlot) == sizeof(char *) + sizeof(int) + sizeof(uint32_t));
static_assert(kMaxJson <= UINT32_MAX);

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

// The state is one record per layer, composed into the one process-wide
// record G. Each starts zeroed (static storage); initialisation and
// vtnh_shutdown free what they own and zero them again. Counts are int
// throughout, as the interface hands them out; only the reference table's
// sizes are 64-bit.

// The handler registry (src/state/registry.cpp), in registration order.
struct Registry {
    HandlerEntry *handlers;
    int handler_count;
    int handler_capacity;    // doubles from 64, never shrinks until freed
    KeyIndex handler_index;  // finds a name's entry once there are more than a handful
    // Raised on every registration, replacement and removal; only compared
    // for equality, with the generation a list was built at.
    int registry_generation;
};

// The host callbacks, each with the user pointer passed back to it, and the
// context store (src/state/hooks.cpp).
struct Hooks {
    vtnh_alert_fn alert_cb;
    void *alert_user;
    vtnh_translate_fn translate_cb;
    void *translate_user;
    vtnh_indicator_fn indicator_cb;
    void *indicator_user;
    vtnh_uuid_fn uuid_cb;
    void *uuid_user;
    vtnh_validation_fn validation_cb;
    void *validation_user;
    StrMap context;
};

// The warning list (src/state/warnings.cpp): at most kMaxWarnings texts of
// at most 511 bytes, cleared by initialisation, vtnh_invoke_begin and
// vtnh_scan_reset.
struct Warnings {
    char *warnings[kMaxWarnings];
    int warning_count;
};

// The template inventory (src/inventory/): the open-addressing reference
// table and the lists built from it.
struct Inventory {
    RefSlot *ref_slots;
    uint64_t ref_capacity;  // slots allocated, a power of two (or 0)
    uint64_t ref_distinct;  // slots holding a name
    int scan_node_count;
    int scan_empty_count;  // handler nodes without a usable name
    // Raised by every successful scan and every scan reset; only compared
    // for equality.
    int scan_generation;
    // The required and missing lists are caches, rebuilt on the next read
    // when they are not valid or the generations they were built at (scan,
    // and for the missing list also registry) have moved on.
    TextList required_names;  // sorted
    int required_built_scan;
    int required_valid;
    TextList missing_names;  // required names not registered, in their order
    int missing_built_registry;
    int missing_built_scan;
    int missing_valid;
};

// The invocation frame, a small state machine:
//   closed        no vtnh_invoke_begin since initialisation or the last reset.
//   open          vtnh_invoke_begin has run; the arguments may be set and
//                 `out` read.
//   running       the handler runs inside vtnh_invoke (first run of the
//                 frame): the frame operations refuse, the services and
//                 result setters work.
//   run           vtnh_invoke has run for the open frame with a whole
//                 snapshot; the result getters, the change report and the
//                 summary answer.
//   running_again the handler runs again in a frame that has run: running,
//                 and the getters still answer as after a run.
// vtnh_invoke_begin opens a new frame, not run. vtnh_invoke may run the same
// frame again; one whose snapshot fails leaves it open, not run.
enum class Phase : int { closed = 0, open, running, run, running_again };

// The invocation (src/invocation/): the frame, its maps, the selected item
// and the texts its getters handed out.
struct Invocation {
    Phase phase;
    char *invocation_name;
    StrMap out;                // the arguments, then the settings the handler leaves
    StrMap snapshot;           // copy of `out` taken just before the handler runs
    yyjson_mut_doc *item_doc;  // the selected item, or NULL
    int item_doc_generation;   // raised whenever item_doc is replaced or dropped

    // The texts last handed to the host by the caching getters; each call of
    // the same getter that builds a different text frees the one before.
    // vtnh_item_get keeps one text per path (item_get_texts, path to text)
    // for the item document of item_get_doc, the generation they were read
    // from; item_get_cache is the one text shared by the paths beyond the
    // map's capacity.
    char *out_json_cache;
    char *out_item_json_cache;
    char *item_get_cache;
    StrMap item_get_texts;
    int item_get_doc;
    char *minted_id_cache;

    // The positions in `snapshot` of the keys that `out` no longer holds, in
    // order: built by vtnh_out_removed when the key sets have changed since
    // (kv_key_changes() differs from removed_key_changes), so that reading
    // every removed key costs one pass over `snapshot`. Freed with the
    // invocation.
    int *removed_at;
    int removed_n;
    unsigned removed_key_changes;
    int removed_valid;

    bool is_open() const { return phase != Phase::closed; }
    // A handler runs: the frame operations refuse, the services work.
    bool handler_running() const {
        return phase == Phase::running || phase == Phase::running_again;
    }
    // The frame has run: the result getters, change report and summary answer.
    bool has_run() const { return phase == Phase::run || phase == Phase::running_again; }
};

// The result record of the latest run (src/invocation/result.cpp).
struct RunResult {
    int result_code;  // status of the last run
    int intent_ok;
    int intent_dismiss;
    int intent_go_back;
    int intent_reload;
    int intent_close;
    int result_touched;  // a result setter has run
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
    char *result_json_cache;  // the text vtnh_result_json handed out last
};

// The one process-wide state record, composed of the layers' records.
struct State {
    int initialized;  // the lifecycle's: vtnh_init or an implicit one has run
    Registry registry;
    Hooks hooks;
    Warnings warnings;
    Inventory inventory;
    Invocation invocation;
    RunResult result;
};

// The process-wide variables of the state layer and above, defined together
// in src/state/globals.cpp, which says what each holds.
extern State G;
extern char g_run_err[kErrBuf];

// ---- Warnings --------------------------------------------------------------

// Adds the formatted warning (cut after 511 bytes on a character boundary)
// while the list has room; a warning that cannot be stored is dropped.
void warn(const char *fmt, ...) VTNH_PRINTF(1, 2);
void warnings_clear();

// ---- Guards ----------------------------------------------------------------

// 0 while no handler runs, else -5 with "<op> inside a handler<hint>".
int refuse_inside_handler(const char *op, const char *hint = "");
// 0 while a handler runs, else -5 with "<op> outside a handler".
int refuse_outside_handler(const char *op);

// ---- Registry --------------------------------------------------------------

// A handler name: not NULL, 1 to kMaxName bytes.
bool handler_name_ok(const char *name);
// 0 for a handler name, else -5 with "<label>: empty, NULL or over-long name".
int check_handler_name(const char *name, const char *label);
// The registration of vtnh_register once the library is initialised and the
// name read: the checks, then a new entry or the replacement of the entry of
// that name.
int register_handler(const char *name, vtnh_handler_fn fn, void *user);
// Index of the handler entry with exactly that name, or -1.
int find_handler(const char *name);
// Frees every entry and the array; registry_generation is left unchanged.
void registry_free();

// ---- Host callbacks and context --------------------------------------------

// vtnh_set_context once the library is initialised and the texts read: the
// checks, then the store (a NULL value removes the key).
int set_context_value(const char *key, const char *value);
// The context value of key, or NULL when it is not set or empty.
const char *context_value(const char *key);

// No host callback is ever re-entered: while one runs, a library call that
// would call it again sees it as not installed. Each flag is set while its
// callback runs. The flags lie outside the state record, so that an
// initialisation from inside a callback does not forget them. The validation
// callback needs none: only a validation handler calls it, and no handler can
// be run while one runs.
struct CallbacksRunning {
    bool alert, translate, indicator, uuid;
};
extern CallbacksRunning running_callbacks;

// The installed callback, or NULL while it is running.
template <typename Fn>
Fn callable(Fn fn, bool running) {
    return running ? nullptr : fn;
}

// Marks a callback as running for the lifetime of the scope.
class CallbackScope {
public:
    explicit CallbackScope(bool &running) : running_(running) { running_ = true; }
    ~CallbackScope() { running_ = false; }
    CallbackScope(const CallbackScope &) = delete;
    CallbackScope &operator=(const CallbackScope &) = delete;

private:
    bool &running_;
};

}  // namespace vtnh
