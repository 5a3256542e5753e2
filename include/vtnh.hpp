// SPDX-License-Identifier: MIT
/**
 * @file vtnh.hpp
 * @brief vtnh for C++17 hosts: the whole interface of vtnh.h with handlers
 *        and callbacks as any callable, their exceptions stopped at the
 *        boundary, an invocation object, and getters that copy.
 *
 * Header-only; it needs nothing but vtnh.h and the C++17 standard library,
 * and the library itself stays C. Everything of vtnh.h still applies (one
 * thread at a time, the guards inside and outside a handler, the statuses
 * and messages); every function here names the C call it makes. This header
 * adds:
 *
 * - **No exception crosses into the library.** A handler that throws ends
 *   its run with #VTNH_ERR_HANDLER_FAILED and the exception's `what()` as
 *   the run's message (vtnh_result_message()) and its failure message
 *   (vtnh_handler_fail(): the last error after the run,
 *   vtnh_result_error()); "unknown exception" for one
 *   that is not a `std::exception`. A callback that throws gives the
 *   library that callback's "no answer": no alert shown, the display text
 *   kept, no indicator change, no identifier, no validation answer.
 * - **Texts copied.** Every getter returns a `std::string` (in a
 *   `std::optional` where the library may give NULL), so no text dies under
 *   the caller; every text argument is a `std::string_view`, passed on as a
 *   NUL-terminated copy (an embedded NUL ends the text). Where the C call
 *   takes NULL for "none", the argument is a `std::optional` and
 *   `std::nullopt` passes NULL.
 * - **The callables are kept** for as long as the library may call them: a
 *   handler until its name is registered again or unregistered through this
 *   header, a callback until it is set again through this header, and both
 *   until vtnh::init() or vtnh::shutdown() has released the library's state.
 *   The table that keeps them is never destroyed, so a handler may also run
 *   from the destructor of a static object, after `main` has returned.
 *
 * @par Exceptions
 * By default the header stops exceptions as said above, which needs them
 * enabled. Compiled without exceptions (`-fno-exceptions`, or with
 * `VTNH_HPP_EXCEPTIONS` defined as 0 before the include) it calls the
 * callables without a `try`: a callable must then not throw, and what the
 * standard library would throw (a `std::bad_alloc` of a copy) ends the
 * process, as it does everywhere in such a build. Everything else is the
 * same in both modes.
 */
#ifndef VTNH_HPP
#define VTNH_HPP

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vtnh.h"

/** @def VTNH_HPP_EXCEPTIONS
 * 1 when the header stops exceptions at the boundary (the default when
 * exceptions are enabled), 0 when it calls the callables without a `try`
 * (the default without them). Define it before the include to choose. */
#ifndef VTNH_HPP_EXCEPTIONS
#if defined(__cpp_exceptions) || defined(__EXCEPTIONS) || defined(_CPPUNWIND)
#define VTNH_HPP_EXCEPTIONS 1
#else
#define VTNH_HPP_EXCEPTIONS 0
#endif
#endif

#if VTNH_HPP_EXCEPTIONS
#include <exception>
#endif

