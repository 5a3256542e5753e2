/*
 * vtnh — native handler runtime.
 *
 * A host registers handler functions by name, opens an invocation for one
 * name, passes its arguments, runs it and reads back what the handler
 * decided. Beside invocations the library keeps an inventory of the handler
 * names that scanned page templates require, and a catalogue of known names.
 *
 * All texts are NUL-terminated UTF-8. Every pointer the library returns stays
 * owned by the library; the host never frees one. The library keeps one
 * process-wide state and takes no locks: call it from one thread at a time.
 */
#ifndef VTNH_H
#define VTNH_H

#include <stddef.h>

#if defined(VTNH_BUILDING) && defined(__GNUC__)
#define VTNH_API __attribute__((visibility("default")))
#else
#define VTNH_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes. Operations that can fail return one of these; the message of
 * the last failure is available from vtnh_last_error(). */
#define VTNH_OK 0
#define VTNH_ERR_NOT_REGISTERED (-1)
#define VTNH_ERR_BAD_ARGS (-2)
#define VTNH_ERR_HANDLER_FAILED (-3)
#define VTNH_ERR_NO_CALLBACK (-4)
#define VTNH_ERR_INVALID_ARG (-5)
#define VTNH_ERR_OOM (-6)

/* A handler: called with the invocation's handler name and the user pointer
 * given at registration; returns a status code. */
typedef int (*vtnh_handler_fn)(const char *name, void *user);

/* Shows an alert; text is valid only during the call. */
typedef void (*vtnh_alert_fn)(const char *text, void *user);
/* Translates a message key; returns the text to use, or NULL to keep display.
 * The returned text must stay valid until the callback is called again. */
typedef const char *(*vtnh_translate_fn)(const char *key, const char *display, void *user);
/* Shows (on = 1) or hides (on = 0) the busy indicator. */
typedef void (*vtnh_indicator_fn)(int on, void *user);
/* Writes a NUL-terminated identifier of at most cap bytes into buf; 0 on success. */
typedef int (*vtnh_uuid_fn)(char *buf, size_t cap, void *user);
/* Calls the settings-validation service. Writes at most cap bytes of response
 * into buf and returns 0; a negative result means no response; a positive
 * result asks to be called again with a buffer of that many bytes. */
typedef int (*vtnh_validation_fn)(const char *service, const char *request, char *buf, int cap,
                                  void *user);

/* ---- Lifecycle ---------------------------------------------------------- */

/* Releases the whole state and initialises afresh with the nine built-in
 * handlers. Returns 0, -5 inside a handler, or -6 when memory runs out. */
VTNH_API int vtnh_init(void);
/* Releases the whole state and leaves the library uninitialised
 * (refused, with a message only, inside a handler). */
VTNH_API void vtnh_shutdown(void);
/* The library version, "1.0.0"; a constant text. */
VTNH_API const char *vtnh_version(void);

/* ---- Status, last error and warnings ------------------------------------ */

/* The message of the last failure; never NULL, "" when none is held. */
VTNH_API const char *vtnh_last_error(void);
/* The name of a status code ("OK", "ERR_OOM", ...; "ERR_UNKNOWN" otherwise). */
VTNH_API const char *vtnh_strerror(int code);
/* Number of warnings held (0 to 256). */
VTNH_API int vtnh_warning_count(void);
/* The warning at index, oldest first, or NULL when index is out of range. */
VTNH_API const char *vtnh_warning(int index);

/* ---- Handler registry --------------------------------------------------- */

/* Registers fn under name (1 to 1024 bytes), replacing an existing entry in
 * place. Initialises the library when needed. Returns a status code. */
VTNH_API int vtnh_register(const char *name, vtnh_handler_fn fn, void *user);
/* Removes the handler of that name; -1 when it is not registered. */
VTNH_API int vtnh_unregister(const char *name);
/* 1 when a handler of that exact name is registered, else 0. */
VTNH_API int vtnh_is_registered(const char *name);
/* 1 when that handler is registered and still the built-in one, else 0. */
VTNH_API int vtnh_is_builtin(const char *name);
/* Number of registered handlers. */
VTNH_API int vtnh_count(void);
/* Name of the handler at index, in registration order, or NULL. */
VTNH_API const char *vtnh_name(int index);

/* ---- Host callbacks and context store ----------------------------------- */

/* Each installs (or with NULL removes) one callback with its user pointer.
 * Initialises the library when needed; -5 inside a handler. */
VTNH_API int vtnh_set_alert_cb(vtnh_alert_fn fn, void *user);
VTNH_API int vtnh_set_translate_cb(vtnh_translate_fn fn, void *user);
VTNH_API int vtnh_set_indicator_cb(vtnh_indicator_fn fn, void *user);
VTNH_API int vtnh_set_uuid_cb(vtnh_uuid_fn fn, void *user);
VTNH_API int vtnh_set_validation_cb(vtnh_validation_fn fn, void *user);
/* Stores a context value (a NULL value removes the key). Initialises the
 * library when needed. Returns a status code. */
VTNH_API int vtnh_set_context(const char *key, const char *value);
/* The context value of key, or NULL when it is not set. */
VTNH_API const char *vtnh_context_get(const char *key);

/* ---- Invocation --------------------------------------------------------- */

/* Discards the previous invocation and opens one for the handler name.
 * Initialises the library when needed. Returns a status code. */
