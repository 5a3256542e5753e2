/* SPDX-License-Identifier: MIT */
/**
 * @file vtnh.h
 * @brief vtnh — native handler runtime: the whole interface.
 *
 * A host registers handler functions by name, opens an invocation for one
 * name, passes its arguments, runs it and reads back what the handler
 * decided. Beside invocations the library keeps an inventory of the handler
 * names that scanned page templates require, and a catalogue of known names.
 * Nine handlers are built in. The conventions below hold for every function;
 * each function's own comment says only what is particular to it.
 *
 * @par Results
 * A function that returns `int` and can fail returns a status: #VTNH_OK (0)
 * on success, else one of the negative `VTNH_ERR_*` codes, with a message
 * in vtnh_last_error(). A function that returns a text returns NULL when it
 * fails or finds nothing. Counts, flags and queries never fail: they answer
 * 0, -1 or NULL where their comment says so (the two list counts alone say
 * #VTNH_ERR_OOM when their list cannot be built), except that a call
 * refused because another thread is inside answers as its "Busy:" line
 * says (see Threads): a count #VTNH_ERR_BUSY, a flag 0. A failed call
 * leaves the state as it was unless its comment says what stays. Lack of memory is
 * #VTNH_ERR_OOM with "out of memory", also when a JSON text could not be
 * read for it; a text that is not valid UTF-8 is never reported so.
 *
 * @par Last error and warnings
 * Every thread has a last error of its own: vtnh_last_error() holds the
 * message of the calling thread's latest failure (at most 1023 bytes, a cut
 * falling back to the last whole UTF-8 character), and no other thread's
 * call changes it. Only these clear it, on the thread that makes them:
 * initialisation (explicit or implicit), a successful
 * vtnh_invoke_begin(), vtnh_invoke() just before it calls the handler
 * (so a handler and its callbacks, which run on that thread, share it), and
 * vtnh_resume() and vtnh_validation_answer() just before the deferred run
 * goes on; no
 * other success does, so the text means something only right after a call
 * of the same thread reported failure. It outlives vtnh_shutdown().
 * Warnings, like the rest of the state, are one set for the whole process.
 * Conditions that do not stop an operation are warnings
 * (at most 256, each cut to at most 511 bytes as the last error is, further
 * ones dropped); they are cleared by initialisation, vtnh_shutdown(),
 * vtnh_scan_reset(), vtnh_warnings_clear() and a vtnh_invoke_begin() whose
 * name passes its checks. The failure message of the latest run stays
 * readable as vtnh_result_error() after later calls have changed the last
 * error.
 *
 * @par Implicit initialisation
 * Eleven calls initialise the library when it is not initialised, exactly
 * as vtnh_init() does: vtnh_register(), vtnh_invoke_begin(), the five
 * `vtnh_set_*_cb` setters, vtnh_set_context(), vtnh_scan_template(),
 * vtnh_scan_located() and vtnh_scan_structure().
 * Every other call works on the state as it is (before the first
 * initialisation: no handlers, no context). Since a scan initialises
 * first, the setter that comes next keeps what was scanned; vtnh_init()
 * still releases everything.
 *
 * @par Inside and outside a handler
 * While a handler runs, the calls that would change the library frame, the
 * registry, the callbacks and context, or the invocation (vtnh_init(),
 * vtnh_shutdown(), vtnh_register(), vtnh_unregister(), the five callback
 * setters, vtnh_set_context(), vtnh_invoke_begin(), the three `vtnh_arg_*`
 * calls and vtnh_invoke()) are refused with #VTNH_ERR_INVALID_ARG and
 * change nothing (vtnh_shutdown() only writes its message). Conversely the
 * handler services (vtnh_set(), vtnh_item_set(), vtnh_log_add(),
 * vtnh_indicator(), vtnh_mint_id(), vtnh_commit_connection(),
 * vtnh_handler_fail(), vtnh_defer()) and the
 * `vtnh_result_set_*` / vtnh_result_add_setting() setters are refused with
 * #VTNH_ERR_INVALID_ARG ("... outside a handler") when no handler runs.
 * Everything else (getters, queries, context reads, scans, the catalogue,
 * errors and warnings) works in both situations.
 *
 * @par Callbacks
 * The five host callbacks are called synchronously, on the calling thread,
 * only while a handler runs, each with the user pointer installed with it;
 * a callback may call the library as the handler may. While a callback
 * runs, a library call that would call that same callback again behaves as
 * if that callback were not installed: translation keeps the display text
 * or the key, and minting fails as without a uuid callback.
 *
 * @par Handlers and callbacks return normally
 * A handler or callback must return to the library normally: never throw a
 * C++ exception out of it, and never leave it by `longjmp` (or end its
 * thread). The library is C; an exception that reaches it terminates the
 * process, and a non-local exit leaves the library inside the call for
 * good (it refuses every other thread, and the operations refused inside a
 * handler, from then on). C++ hosts can use vtnh.hpp, which stops every
 * exception at the boundary.
 *
 * @par Texts and ownership
 * All texts are NUL-terminated UTF-8. The library copies every text it
 * keeps; the caller keeps what it passes. Every operation reads, checks and
 * copies its text arguments before it frees or replaces anything the
 * library owns, so a text the library returned may be passed straight back
 * in. Every pointer the library returns stays the library's; the host never
 * frees one. The rule: **a returned text stays valid until the change its
 * function's comment names**, and never past the release of the state
 * (vtnh_init(), an implicit initialisation, vtnh_shutdown()); a text of a
 * list goes when that list is rebuilt, also by a change that left that entry
 * as it was. In detail, a text is valid:
 * - for the whole life of the process when it is a constant:
 *   vtnh_version(), vtnh_strerror(), vtnh_known_name(), vtnh_known_kind();
 *   vtnh_last_error() is one buffer, always valid, whose content changes;
 * - for the five caching getters vtnh_result_json(), vtnh_out_json(),
 *   vtnh_out_item_json(), vtnh_item_get() and vtnh_mint_id(): until the
 *   same getter builds a different text (for vtnh_item_get(), one for the
 *   same path; each path keeps its own text). Asked again while what it
 *   shows is unchanged, a getter returns the very text it returned before;
 *   a call that finds nothing returns NULL and leaves the previous text
 *   valid; a new invocation frees none of them;
 * - for the result record (vtnh_result_message() and the other result and
 *   log getters): until the next run starts (vtnh_invoke()), so that a
 *   result text can be passed to the next invocation, as in
 *   `vtnh_invoke_begin(next); vtnh_arg_set_item(item)` with `item` from
 *   vtnh_result_item();
 * - for every other text, until the entry or list it belongs to is
 *   replaced, removed or rebuilt: a setting by vtnh_invoke_begin() or a new
 *   value, a name list by a change of the registry or the scans. Each
 *   function's comment names what ends its texts.
 *
 * @par Interface versions
 * Every function is exported under the symbol version node of the release
 * that added it: `VTNH_1.0` for the first interface, `VTNH_1.1` (which
 * inherits `VTNH_1.0`) for the functions marked "@since 1.1", `VTNH_1.2`
 * (which inherits `VTNH_1.1`) for those marked "@since 1.2". A function of
 * a released node never changes its node, signature, or the documented
 * outcome of a call; a later release may change only the text
 * vtnh_version() answers (the release's own), add members at the end of the
 * summary, and give a new status, message or warning where it mends a case
 * that an earlier release reported as a success or as the wrong failure
 * (docs/conventions.md lists them).
 *
 * @par Threads
 * One process-wide state, one thread at a time. While a library call is in
 * progress on one thread (a handler or callback it runs included), a call
 * from any other thread is refused and touches nothing of the state. By
 * default it is refused at once; after vtnh_set_busy_timeout() it first
 * waits up to that many milliseconds for the library, and waiting threads
 * are served in the order they arrived. A refused call writes "library in
 * use by another thread" into its own thread's last error and answers as
 * the "Busy:" line of its comment says:
 * - "Busy: #VTNH_ERR_BUSY." for every function that returns a status or a
 *   count (a code that no call returns otherwise, so that a refused count
 *   is never read as "nothing");
 * - "Busy: 0." for the flags and yes-or-no queries (so that no refused
 *   flag reads as yes);
 * - "Busy: NULL." for the functions that return a text;
 * - "Busy: does nothing." for the `void` functions.
 * "Any thread." marks the functions that are never refused: the constants
 * (vtnh_version(), vtnh_strerror(), vtnh_known_count(), vtnh_known_name(),
 * vtnh_known_kind()), vtnh_last_error() (each thread reads its own) and
 * vtnh_set_busy_timeout(). Calls from the thread inside (a handler or
 * callback calling back) never wait and work as described above, and
 * threads that take turns are all served. Since every wait is bounded, a
 * handler that waits for another thread that waits for the library is
 * freed when that thread's time is up (its call is refused). The library
 * starts no threads of its own; handlers and callbacks run inside the call
 * that triggered them.
 */