namespace vtnh {

/** A handler: called with the invocation's handler name, returns a status. */
using Handler = std::function<int(std::string_view name)>;
/** The alert callback: the final, translated alert text. */
using AlertFn = std::function<void(std::string_view text)>;
/** The translate callback: the text to show, or std::nullopt to keep
 *  display. */
using TranslateFn =
    std::function<std::optional<std::string>(std::string_view key, std::string_view display)>;
/** The busy-indicator callback: true to show it, false to hide it. */
using IndicatorFn = std::function<void(bool on)>;
/** The identifier callback: a new identifier of 1 to 255 bytes, or
 *  std::nullopt (an empty or longer text counts as a failure too). */
using UuidFn = std::function<std::optional<std::string>()>;
/** The validation callback: the service's answer to the request, or
 *  std::nullopt for no answer. The buffer protocol of vtnh.h is handled
 *  here: the callable is called once per request, whatever the answer's
 *  size. */
using ValidationFn =
    std::function<std::optional<std::string>(std::string_view service, std::string_view request)>;

/** A text argument that may be absent: std::nullopt passes NULL (pass
 *  std::nullopt, never a null `const char *`). */
using OptText = std::optional<std::string_view>;

namespace detail {

inline std::optional<std::string> copy(const char *text) {
    if (!text) return std::nullopt;
    return std::string(text);
}

// A NUL-terminated copy of an optional text argument, and the pointer the C
// call takes (NULL for std::nullopt).
class CText {
public:
    CText(OptText text) : has_(text.has_value()) {
        if (text) text_.assign(text->data(), text->size());
    }
    const char *get() const { return has_ ? text_.c_str() : nullptr; }

private:
    std::string text_;
    bool has_;
};

// What a handler's exception becomes: the run's message, and the run's
// failure with that text (the last error after the run, vtnh_result_error()).
inline int handler_failed(const char *what) noexcept {
    vtnh_result_set_message(nullptr, what);
    return vtnh_handler_fail(what);
}

struct TranslateSlot {
    TranslateFn fn;
    std::string last;  // the answer handed to the library, valid until the next call
};

struct ValidationSlot {
    ValidationFn fn;
    std::optional<std::string> pending;  // an answer waiting for its larger buffer
};

// The callables the library may call, with the lock that guards this
// bookkeeping (the library itself refuses a second thread).
struct Kept {
    std::mutex lock;
    std::map<std::string, std::unique_ptr<Handler>, std::less<>> handlers;
    std::unique_ptr<AlertFn> alert;
    std::unique_ptr<TranslateSlot> translate;
    std::unique_ptr<IndicatorFn> indicator;
    std::unique_ptr<UuidFn> uuid;
    std::unique_ptr<ValidationSlot> validation;
    unsigned long invocations = 0;  // raised by every Invocation that opens
    unsigned long deferrals = 0;    // raised by every vtnh::defer() that succeeds

