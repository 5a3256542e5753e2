// SPDX-License-Identifier: MIT
/**
 * @file vtnh.hpp
 * @brief vtnh for C++17 hosts: handlers and callbacks as any callable, with
 *        their exceptions stopped at the boundary; an invocation object; and
 *        getters that copy.
 *
 * Header-only; it needs nothing but vtnh.h and the C++17 standard library,
 * and the library itself stays C. Everything of vtnh.h still applies (one
 * thread at a time, the guards inside and outside a handler); this header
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
 *   NUL-terminated copy (an embedded NUL ends the text).
 * - **The callables are kept** for as long as the library may call them:
 *   a handler until its name is registered again or unregistered through
 *   this header, a callback until it is set again through this header.
 */
#ifndef VTNH_HPP
#define VTNH_HPP

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vtnh.h"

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

namespace detail {

inline std::optional<std::string> copy(const char *text) {
    if (!text) return std::nullopt;
    return std::string(text);
}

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
};

inline Kept &kept() {
    static Kept k;
    return k;
}

inline int call_handler(const char *name, void *user) noexcept {
    try {
        return (*static_cast<Handler *>(user))(name);
    } catch (const std::exception &e) {
        return handler_failed(e.what());
    } catch (...) {
        return handler_failed("unknown exception");
    }
}

inline void call_alert(const char *text, void *user) noexcept {
    try {
        (*static_cast<AlertFn *>(user))(text);
    } catch (...) {}
}

inline const char *call_translate(const char *key, const char *display, void *user) noexcept {
    auto *slot = static_cast<TranslateSlot *>(user);
    try {
        std::optional<std::string> text = slot->fn(key, display);
        if (!text) return nullptr;
        slot->last = std::move(*text);
        return slot->last.c_str();
    } catch (...) {
        return nullptr;
    }
}

inline void call_indicator(int on, void *user) noexcept {
    try {
        (*static_cast<IndicatorFn *>(user))(on != 0);
    } catch (...) {}
}

inline int call_uuid(char *buf, size_t cap, void *user) noexcept {
    try {
        std::optional<std::string> id = (*static_cast<UuidFn *>(user))();
        if (!id || id->empty() || id->size() > cap) return 1;
        memcpy(buf, id->data(), id->size());
        return 0;
    } catch (...) {
        return 1;
    }
}

