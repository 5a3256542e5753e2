// SPDX-License-Identifier: MIT
// Invocation and results: the invocation frame with its maps `out` and
// `snapshot`, the selected item, the handler services, the result record,
// the output map with its change report and the summary.
#pragma once

#include <yyjson.h>

#include "../base/memory.hpp"
#include "../base/text.hpp"
#include "../state/state.hpp"

namespace vtnh {

// ---- frame -------------------------------------------------------------
// vtnh_invoke_begin once the library is initialised and the name read: the
// check, then a new frame named name in place of the one before.
int begin_invocation(const char *name);
// Throws the open invocation away: `out`, `snapshot`, the item document,
// the handler name and the frame's flags. The result record stays, unseen
// (its getters answer only after a run), until the next run empties it with
// result_reset or the state is freed, so that the host may pass its texts
// on to the next invocation.
void invocation_reset();
// Every field of the result record back to 0 or NULL, its texts freed.
void result_reset();

// g_run_err (src/state/globals.cpp) is the failure message of the latest
// run.
// The message of a handler that failed with rc without one of its own, into
// the last error text.
void set_handler_failure(int rc);
// The run's failure message, or NULL when the latest run succeeded or there
// was none.
const char *run_error();

// ---- the settings map `out` ----------------------------------------------
// Copies `out` into `snapshot`; false for lack of memory.
bool copy_out_to_snapshot();
// The limited set into `out`: NULL key, key and value lengths, map full.
int map_set_checked(const char *key, const char *value);
// map_set_checked for a key whose index in `out` the caller has just looked
// up with kv_find (-1: absent), so that `out` is searched once.
int map_set_checked_at(const char *key, const char *value, int found);
// Merges the members of a settings object into `out`.
int merge_settings(yyjson_val *v);
// `out` as a compact JSON object (see kv_map_json); NULL when the write fails.
char *map_json(bool replace_invalid);

// ---- output map -------------------------------------------------------------
// The change test of one name: 1 changed, 0 unchanged, -1 in neither map;
// hint is the index tried first in both maps.
int out_changed_at(const char *name, int hint);
// The removal test: the snapshot's key at position i is gone from `out`.
bool snapshot_key_removed(int i);

// ---- services -------------------------------------------------------------
// The translation rule; returns a new copy of the text, or NULL for lack of memory.
char *translate_text(const char *key, const char *display);
// Translates, records (while the run has room) and shows an alert.
void show_alert(const char *key, const char *display);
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

}  // namespace vtnh