    // The library has released its state: it calls none of them any more.
    void release_all() {
        handlers.clear();
        alert.reset();
        translate.reset();
        indicator.reset();
        uuid.reset();
        validation.reset();
    }
};

// The table is made on first use and never destroyed: the library may call
// a kept callable from a static object's destructor, after the destructors
// of function-local statics have run. Its storage is static; what it holds
// stays reachable through it until the process ends.
inline Kept &kept() {
    alignas(Kept) static unsigned char storage[sizeof(Kept)];
    static Kept *const k = new (storage) Kept();
    return *k;
}

inline int call_handler(const char *name, void *user) noexcept {
#if VTNH_HPP_EXCEPTIONS
    try {
        return (*static_cast<Handler *>(user))(name);
    } catch (const std::exception &e) {
        return handler_failed(e.what());
    } catch (...) {
        return handler_failed("unknown exception");
    }
#else
    return (*static_cast<Handler *>(user))(name);
#endif
}

// Runs f, which must not let an exception out into the library: one that
// f throws is dropped and fallback is returned instead.
template <typename R, typename F>
R guarded(R fallback, F f) noexcept {
#if VTNH_HPP_EXCEPTIONS
    try {
        return f();
    } catch (...) {
        return fallback;
    }
#else
    (void)fallback;
    return f();
#endif
}

inline void call_alert(const char *text, void *user) noexcept {
    guarded(0, [&] {
        (*static_cast<AlertFn *>(user))(text);
        return 0;
    });
}

inline const char *call_translate(const char *key, const char *display, void *user) noexcept {
    auto *slot = static_cast<TranslateSlot *>(user);
    return guarded(static_cast<const char *>(nullptr), [&]() -> const char * {
        std::optional<std::string> text = slot->fn(key, display);
        if (!text) return nullptr;
        slot->last = std::move(*text);
        return slot->last.c_str();
    });
}

// A pending run is cancelled before init() and shutdown() take the lock:
// the cancel may call the indicator callable, which may call this header.
inline void cancel_pending() {
    if (vtnh_token token = vtnh_pending()) vtnh_cancel(token);
}

inline void call_indicator(int on, void *user) noexcept {
    guarded(0, [&] {
        (*static_cast<IndicatorFn *>(user))(on != 0);
        return 0;
    });
}

inline int call_uuid(char *buf, size_t cap, void *user) noexcept {
    return guarded(1, [&] {
        std::optional<std::string> id = (*static_cast<UuidFn *>(user))();
        if (!id || id->empty() || id->size() > cap) return 1;
        memcpy(buf, id->data(), id->size());
        return 0;
    });
}

inline int call_validation(const char *service, const char *request, char *buf, int cap,
                           void *user) noexcept {
    auto *slot = static_cast<ValidationSlot *>(user);
    // The first call of an exchange has the first buffer size; a later one
    // is the call with the larger buffer that the answer asked for.
    if (cap <= VTNH_VALIDATION_FIRST_CAP || !slot->pending) {
        slot->pending.reset();
        unsigned long deferrals = kept().deferrals;
        slot->pending =
            guarded(std::optional<std::string>(), [&] { return slot->fn(service, request); });
        // No answer after vtnh::defer(): the answer comes later (Deferred::answer).
        if (!slot->pending) return kept().deferrals != deferrals ? VTNH_PENDING : -1;
    }
    const std::string &answer = *slot->pending;
    // The library reads the answer up to its first NUL.
    size_t len = std::min(answer.find('\0'), answer.size());
    if (len > static_cast<size_t>(cap)) return len > INT_MAX ? INT_MAX : static_cast<int>(len);
    memcpy(buf, answer.data(), len);
    slot->pending.reset();
    return 0;
}

// A handler made of any callable taking the name (or nothing) and
// returning a status (or nothing, for success).
template <typename F>
Handler make_handler(F f) {
    return [f = std::move(f)](std::string_view name) mutable -> int {
        if constexpr (std::is_invocable_v<F &, std::string_view>) {
            if constexpr (std::is_void_v<std::invoke_result_t<F &, std::string_view>>) {
                f(name);
                return VTNH_OK;
            } else {
                return static_cast<int>(f(name));
            }
        } else {
            static_assert(std::is_invocable_v<F &>,
                          "a handler takes the handler name (std::string_view) or nothing");
            if constexpr (std::is_void_v<std::invoke_result_t<F &>>) {
                f();
                return VTNH_OK;
            } else {
                return static_cast<int>(f());
            }
        }
    };
}

// Installs a callback through setter: fn with holder as its user pointer,
// or none when the callable is empty; the holder is kept on success.
template <typename Holder, typename CFn, typename Setter>
int install(std::unique_ptr<Holder> &slot, std::unique_ptr<Holder> holder, bool empty, CFn fn,
            Setter setter) {
    std::lock_guard<std::mutex> hold(kept().lock);
    int rc = empty ? setter(nullptr, nullptr) : setter(fn, holder.get());
    if (rc == VTNH_OK) slot = empty ? nullptr : std::move(holder);
    return rc;
}

// A list the library gives as a count and an indexed getter, copied.
template <typename Count, typename At>
std::vector<std::string> list(Count count, At at) {
    std::vector<std::string> items;
    for (int i = 0, n = count(); i < n; i++)
        if (const char *s = at(i)) items.emplace_back(s);
    return items;
}

// A name list that may not be built for lack of memory (its count is then
// #VTNH_ERR_OOM): std::nullopt then.
template <typename Count, typename At>
std::optional<std::vector<std::string>> built_list(Count count, At at) {
    int n = count();
    if (n < 0) return std::nullopt;
    std::vector<std::string> items;
    items.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
        const char *s = at(i);
        if (!s) return std::nullopt;
        items.emplace_back(s);
    }
    return items;
}

}  // namespace detail

// ---- Lifecycle -------------------------------------------------------------------

/** vtnh_init(): releases the whole state and initialises afresh; the
 *  callables kept for the released state are let go (also when the
 *  initialisation ran out of memory).
 * @return vtnh_init()'s status. */
inline int init() {
    detail::cancel_pending();
    std::lock_guard<std::mutex> hold(detail::kept().lock);
    int rc = vtnh_init();
    if (rc == VTNH_OK || rc == VTNH_ERR_OOM) detail::kept().release_all();
    return rc;
}
/** vtnh_shutdown(): releases the whole state and leaves the library
 *  uninitialised, and lets the kept callables go. Refused inside a handler
 *  (or while another thread is inside), when both stay. */
inline void shutdown() {
    detail::cancel_pending();
    std::lock_guard<std::mutex> hold(detail::kept().lock);
    vtnh_shutdown();
    // A handler is registered while one runs, so no handler at all means
    // that the state was released (or held none of these callables).
    if (vtnh_count() == 0) detail::kept().release_all();
}
/** vtnh_version(): the library version, as the library answers it. */
inline std::string version() { return vtnh_version(); }

// ---- Status, last error and warnings ------------------------------------------------

/** vtnh_last_error(): the calling thread's last error (its latest failure,
 *  or the refusal of its call while another thread was inside), copied. */
