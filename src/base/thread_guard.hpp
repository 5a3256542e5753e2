// SPDX-License-Identifier: MIT
// One thread at a time inside the library.
//
// The library has one process-wide state and takes no locks. Instead, the
// first library call a thread makes claims the library for that thread until
// the call returns; the calls it makes meanwhile (a handler or callback
// calling back, the library's own calls of its exported functions) nest
// inside the claim. A call from any other thread during that time is refused
// at once and touches nothing: it never waits, so a host thread that calls in
// from a callback cannot deadlock, and it never writes the last error text,
// which belongs to the thread inside.
//
// Every exported function, except the constants (vtnh_version,
// vtnh_strerror and the catalogue), starts with the one line
//
//     VTNH_THREAD_GUARD(refused);
//
// where `refused` is what a refused call returns: kInUse for a function
// returning int (statuses, counts and flags alike), nullptr for a text,
// kInUseMessage for vtnh_last_error, and nothing for a void function.
//
// Only the compiler's builtins and the C library are used: the thread
// pointer (or pthread_self) names the thread, and the claim is one word
// changed with the __atomic builtins (acquire on entry, release on exit), so
// that whatever one thread left in the state is seen whole by the next
// thread that gets in.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "vtnh.h"

namespace vtnh {

// What a refused call returns as a status, count or flag.
constexpr int kInUse = VTNH_ERR_INVALID_ARG;
// What vtnh_last_error returns to a thread that is not inside while another
// thread is.
constexpr const char kInUseMessage[] = "library in use by another thread";

// The thread inside the library (0 when none) and how deeply its calls
// nest. Only the thread inside reads or writes `depth`.
struct Inside {
    uintptr_t thread;
    int depth;
};
extern Inside g_inside;

// The calling thread's name, never 0 and different for every thread alive:
// the thread pointer where the compiler can read it (one register read, no
// call), else pthread_self.
#if defined(__has_builtin)
#if __has_builtin(__builtin_thread_pointer)
#define VTNH_THREAD_POINTER 1
#endif
#endif
inline uintptr_t this_thread() {
#ifdef VTNH_THREAD_POINTER
    return reinterpret_cast<uintptr_t>(__builtin_thread_pointer());
#else
    return (uintptr_t)pthread_self();
#endif
}

// Claims the library for the calling thread for the scope's lifetime, or
// finds it claimed by another thread (entered() is false) and does nothing.
class ThreadGuard {
public:
    ThreadGuard() {
        uintptr_t self = this_thread();
        // Only this thread ever stores its own name, so a relaxed load that
        // sees it is exact.
        if (__atomic_load_n(&g_inside.thread, __ATOMIC_RELAXED) == self) {
            g_inside.depth++;
            entered_ = true;
            return;
        }
        uintptr_t none = 0;
        if (__atomic_compare_exchange_n(&g_inside.thread, &none, self, false, __ATOMIC_ACQUIRE,
                                        __ATOMIC_RELAXED)) {
            g_inside.depth = 1;
            entered_ = true;
        }
    }
    ~ThreadGuard() {
        if (entered_ && --g_inside.depth == 0)
            __atomic_store_n(&g_inside.thread, uintptr_t{0}, __ATOMIC_RELEASE);
    }
    ThreadGuard(const ThreadGuard &) = delete;
    ThreadGuard &operator=(const ThreadGuard &) = delete;
    bool entered() const { return entered_; }

private:
    bool entered_ = false;
};

}  // namespace vtnh

// The first line of every exported function that works on the state: a call
// from a thread other than the one inside returns `refused` (see above).
#define VTNH_THREAD_GUARD(refused)          \
    ::vtnh::ThreadGuard vtnh_thread_guard_; \
    if (!vtnh_thread_guard_.entered()) return refused