inline int call_validation(const char *service, const char *request, char *buf, int cap,
                           void *user) noexcept {
    auto *slot = static_cast<ValidationSlot *>(user);
    // The first call of an exchange has the first buffer size; a later one
    // is the call with the larger buffer that the answer asked for.
    if (cap <= 65536 || !slot->pending) {
        slot->pending.reset();
        try {
            slot->pending = slot->fn(service, request);
        } catch (...) {
            slot->pending.reset();
        }
        if (!slot->pending) return -1;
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

}  // namespace detail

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

// ---- Copying getters and text setters ------------------------------------------

/** The calling thread's last error (its latest failure, or the refusal of
 *  its call while another thread was inside), copied. */
inline std::string last_error() { return vtnh_last_error(); }

// ---- Threads -------------------------------------------------------------------

/** The status of a call refused because another thread is inside the
 *  library (#VTNH_ERR_BUSY), never the same as an invalid argument's. A
 *  refused flag answers false and a refused text std::nullopt; last_error()
 *  then says "library in use by another thread". */
inline constexpr int busy = VTNH_ERR_BUSY;
/** status is the refusal of a call made while another thread was inside. */
constexpr bool is_busy(int status) { return status == busy; }
/** How long a call from another thread waits for the library before it is
 *  refused (vtnh_set_busy_timeout()); zero refuses at once, a longer wait
 *  than INT_MAX milliseconds waits INT_MAX.
 * @return #VTNH_OK, or #VTNH_ERR_INVALID_ARG for a negative wait. */
inline int set_busy_timeout(std::chrono::milliseconds wait) {
    auto ms = wait.count();
    return vtnh_set_busy_timeout(ms > INT_MAX ? INT_MAX : ms < 0 ? -1 : static_cast<int>(ms));
}
/** The name of a status code. */
inline std::string status_name(int code) { return vtnh_strerror(code); }
/** Stores (or with std::nullopt removes) a context value. */
inline int set_context(std::string_view key, std::optional<std::string_view> value) {
    std::string k(key);
    if (!value) return vtnh_set_context(k.c_str(), nullptr);
    return vtnh_set_context(k.c_str(), std::string(*value).c_str());
}
/** A context value, copied. */
inline std::optional<std::string> context_get(std::string_view key) {
    return detail::copy(vtnh_context_get(std::string(key).c_str()));
}
/** A value of the selected item by dotted path, copied. */
inline std::optional<std::string> item_get(std::string_view path) {
    return detail::copy(vtnh_item_get(std::string(path).c_str()));
}
/** A setting of the open invocation, copied. */
inline std::optional<std::string> in_get(std::string_view key) {
    return detail::copy(vtnh_in_get(std::string(key).c_str()));
}

// ---- Inside a handler --------------------------------------------------------

/** Writes a setting (std::nullopt: a key without a value). */
inline int set(std::string_view key, std::optional<std::string_view> value) {
    std::string k(key);
    if (!value) return vtnh_set(k.c_str(), nullptr);
    return vtnh_set(k.c_str(), std::string(*value).c_str());
}
/** Replaces a top-level member of the item (std::nullopt: null). */
inline int item_set(std::string_view name, std::optional<std::string_view> value) {
    std::string n(name);
    if (!value) return vtnh_item_set(n.c_str(), nullptr);
    return vtnh_item_set(n.c_str(), std::string(*value).c_str());
}
/** Adds a log line with a key and a display text. */
inline int log_add(std::string_view key, std::string_view display) {
    return vtnh_log_add(std::string(key).c_str(), std::string(display).c_str());
}
/** Sets the run's message. */
inline int set_message(std::string_view key, std::string_view display) {
    return vtnh_result_set_message(std::string(key).c_str(), std::string(display).c_str());
}
/** The connection ID as vtnh_mint_id() gives it, copied. */
inline std::optional<std::string> mint_id() { return detail::copy(vtnh_mint_id()); }

// ---- An invocation -------------------------------------------------------------

/** One invocation, from vtnh_invoke_begin() to the next one. The object
 *  opens it; its calls work while it is the latest Invocation to have
 *  opened one, and a stale object answers #VTNH_ERR_INVALID_ARG, std::nullopt
 *  or empty lists instead of another invocation's results. Every result is
 *  copied. (An invocation opened with the C interface does not make an
 *  object stale.) */
class Invocation {
public:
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

    /** Sets an argument (std::nullopt: a key without a value). */
    int arg(std::string_view key, std::optional<std::string_view> value) {
        if (!current()) return VTNH_ERR_INVALID_ARG;
        std::string k(key);
        if (!value) return vtnh_arg_set(k.c_str(), nullptr);
        return vtnh_arg_set(k.c_str(), std::string(*value).c_str());
    }
    /** Merges a JSON settings object into the arguments. */
    int args_json(std::string_view json) {
        return current() ? vtnh_arg_set_json(std::string(json).c_str()) : VTNH_ERR_INVALID_ARG;
    }
    /** Installs the selected item. */
    int item(std::string_view json) {
        return current() ? vtnh_arg_set_item(std::string(json).c_str()) : VTNH_ERR_INVALID_ARG;
    }
    /** Runs the handler. @return vtnh_invoke()'s status. */
    int run() { return current() ? vtnh_invoke() : VTNH_ERR_INVALID_ARG; }

    bool ok() const { return current() && vtnh_result_ok() == 1; }
    bool dismiss() const { return current() && vtnh_result_dismiss() == 1; }
    bool go_back() const { return current() && vtnh_result_go_back() == 1; }
    bool reload() const { return current() && vtnh_result_reload() == 1; }
    /** A named intent: 0 or 1, or #VTNH_ERR_INVALID_ARG. */
    int intent(std::string_view name) const {
        return current() ? vtnh_result_intent(std::string(name).c_str()) : VTNH_ERR_INVALID_ARG;
    }
    std::optional<std::string> message() const { return text(vtnh_result_message); }
    std::optional<std::string> message_key() const { return text(vtnh_result_message_key); }
    std::optional<std::string> new_page() const { return text(vtnh_result_new_page); }
    std::optional<std::string> result_item() const { return text(vtnh_result_item); }
    /** The item as the handler left it (vtnh_out_item_json()). */
    std::optional<std::string> item_json() const { return text(vtnh_out_item_json); }
    /** The settings as one JSON object (vtnh_out_json()). */
    std::optional<std::string> out_json() const { return text(vtnh_out_json); }
    /** The summary document (vtnh_result_json()). */
    std::optional<std::string> summary() const { return text(vtnh_result_json); }
    /** A setting after the run. */
    std::optional<std::string> out_value(std::string_view name) const {
        if (!current()) return std::nullopt;
        return detail::copy(vtnh_out_value(std::string(name).c_str()));
    }
    /** 1 changed, 0 unchanged, -1 unknown or before the run. */
    int changed(std::string_view name) const {
        return current() ? vtnh_out_changed(std::string(name).c_str()) : -1;
    }
    /** The settings objects added, in order. */
    std::vector<std::string> settings() const {
        std::vector<std::string> list;
        if (!current()) return list;
        for (int i = 0, n = vtnh_result_setting_count(); i < n; i++)
            if (const char *s = vtnh_result_setting(i)) list.emplace_back(s);
        return list;
    }
    /** The log lines, key and text. */
    std::vector<std::pair<std::string, std::string>> log() const {
        std::vector<std::pair<std::string, std::string>> list;
        if (!current()) return list;
        for (int i = 0, n = vtnh_log_count(); i < n; i++) {
            const char *k = vtnh_log_key(i), *t = vtnh_log_text(i);
            if (k && t) list.emplace_back(k, t);
        }
        return list;
    }

private:
    std::optional<std::string> text(const char *(*getter)(void)) const {
        if (!current()) return std::nullopt;
        return detail::copy(getter());
    }

    int status_ = VTNH_ERR_INVALID_ARG;
    unsigned long generation_ = 0;
};

}  // namespace vtnh

#endif /* VTNH_HPP */