inline std::string last_error() { return vtnh_last_error(); }
/** vtnh_strerror(): the name of a status code. */
inline std::string status_name(int code) { return vtnh_strerror(code); }
/** vtnh_warning_count() and vtnh_warning(): the warnings held, oldest
 *  first. */
inline std::vector<std::string> warnings() {
    return detail::list(vtnh_warning_count, vtnh_warning);
}
/** vtnh_warnings_clear(): clears the warnings and nothing else. */
inline int warnings_clear() { return vtnh_warnings_clear(); }

// ---- Threads -------------------------------------------------------------------

/** The status of a call refused because another thread is inside the
 *  library (#VTNH_ERR_BUSY), never the same as an invalid argument's. A
 *  refused flag answers false and a refused text std::nullopt; last_error()
 *  then says "library in use by another thread". */
inline constexpr int busy = VTNH_ERR_BUSY;
/** status is the refusal of a call made while another thread was inside. */
constexpr bool is_busy(int status) { return status == busy; }
/** vtnh_set_busy_timeout(): how long a call from another thread waits for
 *  the library before it is refused; zero refuses at once, a wait longer
 *  than INT_MAX milliseconds waits INT_MAX.
 * @return #VTNH_OK, or #VTNH_ERR_INVALID_ARG for a negative wait. */
inline int set_busy_timeout(std::chrono::milliseconds wait) {
    auto ms = wait.count();
    return vtnh_set_busy_timeout(ms > INT_MAX ? INT_MAX : ms < 0 ? -1 : static_cast<int>(ms));
}

// ---- Handlers and callbacks --------------------------------------------------

/** Registers any callable as the handler of name: it is called with the
 *  handler name (or with nothing) and returns a status (or nothing, for
 *  #VTNH_OK). Its exceptions end the run as said above.
 * @return the status of vtnh_register(). */
template <typename F>
int register_handler(std::string_view name, F f) {
    auto handler = std::make_unique<Handler>(detail::make_handler(std::move(f)));
    std::string key(name);
    std::lock_guard<std::mutex> hold(detail::kept().lock);
    int rc = vtnh_register(key.c_str(), &detail::call_handler, handler.get());
    // The library no longer calls a callable this name had before.
    if (rc == VTNH_OK) detail::kept().handlers[key] = std::move(handler);
    return rc;
}

/** Unregisters name and lets its callable go. @return vtnh_unregister()'s status. */
inline int unregister_handler(std::string_view name) {
    std::string key(name);
    std::lock_guard<std::mutex> hold(detail::kept().lock);
    int rc = vtnh_unregister(key.c_str());
    if (rc == VTNH_OK) detail::kept().handlers.erase(key);
    return rc;
}

/** vtnh_is_registered(). */
inline bool is_registered(std::string_view name) {
    return vtnh_is_registered(std::string(name).c_str()) == 1;
}
/** vtnh_is_builtin(). */
inline bool is_builtin(std::string_view name) {
    return vtnh_is_builtin(std::string(name).c_str()) == 1;
}
/** vtnh_count() and vtnh_name(): the registered names in registration
 *  order. */
inline std::vector<std::string> handler_names() { return detail::list(vtnh_count, vtnh_name); }

/** Installs the alert callback (an empty one removes it). */
inline int set_alert(AlertFn fn) {
    bool empty = !fn;
    return detail::install(detail::kept().alert, std::make_unique<AlertFn>(std::move(fn)), empty,
                           &detail::call_alert, vtnh_set_alert_cb);
}
/** Installs the translate callback (an empty one removes it). */
inline int set_translate(TranslateFn fn) {
    bool empty = !fn;
    auto holder = std::make_unique<detail::TranslateSlot>();
    holder->fn = std::move(fn);
    return detail::install(detail::kept().translate, std::move(holder), empty,
                           &detail::call_translate, vtnh_set_translate_cb);
}
/** Installs the busy-indicator callback (an empty one removes it). */
inline int set_indicator(IndicatorFn fn) {
    bool empty = !fn;
    return detail::install(detail::kept().indicator, std::make_unique<IndicatorFn>(std::move(fn)),
                           empty, &detail::call_indicator, vtnh_set_indicator_cb);
}
/** Installs the identifier callback (an empty one removes it). */
inline int set_uuid(UuidFn fn) {
    bool empty = !fn;
    return detail::install(detail::kept().uuid, std::make_unique<UuidFn>(std::move(fn)), empty,
                           &detail::call_uuid, vtnh_set_uuid_cb);
}
/** Installs the validation callback (an empty one removes it). */
inline int set_validation(ValidationFn fn) {
    bool empty = !fn;
    auto holder = std::make_unique<detail::ValidationSlot>();
    holder->fn = std::move(fn);
    return detail::install(detail::kept().validation, std::move(holder), empty,
                           &detail::call_validation, vtnh_set_validation_cb);
}