#ifndef VTNH_H
#define VTNH_H

#include <stddef.h>

#include "vtnh_version.h"

#if defined(VTNH_BUILDING) && defined(__GNUC__)
#define VTNH_API __attribute__((visibility("default")))
#else
#define VTNH_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** @name Status codes
 * vtnh_strerror() gives each code's name ("OK", "ERR_NOT_REGISTERED", ...).
 * @{ */
/** Success. */
#define VTNH_OK 0
/** No handler of that name is registered (vtnh_invoke(), vtnh_unregister()). */
#define VTNH_ERR_NOT_REGISTERED (-1)
/** The invocation's arguments or selected item do not allow the work. */
#define VTNH_ERR_BAD_ARGS (-2)
/** A handler, or a host service it relies on, failed; also any handler
 *  result that is not one of these codes. */
#define VTNH_ERR_HANDLER_FAILED (-3)
/** A callback or context value that the operation needs is not installed. */
#define VTNH_ERR_NO_CALLBACK (-4)
/** An argument is invalid or over a limit, or the call is not allowed now. */
#define VTNH_ERR_INVALID_ARG (-5)
/** Memory ran out ("out of memory"). */
#define VTNH_ERR_OOM (-6)
/** Refused because another thread is inside the library ("library in use
 *  by another thread"); never a handler's own result.
 *  @since 1.2 */
#define VTNH_ERR_BUSY (-7)
/** The run was deferred and is not finished: vtnh_resume(),
 *  vtnh_validation_answer() or vtnh_cancel() ends it (docs/async.md). A
 *  handler's own return value is not read as this code unless it called
 *  vtnh_defer().
 *  @since 1.2 */
#define VTNH_PENDING (-8)
/** A pending run that was cancelled (vtnh_cancel(), vtnh_init(),
 *  vtnh_shutdown()).
 *  @since 1.2 */
#define VTNH_ERR_CANCELLED (-9)
/** @} */

/** @name Limits
 * The limits the library enforces, for hosts that check before they call.
 * @{ */
/** Handler names are 1 to this many bytes. */
#define VTNH_MAX_NAME_BYTES 1024
/** Map and context keys are at most this many bytes. */
#define VTNH_MAX_KEY_BYTES 65536
/** Values set one at a time are at most this many bytes. */
#define VTNH_MAX_VALUE_BYTES 16777216
/** A map (the arguments and settings, the context) holds at most this many
 *  keys. */
#define VTNH_MAX_MAP_ENTRIES 4096
/** JSON texts read (arguments, items, pages, templates) are at most this
 *  many bytes. */
#define VTNH_MAX_JSON_BYTES 67108864
/** The template scan walks values nested this deep (the root is depth 0);
 *  each value one level deeper gives a warning and is not entered. */
#define VTNH_MAX_SCAN_DEPTH 512
/** At most this many warnings are held; further ones are dropped. */
#define VTNH_MAX_WARNINGS 256
/** A warning keeps at most this many bytes. */
#define VTNH_MAX_WARNING_BYTES 511
/** The last error text keeps at most this many bytes. */
#define VTNH_MAX_ERROR_BYTES 1023
/** A run keeps at most this many log lines. */
#define VTNH_MAX_LOG_LINES 4096
/** A run records at most this many alerts (further ones are still shown). */
#define VTNH_MAX_ALERTS 4096
/** A run keeps at most this many settings objects. */
#define VTNH_MAX_SETTINGS 4096
/** The size of the buffer a #vtnh_uuid_fn writes into; it may write
 *  VTNH_UUID_BUFFER_BYTES - 1 bytes. */
#define VTNH_UUID_BUFFER_BYTES 256
/** The bytes a #vtnh_validation_fn may write on its first call. */
#define VTNH_VALIDATION_FIRST_CAP 65536
/** The largest buffer a #vtnh_validation_fn may ask for. */
#define VTNH_VALIDATION_MAX_CAP 16777216
/** @} */

/** A handler registered by name.
 * @param name the invocation's handler name: the library's copy, valid
 *        during the call only
 * @param user the user pointer given to vtnh_register() (NULL for the
 *        built-ins)
 * @return a status code; any other value becomes #VTNH_ERR_HANDLER_FAILED. */
typedef int (*vtnh_handler_fn)(const char *name, void *user);

/** A run's completion token (vtnh_defer()): a generation number, never 0 and
 *  never given twice in a process.
 *  @since 1.2 */
typedef unsigned long long vtnh_token;

/** Shows an alert. text is the final, translated text, valid during the
 *  call only; the alert is already recorded in the result when it is called. */
typedef void (*vtnh_alert_fn)(const char *text, void *user);
/** Translates a message key for log lines, alerts and the result message.
 * @param key the message key, or "" when there is none
 * @param display the display text, else the key, else ""
 * @return the text to use, or NULL to keep display. The library copies it
 *         at once; it must stay valid until the callback is called again. */
typedef const char *(*vtnh_translate_fn)(const char *key, const char *display, void *user);
/** Shows (on = 1) or hides (on = 0) the busy indicator. */
typedef void (*vtnh_indicator_fn)(int on, void *user);
/** Writes a new identifier into buf, a zero-filled buffer of cap + 1 bytes
 *  (cap is 255); the library forces a NUL into buf[cap] afterwards.
 * @return 0 on success; a non-zero result or an empty text is a failure. */
typedef int (*vtnh_uuid_fn)(char *buf, size_t cap, void *user);
/** Calls the settings-validation service on the library's behalf. Since
 *  1.2 it may answer later instead: it calls vtnh_defer() and returns
 *  #VTNH_PENDING, and the host delivers the whole answer with
 *  vtnh_validation_answer() (a #VTNH_PENDING without vtnh_defer() is "no
 *  answer", as any negative result).
 * @param service "debrid" or "mediaserver"
 * @param request the request document (compact JSON), valid during the call
 * @param buf a zero-filled buffer of cap + 1 bytes for the answer
 * @param cap the bytes the callback may write: 65536 on the first call
 * @return 0 with the answer in buf (read up to its first NUL, at most cap
 *         bytes); negative for no answer; on the first call, a positive n
 *         larger than cap and at most 16777216 to be called once more with
 *         the same request and a fresh buffer of exactly n bytes. Any other
 *         positive n, and any positive result of that second call, fails
 *         the run with #VTNH_ERR_HANDLER_FAILED. */
typedef int (*vtnh_validation_fn)(const char *service, const char *request, char *buf, int cap,
                                  void *user);

/* ---- Lifecycle ---------------------------------------------------------- */

/** Releases the whole state and initialises afresh with the nine built-in
 *  handlers; the host's handlers, callbacks, context values, scans, the
 *  invocation, the cached texts, the warnings and the last error are gone.
 * @return #VTNH_OK, #VTNH_ERR_INVALID_ARG inside a handler, or
 *         #VTNH_ERR_OOM (the built-ins registered so far stay).
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_init(void);
/** Releases the whole state and leaves the library uninitialised; the last
 *  error text keeps its content. Inside a handler it only writes the
 *  message "vtnh_shutdown inside a handler".
 *  Busy: does nothing. */
VTNH_API void vtnh_shutdown(void);
/** The library version, #VTNH_VERSION_STRING; also before initialisation.
 *  Any thread. */
VTNH_API const char *vtnh_version(void);

/* ---- Status, last error and warnings ------------------------------------ */

/** The message of the calling thread's latest failure, "" when none is
 *  held; never NULL. The text is the calling thread's own buffer, valid
 *  while the thread lives, and only that thread's calls change it ("last error
 *  unavailable: too many threads", a constant, for a thread beyond the 128
 *  that can hold a text at the same time).
 *  Any thread. */
VTNH_API const char *vtnh_last_error(void);
/** The name of a status code ("OK", "ERR_OOM", ...), "ERR_UNKNOWN" for any
 *  other value.
 *  Any thread. */
VTNH_API const char *vtnh_strerror(int code);
/** How long a call from another thread waits for the library while one
 *  thread is inside, in milliseconds, for the whole process: 0 (the
 *  default) refuses at once, more waits at most that long, in the order the
 *  threads arrived, and then refuses with #VTNH_ERR_BUSY. A thread already
 *  waiting keeps its own time; the thread inside never waits. Works before
 *  initialisation and is kept by vtnh_init() and vtnh_shutdown().
 *  @since 1.2
 * @return #VTNH_OK, or #VTNH_ERR_INVALID_ARG for a negative number.
 *  Any thread. */
VTNH_API int vtnh_set_busy_timeout(int milliseconds);
/** The number of warnings held, 0 to 256.
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_warning_count(void);
/** The warning at index, oldest first, or NULL out of range; valid until
 *  the warnings are cleared.
 *  Busy: NULL. */
VTNH_API const char *vtnh_warning(int index);
/** Clears the warnings, and nothing else: the templates scanned, the
 *  invocation and the last error stay. Works in and outside a handler and
 *  before initialisation.
 *  @since 1.1
 * @return #VTNH_OK.
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_warnings_clear(void);

/* ---- Handler registry --------------------------------------------------- */

/** Registers fn under name (1 to 1024 bytes, compared exactly). An existing
 *  entry of that name takes fn and user in place, keeps its index and no
 *  longer counts as built-in. Initialises implicitly.
 * @return #VTNH_OK, #VTNH_ERR_INVALID_ARG (name, NULL fn, inside a
 *         handler) or #VTNH_ERR_OOM.
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_register(const char *name, vtnh_handler_fn fn, void *user);
/** Removes the handler of that name; later entries move one index down. A
 *  removed built-in comes back only with the next initialisation.
 * @return #VTNH_OK, #VTNH_ERR_NOT_REGISTERED, or #VTNH_ERR_INVALID_ARG.
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_unregister(const char *name);
/** 1 when a handler of exactly that name is registered, else 0.
 *  Busy: 0. */
VTNH_API int vtnh_is_registered(const char *name);
/** 1 when that handler is registered and still the built-in one, else 0.
 *  Busy: 0. */
VTNH_API int vtnh_is_builtin(const char *name);
/** The number of registered handlers (0 before initialisation).
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_count(void);
/** The name of the handler at index, in registration order, or NULL out of
 *  range; valid until that handler is unregistered.
 *  Busy: NULL. */
VTNH_API const char *vtnh_name(int index);

/* ---- Host callbacks and context store ----------------------------------- */

/** Installs (or with NULL removes) the alert callback and its user pointer.
 *  Initialises implicitly; #VTNH_ERR_INVALID_ARG inside a handler.
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_set_alert_cb(vtnh_alert_fn fn, void *user);
/** Installs (or with NULL removes) the translate callback; as
 *  vtnh_set_alert_cb(). Without one, texts stay as the handler gave them.
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_set_translate_cb(vtnh_translate_fn fn, void *user);
/** Installs (or with NULL removes) the busy-indicator callback; as
 *  vtnh_set_alert_cb().
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_set_indicator_cb(vtnh_indicator_fn fn, void *user);
/** Installs (or with NULL removes) the identifier callback; as
 *  vtnh_set_alert_cb(). Without one, minting an ID fails with
 *  #VTNH_ERR_NO_CALLBACK.
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_set_uuid_cb(vtnh_uuid_fn fn, void *user);
/** Installs (or with NULL removes) the validation callback; as
 *  vtnh_set_alert_cb(). Without one, the validation built-ins fail with
 *  #VTNH_ERR_NO_CALLBACK.
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_set_validation_cb(vtnh_validation_fn fn, void *user);
/** Stores a context value under key (1 to 65536 bytes; the value up to
 *  16777216 bytes; at most 4096 keys); a NULL value removes the key (also
 *  #VTNH_OK when it is absent). Initialises implicitly.
 * @return #VTNH_OK, #VTNH_ERR_INVALID_ARG or #VTNH_ERR_OOM.
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_set_context(const char *key, const char *value);
/** The context value of key ("" for an empty one), or NULL when it is not
 *  set; valid until the key is set again or removed.
 *  Busy: NULL. */
VTNH_API const char *vtnh_context_get(const char *key);

/* ---- Invocation --------------------------------------------------------- */

/** Discards the previous invocation (arguments, item, result record) and
 *  opens one for the handler name (1 to 1024 bytes); clears the warnings
 *  and the last error. A refused name, or one that cannot be copied
 *  (#VTNH_ERR_OOM), leaves the previous invocation as it was and readable.
 *  Initialises implicitly.
 * @return #VTNH_OK, #VTNH_ERR_INVALID_ARG or #VTNH_ERR_OOM.
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_invoke_begin(const char *name);
/** Sets one argument: key up to 65536 bytes (may be empty), value up to
 *  16777216 bytes or NULL for a key without a value, at most 4096 keys. A
 *  key set again keeps its place, takes the new value and adds a warning.
 *  This and the next three calls are refused with #VTNH_ERR_INVALID_ARG
 *  before vtnh_invoke_begin() and inside a handler.
 * @return #VTNH_OK, #VTNH_ERR_INVALID_ARG or #VTNH_ERR_OOM.
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_arg_set(const char *key, const char *value);
/** Merges the members of a JSON settings object into the arguments, in
 *  order. Comments, trailing commas, Infinity/NaN and a byte-order mark are
 *  read; numbers keep their source text, true and false become "true" and
 *  "false", null a key without a value. A member whose value is an object
 *  or array, and an object that would take the arguments past 4096 keys
 *  (each new key counted once), refuse the whole merge before anything is
 *  stored; a repeated key adds a warning. A merge that runs out of memory
 *  while it stores keeps the members stored before the failing one.
 * @return #VTNH_OK, #VTNH_ERR_INVALID_ARG or #VTNH_ERR_OOM (also when the
 *         text runs the reader out of memory; nothing is stored then).
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_arg_set_json(const char *json);
/** Installs a copy of the JSON object of the selected item, replacing an
 *  earlier one; a refused text, or one that cannot be read or copied for
 *  lack of memory, keeps the earlier item.
 * @return #VTNH_OK, #VTNH_ERR_INVALID_ARG or #VTNH_ERR_OOM.
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_arg_set_item(const char *json);
/** Runs the handler of the open invocation and returns its status. It may
 *  run again in the same invocation: the settings the first run left are
 *  the second run's arguments. When the copy of the settings that the
 *  change report compares against cannot be made (#VTNH_ERR_OOM), the
 *  handler does not run and the run is not done: the result getters, the
 *  change report and the summary answer as before a run.
 * @return the handler's status (a value that is not a status code becomes
 *         #VTNH_ERR_HANDLER_FAILED, and so does every status after the
 *         handler called vtnh_handler_fail()), #VTNH_PENDING when the
 *         handler deferred the run (vtnh_defer()), #VTNH_ERR_NOT_REGISTERED,
 *         #VTNH_ERR_INVALID_ARG or #VTNH_ERR_OOM.
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_invoke(void);

/* ---- Runs that finish later -------------------------------------------- */

/** @name Deferred runs
 * A handler (or a callback it runs, or a continuation) may defer its run:
 * it calls vtnh_defer() and returns #VTNH_PENDING; vtnh_invoke() then
 * returns #VTNH_PENDING and the thread leaves the library. The run is
 * pending until one call ends it, from any thread: vtnh_resume() (a run a
 * handler deferred), vtnh_validation_answer() (a run a validation callback
 * deferred) or vtnh_cancel(); vtnh_init() and vtnh_shutdown() cancel it
 * first. At most one run is pending, since it is the open invocation.
 *
 * While a run is pending, the calls that would change or read the open
 * invocation are refused (#VTNH_ERR_INVALID_ARG, or NULL for a text) with
 * the message "<call>: run of \"<name>\" is pending (token <n>)":
 * vtnh_invoke_begin(), the three `vtnh_arg_*` calls, vtnh_invoke(), every
 * result, log and alert getter (vtnh_result_*() readers, vtnh_log_*(),
 * vtnh_alert_count(), vtnh_alert()), the output map (vtnh_out_*()),
 * vtnh_result_json(), vtnh_item_get(), vtnh_out_item_json(), vtnh_in_get(),
 * and the handler services and result setters. Everything else (scans,
 * lists, the registry, callbacks, context, warnings, the catalogue, errors,
 * the constants) works as when no run is open.
 *
 * A token that is not the pending run's (never given, already used, of a
 * run cancelled or ended, or from before an initialisation) is refused with
 * #VTNH_ERR_INVALID_ARG and touches nothing.
 * @{ */

/** Inside a handler, a continuation, or a callback either runs: asks to
 *  defer the run and writes its token into *token (the same token when
 *  called again before the handler returns). The run becomes pending only
 *  when the handler then returns #VTNH_PENDING; any other return, or
 *  vtnh_handler_fail(), drops the deferral (the token is void) and the run
 *  ends as without it.
 *  @code vtnh_token t; int rc = vtnh_defer(&t); queue_work(t); return rc; @endcode
 *  @since 1.2
 * @return #VTNH_PENDING, or #VTNH_ERR_INVALID_ARG (token NULL, outside a
 *         handler).
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_defer(vtnh_token *token);
/** Continues the pending run of token, from any thread: clears the last
 *  error and calls fn(name, user) as the handler again (every handler
 *  service works, fn may defer again, and its return value is read as the
 *  handler's), then ends the run exactly as vtnh_invoke() does (change
 *  report against the settings before the handler first ran, status, last
 *  error, summary).
 *  @since 1.2
 * @return the run's status as vtnh_invoke() returns it, #VTNH_PENDING when
 *         fn deferred again, or #VTNH_ERR_INVALID_ARG touching nothing (a
 *         token that is not the pending run's, a run that waits for a
 *         validation answer, NULL fn). Refused as busy, the run stays
 *         pending: try again, or set a wait with vtnh_set_busy_timeout().
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_resume(vtnh_token token, vtnh_handler_fn fn, void *user);
/** Ends the pending run of token with the status #VTNH_ERR_CANCELLED and the
 *  failure message "handler \"<name>\": run cancelled" (vtnh_result_error(),
 *  the summary); nothing of the run is called any more. When the run left
 *  the busy indicator shown, the indicator callback is called once with 0.
 *  The last error is not written.
 *  @since 1.2
 * @return #VTNH_OK, or #VTNH_ERR_INVALID_ARG touching nothing.
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_cancel(vtnh_token token);
/** Delivers the whole answer of a validation callback that deferred, from
 *  any thread: answer (up to #VTNH_VALIDATION_MAX_CAP bytes; NULL or "" is
 *  no answer) is read as if the callback had written it into its buffer and
 *  returned 0, and the built-in goes on exactly as then (its messages, the
 *  merge, the minted ID, the alerts, the indicator off).
 *  @since 1.2
 * @return the run's status as vtnh_invoke() returns it, or
 *         #VTNH_ERR_INVALID_ARG (a token that is not a pending validation's,
 *         an answer over the limit) or #VTNH_ERR_OOM (copying the answer),
 *         touching nothing; refused as busy, the run stays pending.
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_validation_answer(vtnh_token token, const char *answer);
/** The token of the pending run, or 0 when no run is pending.
 *  @since 1.2
 *  Busy: 0. */
VTNH_API vtnh_token vtnh_pending(void);
/** @} */

/* ---- Selected item ------------------------------------------------------ */

/** The value at a dotted path of the selected item ("a.b.c"; member names
 *  match with ASCII letter case folded, the last match winning): a string
 *  as its bytes, a number as its source text, "true" or "false", an object
 *  or array as compact JSON. NULL for a null or missing value, or without
 *  an item. Works in and outside a handler; a caching getter that keeps one
 *  text per path, so texts of different paths may be used together.
 *  Busy: NULL. */
VTNH_API const char *vtnh_item_get(const char *path);
/** Replaces a top-level member of the item: every member whose name matches
 *  with ASCII letter case folded is removed, and the member is appended
 *  with name as written and the value as a JSON string (null for NULL).
 * @return #VTNH_OK, #VTNH_ERR_INVALID_ARG (empty or dotted name, over a
 *         limit), #VTNH_ERR_BAD_ARGS without an item, or #VTNH_ERR_OOM; on
 *         failure the item is exactly as it was.
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_item_set(const char *name, const char *value);
/** The whole item, as the handler left it, as compact JSON; NULL without an
 *  item or when it cannot be written. A caching getter.
 *  Busy: NULL. */
VTNH_API const char *vtnh_out_item_json(void);

/* ---- Handler services (inside a handler) -------------------------------- */

/** The current value of an argument or setting, or NULL when absent or
 *  without a value. Works whenever an invocation is open, in and outside a
 *  handler; valid until that key's value is replaced or the settings are
 *  emptied.
 *  Busy: NULL. */
VTNH_API const char *vtnh_in_get(const char *key);
/** Writes a setting, with the limits of vtnh_arg_set() and no warning.
 * @return #VTNH_OK, #VTNH_ERR_INVALID_ARG or #VTNH_ERR_OOM.
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_set(const char *key, const char *value);
/** Adds a log line: its text is display (else key) after translation, its
 *  key is key (else display). At most 4096 lines per run.
 * @return #VTNH_OK, #VTNH_ERR_INVALID_ARG (both NULL, log full) or
 *         #VTNH_ERR_OOM.
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_log_add(const char *key, const char *display);
/** Shows (non-zero, passed as 1) or hides the host's busy indicator;
 *  #VTNH_OK also without an indicator callback.
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_indicator(int on);
/** The connection ID: the "ID" setting when it is not empty, else a new one
 *  from the uuid callback, stored as "ID". A caching getter.
 * @return the ID, or NULL: #VTNH_ERR_NO_CALLBACK without a uuid callback,
 *         #VTNH_ERR_HANDLER_FAILED when it fails, the refusal of storing
 *         "ID", or #VTNH_ERR_OOM ("out of memory").
 *  Busy: NULL. */
VTNH_API const char *vtnh_mint_id(void);
/** Stores "RuntimeType", "URL" (unless url is NULL) and an "ID" as
 *  vtnh_mint_id() gives it; checks first that an ID can be had.
 * @return #VTNH_OK, #VTNH_ERR_INVALID_ARG (empty runtime type),
 *         #VTNH_ERR_NO_CALLBACK (no "ID" and no uuid callback; nothing
 *         written), #VTNH_ERR_HANDLER_FAILED (minting failed; "RuntimeType"
 *         and "URL" stay), #VTNH_ERR_OOM (also when minting runs out of
 *         memory), or the refusal of a store.
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_commit_connection(const char *runtime_type, const char *url);
/** Fails the run with the handler's own message: when the handler returns,
 *  whatever it returns, vtnh_invoke() returns #VTNH_ERR_HANDLER_FAILED and
 *  vtnh_last_error(), vtnh_result_error() and the summary's "error" hold
 *  message (cut to #VTNH_MAX_ERROR_BYTES bytes; a later call replaces it).
 *  A NULL or empty message fails the run with the message vtnh_invoke()
 *  writes for a failing handler without one. The message is also the last
 *  error at once.
 *  @since 1.1
 *  @code return vtnh_handler_fail("no server answered"); @endcode
 * @return #VTNH_ERR_HANDLER_FAILED, or #VTNH_ERR_INVALID_ARG outside a
 *         handler (the run is then not touched).
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_handler_fail(const char *message);

/* ---- Result record ------------------------------------------------------ */

/** Sets the OK outcome (non-zero counts as 1).
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_result_set_ok(int ok);
/** Sets the message: its text is display (else key) after translation, its
 *  key is key (else display). Both NULL clears the message, which then does
 *  not count as a result.
 * @return #VTNH_OK or #VTNH_ERR_OOM (the previous message stays).
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_result_set_message(const char *key, const char *display);
/** Sets the intent "ok", "dismiss", "go_back", "reload" or "close" (exact
 *  names) to on (non-zero counts as 1).
 * @return #VTNH_OK or #VTNH_ERR_INVALID_ARG for any other name.
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_result_set_intent(const char *name, int on);
/** Sets the new page to the JSON object json, kept in compact form (numbers
 *  as their source text); a later call replaces it, a failed one keeps it.
 * @return #VTNH_OK, #VTNH_ERR_INVALID_ARG (unreadable, not an object, a
 *         name or string that is not valid UTF-8: "new_page: text is not
 *         valid UTF-8", or a NaN or Infinity: "new_page: NaN and Infinity
 *         are not JSON") or #VTNH_ERR_OOM.
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_result_set_new_page(const char *json);
/** Sets the replacement item, as vtnh_result_set_new_page() does.
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_result_set_item(const char *json);
/** Appends one settings object, as vtnh_result_set_new_page() reads it; at
 *  most 4096 per run (then #VTNH_ERR_INVALID_ARG).
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_result_add_setting(const char *json);

/** The OK outcome of the latest run. This and every getter below of the
 *  result record answer 0 or NULL until vtnh_invoke() has returned, also
 *  after a new vtnh_invoke_begin(); their texts are valid until the field
 *  is set again or the next vtnh_invoke() starts, so they may be passed to
 *  the next invocation.
 *  Busy: 0. */
VTNH_API int vtnh_result_ok(void);
/** The message text (translated), or NULL.
 *  Busy: NULL. */
VTNH_API const char *vtnh_result_message(void);
/** The message key, or NULL.
 *  Busy: NULL. */
VTNH_API const char *vtnh_result_message_key(void);
/** The named intent ("ok", "dismiss", "go_back", "reload", "close"), 0 or
 *  1; #VTNH_ERR_INVALID_ARG (with a message) for any other name, also
 *  before a run.
 *  Busy: 0. */
VTNH_API int vtnh_result_intent(const char *name);
/** The "dismiss" intent.
 *  Busy: 0. */
VTNH_API int vtnh_result_dismiss(void);
/** The "go_back" intent.
 *  Busy: 0. */
VTNH_API int vtnh_result_go_back(void);
/** The "reload" intent.
 *  Busy: 0. */
VTNH_API int vtnh_result_reload(void);
/** The "close" intent.
 *  @since 1.1
 *  Busy: 0. */
VTNH_API int vtnh_result_close(void);
/** 1 when the handler set anything in the result record (the OK outcome, a
 *  message, an intent, a new page, an item or a settings object; not a log
 *  line, an alert or a setting), else 0: the summary's "has_result".
 *  @since 1.1
 *  Busy: 0. */
VTNH_API int vtnh_result_has_result(void);
/** The failure message of the latest run, the summary's "error": the last
 *  error text as vtnh_invoke() left it when the run's status is not
 *  #VTNH_OK (the handler's own one after vtnh_handler_fail()); NULL when the
 *  run succeeded.
 *  @since 1.1
 *  Busy: NULL. */
VTNH_API const char *vtnh_result_error(void);
/** The new page as its stored compact JSON text, or NULL.
 *  Busy: NULL. */
VTNH_API const char *vtnh_result_new_page(void);
/** The replacement item as its stored compact JSON text, or NULL.
 *  Busy: NULL. */
VTNH_API const char *vtnh_result_item(void);
/** The number of settings objects added.
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_result_setting_count(void);
/** The settings object at index, in the order added, or NULL out of range.
 *  Busy: NULL. */
VTNH_API const char *vtnh_result_setting(int index);
/** The number of log lines.
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_log_count(void);
/** The key of the log line at index, or NULL out of range.
 *  Busy: NULL. */
VTNH_API const char *vtnh_log_key(int index);
/** The text of the log line at index, or NULL out of range.
 *  Busy: NULL. */
VTNH_API const char *vtnh_log_text(int index);
/** The number of alerts the run recorded (at most #VTNH_MAX_ALERTS).
 *  @since 1.1
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_alert_count(void);
/** The text of the alert at index, as it was shown (translated), in the
 *  order raised, or NULL out of range.
 *  @since 1.1
 *  Busy: NULL. */
VTNH_API const char *vtnh_alert(int index);

/* ---- Output map and change report --------------------------------------- */

/** The number of settings of the open invocation: the arguments before the
 *  run, the handler's settings after it; 0 when no invocation is open.
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_out_count(void);
/** The key of the setting at index, in order, or NULL; valid until the
 *  settings are emptied (vtnh_invoke_begin(), the "ResetAppSettings"
 *  built-in).
 *  Busy: NULL. */
VTNH_API const char *vtnh_out_key(int index);
/** The value of the named setting, or NULL (absent or without a value);
 *  valid until that value is replaced or the settings are emptied.
 *  Busy: NULL. */
VTNH_API const char *vtnh_out_value(const char *name);
/** After a run: 1 when the setting was added, changed (also to or from no
 *  value) or removed, 0 when unchanged, -1 when the name is in neither the
 *  settings nor the run's starting copy, or before a run.
 *  Busy: 0. */
VTNH_API int vtnh_out_changed(const char *name);
/** After a run: the number of settings the run removed (0 before a run).
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_out_removed_count(void);
/** After a run: the key of the index-th removed setting, in the order of
 *  the run's starting copy (the summary's "removed"), or NULL out of range
 *  or before a run; valid until the next vtnh_invoke() or
 *  vtnh_invoke_begin().
 *  @since 1.1
 *  Busy: NULL. */
VTNH_API const char *vtnh_out_removed(int index);
/** The settings as one compact JSON object (a key without a value as
 *  null; each invalid UTF-8 sequence of a key or value written as U+FFFD,
 *  while vtnh_out_key() and vtnh_out_value() keep the bytes as stored);
 *  NULL when no invocation is open or memory runs out. A caching getter.
 *  Busy: NULL. */
VTNH_API const char *vtnh_out_json(void);

/* ---- Summary ------------------------------------------------------------ */

/** The whole outcome of the latest run as one compact JSON object (members
 *  in docs/summary.md), whole or not at all: NULL before a run, or when
 *  memory runs out while it is built or written (then with the last error
 *  "out of memory"). Each invalid UTF-8 sequence of a text in it is written
 *  as U+FFFD. A caching getter.
 *  Busy: NULL. */
VTNH_API const char *vtnh_result_json(void);

/* ---- Template inventory ------------------------------------------------- */

/** Scans one JSON page template (up to 67108864 bytes; comments, trailing
 *  commas and a byte-order mark are read) for handler nodes, objects whose
 *  "Type" starts with "NativeHandler", and counts the names in their
 *  "DefaultValue". Odd shapes give warnings, never a failure; a name over
 *  #VTNH_MAX_NAME_BYTES is counted and gets the warning "scan: handler name
 *  over 1024 bytes cannot be registered" (vtnh_register() refuses it). Initialises
 *  implicitly, so that the setter that comes next keeps the scan.
 * @return the handler nodes found in this template (0 or more),
 *         #VTNH_ERR_INVALID_ARG (NULL, too long, not JSON) or #VTNH_ERR_OOM
 *         (the names counted before stay).
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_scan_template(const char *json);

/** The kinds of the sites a located scan reports (vtnh_scan_site.kind): a
 *  handler node, or one of the scan's warnings, whose text the site holds.
 *  @since 1.2 */
#define VTNH_SITE_NODE 0
/** "scan: template root is not an object (legacy cannot load it)" @since 1.2 */
#define VTNH_SITE_ROOT_NOT_OBJECT 1
/** "scan: nesting deeper than 512 skipped" @since 1.2 */
#define VTNH_SITE_TOO_DEEP 2
/** "scan: DefaultValue is an object/array (legacy throws)" @since 1.2 */
#define VTNH_SITE_CONTAINER_NAME 3
/** "scan: handler name with embedded NUL ignored" @since 1.2 */
#define VTNH_SITE_NUL_NAME 4
/** "scan: handler name over 1024 bytes cannot be registered" (the node
 *  still counts its name) @since 1.2 */
#define VTNH_SITE_LONG_NAME 5
/** vtnh_scan_structure() only: an object that is no handler node and
 *  whose last "Type" member has a string value. @since 1.2 */
#define VTNH_SITE_TYPED 6
/** vtnh_scan_structure() only: a member that a later member of the same
 *  object with the same name replaces (names compared unescaped, ASCII
 *  letters folded to lower case, as the scan compares "Type" and
 *  "DefaultValue"). @since 1.2 */
#define VTNH_SITE_REPLACED 7
/** vtnh_scan_structure() only: a handler node inside the value of a
 *  replaced member, which a reader of the object never reaches. @since 1.2 */
#define VTNH_SITE_DEAD 8

/** A handler node or a warning of a located scan, with byte offsets from
 *  the start of the scanned text (a byte-order mark counts). An offset of a
 *  string is that of its opening quote.
 *  @since 1.2 */
typedef struct vtnh_scan_site {
    /** #VTNH_SITE_NODE, the warning's kind, or one of the structure's
     *  kinds (#VTNH_SITE_TYPED, #VTNH_SITE_REPLACED, #VTNH_SITE_DEAD). */
    int kind;
    /** A node: its first member's key. A warning: the value it is about
     *  (the root; each value skipped for its depth, of an object each
     *  member's value; the "DefaultValue" value). Typed: the object's
     *  first member's key. Replaced: the replaced member's key. Dead: the
     *  node's first member's key (as its node site has it). */
    int offset;
    /** A node: its "Type" value (the last "Type" member's). Typed: that
     *  "Type" value. Replaced: the value of the last member of that name.
     *  Else -1. */
    int type_offset;
    /** A node: its "DefaultValue" member's key (the last one's); -1 for a
     *  node without one. Replaced: the key of the last member of that
     *  name. Dead: the key of the outermost replaced member that holds the
     *  node. Else -1. */
    int member_offset;
    /** A node: that member's value; -1 for a node without one. Replaced:
     *  the replaced member's value. Else -1. */
    int value_offset;
    /** A node: the length of the name it counts, 0 when it counts none.
     *  Else 0. */
    int name_length;
    /** A node: the name it counts (name_length bytes and a NUL), NULL when
     *  it counts none (a node of vtnh_scan_empty_count()). A warning: its
     *  text. The structure's kinds: NULL. */
    const char *text;
} vtnh_scan_site;

/** Scans the length bytes at json (no NUL needed after them; a NUL among
 *  them is not JSON) as vtnh_scan_template() scans a text: the same count,
 *  the same names counted and the same warnings listed. With sites NULL it
 *  is the scan alone (site_count is then ignored). Otherwise *sites and
 *  *site_count receive every handler node and every warning of this scan,
 *  also those the warning list had no room for, in the order the scan meets
 *  them: the nodes in the text order of their objects, each node's warning
 *  right after it. The sites stay valid until the next vtnh_scan_located()
 *  or vtnh_scan_structure() that asks for sites, vtnh_scan_reset(),
 *  vtnh_init() or vtnh_shutdown(). On a failure *sites is NULL and
 *  *site_count 0 (a call refused for another thread touches neither).
 *  Initialises implicitly, as vtnh_scan_template() does.
 * @return the handler nodes found in this template (0 or more),
 *         #VTNH_ERR_INVALID_ARG (json NULL, length over 67108864, not JSON,
 *         or sites without site_count) or #VTNH_ERR_OOM (the names counted
 *         before stay).
 *  @since 1.2
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_scan_located(const char *json, size_t length, const vtnh_scan_site **sites,
                               int *site_count);
/** vtnh_scan_located(), and with sites not NULL, after the scan's own
 *  sites, the sites that describe the template's objects, ordered by offset
 *  (at one offset, an object's own site before its first member's): each
 *  object that is no handler node and whose last "Type" member has a
 *  string value (#VTNH_SITE_TYPED), each member that a later member of its
 *  object with the same name replaces
 *  (#VTNH_SITE_REPLACED), and each handler node inside a replaced member's
 *  value (#VTNH_SITE_DEAD), at every depth. These count toward nothing
 *  else: not the count, not the warnings. The count, the warnings, the
 *  failures and the lifetime of the sites are those of
 *  vtnh_scan_located() (the sites stay valid until the next located or
 *  structure scan that asks for sites, vtnh_scan_reset(), vtnh_init() or
 *  vtnh_shutdown()). With sites NULL it is vtnh_scan_located() without
 *  sites. Initialises implicitly.
 * @return as vtnh_scan_located().
 *  @since 1.2
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_scan_structure(const char *json, size_t length, const vtnh_scan_site **sites,
                                 int *site_count);
/** Forgets every scanned template and clears the warnings.
 *  Busy: does nothing. */
VTNH_API void vtnh_scan_reset(void);
/** The handler nodes seen since the last reset; this count and the two
 *  below stop at INT_MAX.
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_scan_node_count(void);
/** The handler nodes without a usable handler name since the last reset.
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_scan_empty_count(void);
/** How often the scanned templates refer to name (exact bytes); 0 for none.
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_required_refs(const char *name);
/** The number of distinct handler names the templates require, or
 *  #VTNH_ERR_OOM with "out of memory" when the list cannot be built (the
 *  next call builds it again; a loop up to the count stays safe). A
 *  successful call leaves the last error as it is.
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_required_count(void);
/** The required name at index, in byte order, or NULL out of range, or NULL
 *  with "out of memory" when the list cannot be built. Valid until this
 *  list is rebuilt: by a list read after a scan or a registry change, by
 *  vtnh_scan_reset() or by initialisation.
 *  Busy: NULL. */
VTNH_API const char *vtnh_required(int index);
/** The number of required names that no registered handler covers; as
 *  vtnh_required_count(), #VTNH_ERR_OOM when the list cannot be built.
 *  Busy: #VTNH_ERR_BUSY. */
VTNH_API int vtnh_missing_count(void);
/** The missing name at index, in byte order, or NULL (also with "out of
 *  memory", as vtnh_required()); valid as vtnh_required()'s names are. The
 *  list follows the registry: a name registered leaves it at the next read
 *  and the later names move up, so a loop that registers them walks from the
 *  end, `for (int i = vtnh_missing_count() - 1; i >= 0; i--)
 *  vtnh_register(vtnh_missing(i), fn, user);`.
 *  Busy: NULL. */
VTNH_API const char *vtnh_missing(int index);

/* ---- Known-handler catalogue -------------------------------------------- */

/** The number of known handler names, 130.
 *  Any thread. */
VTNH_API int vtnh_known_count(void);
/** The known name at index, in byte order, or NULL out of range.
 *  Any thread. */
VTNH_API const char *vtnh_known_name(int index);
/** "builtin", "connection", "service" or "shell" for a known name (exact
 *  bytes), else NULL.
 *  Any thread. */
VTNH_API const char *vtnh_known_kind(const char *name);

#ifdef __cplusplus
}
#endif

#endif /* VTNH_H */