VTNH_API int vtnh_invoke_begin(const char *name);
/* Sets one argument (a NULL value stores the key without a value). */
VTNH_API int vtnh_arg_set(const char *key, const char *value);
/* Merges the members of a JSON settings object into the arguments. */
VTNH_API int vtnh_arg_set_json(const char *json);
/* Installs the JSON object of the selected item. */
VTNH_API int vtnh_arg_set_item(const char *json);
/* Runs the handler of the open invocation and returns its status; -1 when no
 * handler of that name is registered. */
VTNH_API int vtnh_invoke(void);

/* ---- Selected item ------------------------------------------------------ */

/* The value at a dotted path of the selected item as text (objects and arrays
 * as compact JSON), or NULL. Valid until the next call. */
VTNH_API const char *vtnh_item_get(const char *path);
/* Inside a handler: replaces a top-level member of the item with a string
 * (or null for a NULL value). Returns a status code. */
VTNH_API int vtnh_item_set(const char *name, const char *value);
/* The whole item as compact JSON, or NULL. Valid until the next call. */
VTNH_API const char *vtnh_out_item_json(void);

/* ---- Handler services (inside a handler) -------------------------------- */

/* The current value of an argument or setting, or NULL. */
VTNH_API const char *vtnh_in_get(const char *key);
/* Writes a setting. Returns a status code. */
VTNH_API int vtnh_set(const char *key, const char *value);
/* Adds a translated log line. Returns a status code. */
VTNH_API int vtnh_log_add(const char *key, const char *display);
/* Shows or hides the host's busy indicator. Returns a status code. */
VTNH_API int vtnh_indicator(int on);
/* The connection ID: the "ID" setting, or a new one from the uuid callback
 * (stored as "ID"). NULL on failure. Valid until the next call. */
VTNH_API const char *vtnh_mint_id(void);
/* Stores "RuntimeType", "URL" (when not NULL) and an "ID". Returns a status code. */
VTNH_API int vtnh_commit_connection(const char *runtime_type, const char *url);

/* ---- Result record ------------------------------------------------------ */

/* Setters, inside a handler; each returns a status code. */
VTNH_API int vtnh_result_set_ok(int ok);
VTNH_API int vtnh_result_set_message(const char *key, const char *display);
VTNH_API int vtnh_result_set_intent(const char *name, int on);
VTNH_API int vtnh_result_set_new_page(const char *json);
VTNH_API int vtnh_result_set_item(const char *json);
VTNH_API int vtnh_result_add_setting(const char *json);

/* Getters, after vtnh_invoke: 0 or NULL before the run. */
VTNH_API int vtnh_result_ok(void);
VTNH_API const char *vtnh_result_message(void);
VTNH_API const char *vtnh_result_message_key(void);
/* The named intent ("ok", "dismiss", "go_back", "reload", "close"); -5 for
 * an unknown name. */
VTNH_API int vtnh_result_intent(const char *name);
VTNH_API int vtnh_result_dismiss(void);
VTNH_API int vtnh_result_go_back(void);
VTNH_API int vtnh_result_reload(void);
VTNH_API const char *vtnh_result_new_page(void);
VTNH_API const char *vtnh_result_item(void);
VTNH_API int vtnh_result_setting_count(void);
VTNH_API const char *vtnh_result_setting(int index);
VTNH_API int vtnh_log_count(void);
VTNH_API const char *vtnh_log_key(int index);
VTNH_API const char *vtnh_log_text(int index);

/* ---- Output map and change report --------------------------------------- */

/* Number of settings of the open invocation. */
VTNH_API int vtnh_out_count(void);
/* Key of the setting at index, in order, or NULL. */
VTNH_API const char *vtnh_out_key(int index);
/* Value of the named setting, or NULL (absent or without a value). */
VTNH_API const char *vtnh_out_value(const char *name);
/* After a run: 1 when the setting changed, added or removed; 0 unchanged;
 * -1 when the name is unknown. */
VTNH_API int vtnh_out_changed(const char *name);
/* After a run: number of settings the handler removed. */
VTNH_API int vtnh_out_removed_count(void);
/* The settings as one compact JSON object, or NULL. Valid until the next call. */
VTNH_API const char *vtnh_out_json(void);

/* ---- Summary ------------------------------------------------------------ */

/* The whole outcome of the latest run as one compact JSON object, or NULL
 * before a run. Valid until the next call. */
VTNH_API const char *vtnh_result_json(void);

/* ---- Template inventory ------------------------------------------------- */

/* Scans one JSON page template for handler nodes; returns how many it found,
 * or -5 / -6 on failure. */
VTNH_API int vtnh_scan_template(const char *json);
/* Forgets every scanned template and clears the warnings. */
VTNH_API void vtnh_scan_reset(void);
/* Handler nodes seen since the last reset. */
VTNH_API int vtnh_scan_node_count(void);
/* Handler nodes without a usable handler name since the last reset. */
VTNH_API int vtnh_scan_empty_count(void);
/* How often the scanned templates refer to name. */
VTNH_API int vtnh_required_refs(const char *name);
/* The distinct handler names the templates require, in byte order. */
VTNH_API int vtnh_required_count(void);
VTNH_API const char *vtnh_required(int index);
/* The required names that no registered handler covers. */
VTNH_API int vtnh_missing_count(void);
VTNH_API const char *vtnh_missing(int index);

/* ---- Known-handler catalogue -------------------------------------------- */

/* Number of known handler names (130). */
VTNH_API int vtnh_known_count(void);
/* The known name at index, in byte order, or NULL. */
VTNH_API const char *vtnh_known_name(int index);
/* "builtin", "connection", "service" or "shell" for a known name, else NULL. */
VTNH_API const char *vtnh_known_kind(const char *name);

#ifdef __cplusplus
}
#endif

#endif /* VTNH_H */