// ---- Context ------------------------------------------------------------------------

/** vtnh_set_context(): stores (or with std::nullopt removes) a context
 *  value. */
inline int set_context(std::string_view key, OptText value) {
    return vtnh_set_context(std::string(key).c_str(), detail::CText(value).get());
}
/** vtnh_context_get(): a context value, copied. */
inline std::optional<std::string> context_get(std::string_view key) {
    return detail::copy(vtnh_context_get(std::string(key).c_str()));
}

// ---- Selected item and settings (in and outside a handler) ------------------------

/** vtnh_item_get(): a value of the selected item by dotted path, copied. */
inline std::optional<std::string> item_get(std::string_view path) {
    return detail::copy(vtnh_item_get(std::string(path).c_str()));
}
/** vtnh_in_get(): a setting of the open invocation, copied. */
inline std::optional<std::string> in_get(std::string_view key) {
    return detail::copy(vtnh_in_get(std::string(key).c_str()));
}

// ---- Inside a handler: services -------------------------------------------------

/** vtnh_set(): writes a setting (std::nullopt: a key without a value). */
inline int set(std::string_view key, OptText value) {
    return vtnh_set(std::string(key).c_str(), detail::CText(value).get());
}
/** vtnh_item_set(): replaces a top-level member of the item (std::nullopt:
 *  null). */
inline int item_set(std::string_view name, OptText value) {
    return vtnh_item_set(std::string(name).c_str(), detail::CText(value).get());
}
/** vtnh_log_add(): adds a log line; std::nullopt for the key (or the
 *  display text) takes the other, as NULL does. */
inline int log_add(OptText key, OptText display) {
    return vtnh_log_add(detail::CText(key).get(), detail::CText(display).get());
}
/** vtnh_indicator(): shows or hides the host's busy indicator. */
inline int indicator(bool on) { return vtnh_indicator(on ? 1 : 0); }
/** vtnh_mint_id(): the connection ID, copied. */
inline std::optional<std::string> mint_id() { return detail::copy(vtnh_mint_id()); }
/** vtnh_commit_connection(): stores "RuntimeType", "URL" (unless
 *  std::nullopt) and the ID. */
inline int commit_connection(std::string_view runtime_type, OptText url) {
    return vtnh_commit_connection(std::string(runtime_type).c_str(), detail::CText(url).get());
}
/** vtnh_handler_fail(): fails the run with the handler's own message
 *  (std::nullopt or empty: the generic one).
 * @return #VTNH_ERR_HANDLER_FAILED, to return from the handler. */
inline int handler_fail(OptText message) { return vtnh_handler_fail(detail::CText(message).get()); }

// ---- Inside a handler: the result record ------------------------------------------

/** vtnh_result_set_ok(). */
inline int set_ok(bool ok) { return vtnh_result_set_ok(ok ? 1 : 0); }
/** vtnh_result_set_message(): sets the run's message; std::nullopt for the
 *  key (or the display text) takes the other, both clear the message. */
inline int set_message(OptText key, OptText display) {
    return vtnh_result_set_message(detail::CText(key).get(), detail::CText(display).get());
}
/** vtnh_result_set_intent(): "ok", "dismiss", "go_back", "reload" or
 *  "close". */
inline int set_intent(std::string_view name, bool on) {
    return vtnh_result_set_intent(std::string(name).c_str(), on ? 1 : 0);
}
/** vtnh_result_set_new_page(): the new page, a JSON object. */
inline int set_new_page(std::string_view json) {
    return vtnh_result_set_new_page(std::string(json).c_str());
}
/** vtnh_result_set_item(): the replacement item, a JSON object. */
inline int set_result_item(std::string_view json) {
    return vtnh_result_set_item(std::string(json).c_str());
}
/** vtnh_result_add_setting(): appends a settings object. */
inline int add_setting(std::string_view json) {
    return vtnh_result_add_setting(std::string(json).c_str());
}

// ---- Runs that finish later ---------------------------------------------------

/** The completion of a deferred run (vtnh_defer()): a token, copied freely
 *  and used from any thread. Exactly one of resume(), answer() or cancel()
 *  ends the run; any later use answers #VTNH_ERR_INVALID_ARG. */
class Deferred {
public:
    /** The completion of the run that token names (vtnh::defer() makes it). */
    explicit Deferred(vtnh_token token) : token_(token) {}
    /** The run's token, for the C calls. */
    vtnh_token token() const { return token_; }
    /** Continues the run: f, any callable as register_handler() takes, runs
     *  as the handler again (its exceptions end the run as a handler's do;
     *  it may vtnh::defer() again). @return vtnh_resume()'s status. */
    template <typename F>
    int resume(F f) const {
        Handler continuation = detail::make_handler(std::move(f));
        return vtnh_resume(token_, &detail::call_handler, &continuation);
    }
    /** Delivers a validation answer (std::nullopt: no answer).
     *  @return vtnh_validation_answer()'s status. */
    int answer(std::optional<std::string_view> text) const {
        if (!text) return vtnh_validation_answer(token_, nullptr);
        return vtnh_validation_answer(token_, std::string(*text).c_str());
    }
    /** Cancels the run. @return vtnh_cancel()'s status. */
    int cancel() const { return vtnh_cancel(token_); }

private:
    vtnh_token token_;
};

/** Inside a handler (or a callback it runs): defers the run, which the
 *  handler then leaves pending by returning #VTNH_PENDING. A validation
 *  callable set with set_validation() that calls it and returns
 *  std::nullopt answers later, through Deferred::answer().
 *  @code
 *  vtnh::register_handler("Fetch", [&](std::string_view) {
 *      auto later = vtnh::defer();
 *      if (!later) return VTNH_ERR_INVALID_ARG;
 *      // A worker resumes it once this call has returned.
 *      work.push([d = *later](std::string body) { d.resume([&] { vtnh::set("Body", body); }); });
 *      return VTNH_PENDING;
 *  });
 *  @endcode
 * @return the completion, or std::nullopt outside a handler. */
inline std::optional<Deferred> defer() {
    vtnh_token token = 0;
    if (vtnh_defer(&token) != VTNH_PENDING) return std::nullopt;
    std::lock_guard<std::mutex> hold(detail::kept().lock);
    detail::kept().deferrals++;
    return Deferred(token);
}

// ---- An invocation -------------------------------------------------------------

/** One invocation, from vtnh_invoke_begin() to the next one. The object
 *  opens it; its calls work while it is the latest Invocation to have
 *  opened one, and a stale object answers #VTNH_ERR_INVALID_ARG, std::nullopt
 *  or empty lists instead of another invocation's results. Every result is
 *  copied. (An invocation opened with the C interface does not make an
 *  object stale.) */
class Invocation {
public:
    /** vtnh_invoke_begin() for handler. */
    explicit Invocation(std::string_view handler) {
        std::string name(handler);
        status_ = vtnh_invoke_begin(name.c_str());
        if (status_ == VTNH_OK) {
            std::lock_guard<std::mutex> hold(detail::kept().lock);
            generation_ = ++detail::kept().invocations;
        }
    }
    Invocation(const Invocation &) = delete;
    Invocation &operator=(const Invocation &) = delete;

    /** The status of vtnh_invoke_begin(). */
    int begin_status() const { return status_; }
    /** The object is the invocation the library has open. */
    bool current() const {
        if (status_ != VTNH_OK) return false;
        std::lock_guard<std::mutex> hold(detail::kept().lock);
        return generation_ == detail::kept().invocations;
    }

    /** vtnh_arg_set(): sets an argument (std::nullopt: a key without a
     *  value). */
    int arg(std::string_view key, OptText value) {
        if (!current()) return VTNH_ERR_INVALID_ARG;
        return vtnh_arg_set(std::string(key).c_str(), detail::CText(value).get());
    }
    /** vtnh_arg_set_json(): merges a JSON settings object into the
     *  arguments. */
    int args_json(std::string_view json) {
        return current() ? vtnh_arg_set_json(std::string(json).c_str()) : VTNH_ERR_INVALID_ARG;
    }
    /** vtnh_arg_set_item(): installs the selected item. */
    int item(std::string_view json) {
        return current() ? vtnh_arg_set_item(std::string(json).c_str()) : VTNH_ERR_INVALID_ARG;
    }
    /** vtnh_invoke(): runs the handler. @return vtnh_invoke()'s status. */
    int run() { return current() ? vtnh_invoke() : VTNH_ERR_INVALID_ARG; }

    /** @name The result record after the run
     * @{ */
    /** vtnh_result_ok(). */
    bool ok() const { return flag(vtnh_result_ok); }
    /** vtnh_result_dismiss(). */
    bool dismiss() const { return flag(vtnh_result_dismiss); }
    /** vtnh_result_go_back(). */
    bool go_back() const { return flag(vtnh_result_go_back); }
    /** vtnh_result_reload(). */
    bool reload() const { return flag(vtnh_result_reload); }
    /** vtnh_result_close(). */
    bool close() const { return flag(vtnh_result_close); }
    /** vtnh_result_has_result(): the handler set anything in the result
     *  record. */
    bool has_result() const { return flag(vtnh_result_has_result); }
    /** vtnh_result_intent(): a named intent, 0 or 1, or
     *  #VTNH_ERR_INVALID_ARG. */
    int intent(std::string_view name) const {
        return current() ? vtnh_result_intent(std::string(name).c_str()) : VTNH_ERR_INVALID_ARG;
    }
    /** vtnh_result_message(). */
    std::optional<std::string> message() const { return text(vtnh_result_message); }
    /** vtnh_result_message_key(). */
    std::optional<std::string> message_key() const { return text(vtnh_result_message_key); }
    /** vtnh_result_error(): the run's failure message, std::nullopt after a
     *  success. */
    std::optional<std::string> error() const { return text(vtnh_result_error); }
    /** vtnh_result_new_page(). */
    std::optional<std::string> new_page() const { return text(vtnh_result_new_page); }
    /** vtnh_result_item(). */
    std::optional<std::string> result_item() const { return text(vtnh_result_item); }
    /** vtnh_result_setting_count() and vtnh_result_setting(): the settings
     *  objects added, in order. */
    std::vector<std::string> settings() const {
        return list(vtnh_result_setting_count, vtnh_result_setting);
    }
    /** vtnh_log_count(), vtnh_log_key() and vtnh_log_text(): the log lines,
     *  key and text. */
    std::vector<std::pair<std::string, std::string>> log() const {
        std::vector<std::pair<std::string, std::string>> lines;
        if (!current()) return lines;
        for (int i = 0, n = vtnh_log_count(); i < n; i++) {
            const char *k = vtnh_log_key(i), *t = vtnh_log_text(i);
            if (k && t) lines.emplace_back(k, t);
        }
        return lines;
    }
    /** vtnh_alert_count() and vtnh_alert(): the alerts the run recorded. */
    std::vector<std::string> alerts() const { return list(vtnh_alert_count, vtnh_alert); }
    /** @} */

    /** @name The settings and the change report
     * @{ */
    /** vtnh_out_count(), vtnh_out_key() and vtnh_out_value(): the settings
     *  in order, each with its value (std::nullopt: a key without one). */
    std::vector<std::pair<std::string, std::optional<std::string>>> out() const {
        std::vector<std::pair<std::string, std::optional<std::string>>> entries;
        if (!current()) return entries;
        for (int i = 0, n = vtnh_out_count(); i < n; i++)
            if (const char *k = vtnh_out_key(i))
                entries.emplace_back(k, detail::copy(vtnh_out_value(k)));
        return entries;
    }
    /** vtnh_out_value(): a setting after the run. */
    std::optional<std::string> out_value(std::string_view name) const {
        if (!current()) return std::nullopt;
        return detail::copy(vtnh_out_value(std::string(name).c_str()));
    }
    /** vtnh_out_changed(): 1 changed, 0 unchanged, -1 unknown or before the
     *  run. */
    int changed(std::string_view name) const {
        return current() ? vtnh_out_changed(std::string(name).c_str()) : -1;
    }
    /** vtnh_out_removed_count() and vtnh_out_removed(): the settings the run
     *  removed, in the order of its starting copy. */
    std::vector<std::string> removed() const {
        return list(vtnh_out_removed_count, vtnh_out_removed);
    }
    /** vtnh_out_json(): the settings as one JSON object. */
    std::optional<std::string> out_json() const { return text(vtnh_out_json); }
    /** vtnh_out_item_json(): the item as the handler left it. */
    std::optional<std::string> item_json() const { return text(vtnh_out_item_json); }
    /** vtnh_result_json(): the summary document. */
    std::optional<std::string> summary() const { return text(vtnh_result_json); }
    /** @} */

private:
    std::optional<std::string> text(const char *(*getter)(void)) const {
        if (!current()) return std::nullopt;
        return detail::copy(getter());
    }
    bool flag(int (*getter)(void)) const { return current() && getter() == 1; }
    template <typename Count, typename At>
    std::vector<std::string> list(Count count, At at) const {
        if (!current()) return {};
        return detail::list(count, at);
    }

    int status_ = VTNH_ERR_INVALID_ARG;
    unsigned long generation_ = 0;
};

// ---- Template inventory ------------------------------------------------------

/** vtnh_scan_template(): the handler nodes of one template, or a status. */
inline int scan_template(std::string_view json) {
    return vtnh_scan_template(std::string(json).c_str());
}
/** The sites of a located scan: the library's own array, valid as
 *  vtnh_scan_located() says. @since 1.2 */
struct ScanSites {
    /** The first site, or nullptr when there are none. */
    const vtnh_scan_site *data = nullptr;
    /** The number of sites. */
    size_t size = 0;
    /** The first site, for range loops. */
    const vtnh_scan_site *begin() const { return data; }
    /** Past the last site, for range loops. */
    const vtnh_scan_site *end() const { return data + size; }
    /** The site at index i (less than size). */
    const vtnh_scan_site &operator[](size_t i) const { return data[i]; }
    /** Whether there are no sites. */
    bool empty() const { return size == 0; }
};
namespace detail {
/** A located or structure scan through scan_fn, its sites into *sites. */
inline int scan_with(int (*scan_fn)(const char *, size_t, const vtnh_scan_site **, int *),
                     std::string_view json, ScanSites *sites) {
    const char *text = json.data() ? json.data() : "";
    if (!sites) return scan_fn(text, json.size(), nullptr, nullptr);
    const vtnh_scan_site *found = nullptr;
    int count = 0;
    int rc = scan_fn(text, json.size(), &found, &count);
    *sites = ScanSites{found, found ? static_cast<size_t>(count) : 0};
    return rc;
}
}  // namespace detail
/** vtnh_scan_located(): the scan of json's bytes as they are (no copy; a
 *  NUL among them is not JSON). With sites, *sites receives the sites of
 *  this scan, or none on a failure. @since 1.2 */
inline int scan_located(std::string_view json, ScanSites *sites = nullptr) {
    return detail::scan_with(vtnh_scan_located, json, sites);
}
/** vtnh_scan_structure(): scan_located() with the structure sites after
 *  the scan's own. @since 1.2 */
inline int scan_structure(std::string_view json, ScanSites *sites = nullptr) {
    return detail::scan_with(vtnh_scan_structure, json, sites);
}
/** vtnh_scan_reset(): forgets every scanned template. */
inline void scan_reset() { vtnh_scan_reset(); }
/** vtnh_scan_node_count(). */
inline int scan_node_count() { return vtnh_scan_node_count(); }
/** vtnh_scan_empty_count(). */
inline int scan_empty_count() { return vtnh_scan_empty_count(); }
/** vtnh_required_refs(). */
inline int required_refs(std::string_view name) {
    return vtnh_required_refs(std::string(name).c_str());
}
/** vtnh_required_count() and vtnh_required(): the required names in byte
 *  order, or std::nullopt when the list cannot be built for lack of memory
 *  (the last error says so). */
inline std::optional<std::vector<std::string>> required() {
    return detail::built_list(vtnh_required_count, vtnh_required);
}
/** vtnh_missing_count() and vtnh_missing(): the required names no handler
 *  covers, as required() gives them. */
inline std::optional<std::vector<std::string>> missing() {
    return detail::built_list(vtnh_missing_count, vtnh_missing);
}

// ---- Known-handler catalogue ----------------------------------------------------

/** vtnh_known_count() and vtnh_known_name(): the known names in byte
 *  order. */
inline std::vector<std::string> known_names() {
    return detail::list(vtnh_known_count, vtnh_known_name);
}
/** vtnh_known_kind(): "builtin", "connection", "service" or "shell", or
 *  std::nullopt for a name the catalogue does not know. */
inline std::optional<std::string> known_kind(std::string_view name) {
    return detail::copy(vtnh_known_kind(std::string(name).c_str()));
}

}  // namespace vtnh

#endif /* VTNH_HPP */
