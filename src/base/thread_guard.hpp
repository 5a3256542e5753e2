// SPDX-License-Identifier: MIT
// One thread at a time inside the library.
//
// The library has one process-wide state. The first library call a thread
// makes claims the library for that thread until the call returns; the
// calls it makes meanwhile (a handler or callback calling back) nest inside
// the claim and never wait. A call from any other thread during that time is refused and
// touches nothing of the state: it returns its refusal and writes "library
// in use by another thread" into its own thread's last error.
//
// By default the refusal comes at once. With vtnh_set_busy_timeout(ms) a
// call from another thread first waits up to ms milliseconds for the
// library, in a queue: the thread that leaves hands the claim to the
// thread that has waited longest, so that waiting threads are served in
// the order they arrived and no newcomer passes them. Every wait is
// bounded, so a handler that waits for a thread that waits for the library
// is freed when that thread's time is up.
//
// Every exported function, except those that answer any thread (the
// constants, vtnh_last_error and vtnh_set_busy_timeout), starts with the
// one line
//
//     VTNH_THREAD_GUARD(refused);
//
// where `refused` is what a refused call returns: kBusy for a status or a
// count, kBusyNo for a flag or yes-or-no query, nullptr for a text, and
// nothing for a void function. The header says the same of each function
// ("Busy: ..."), and tests/check_thread_guard.py compares the two.
//
// Only the compiler's builtins and the C library are used. The claim is
// one word changed with the __atomic builtins (a compare-and-swap with
// acquire on entry, a plain store with release on exit), so that whatever
// one thread left in the state is seen whole by the next thread that gets
// in; its lowest bit says that threads wait, and sends the thread that
// leaves to the hand-over. The queue is kept under a
// pthread mutex, each waiter sleeping on a condition variable of its own
// against the monotonic clock.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "vtnh.h"

namespace vtnh_impl {

// What a refused call returns as a status or a count.
constexpr int kBusy = VTNH_ERR_BUSY;
// What a refused flag or yes-or-no query answers: no.
constexpr int kBusyNo = 0;
// The message of a refusal.
constexpr const char kInUseMessage[] = "library in use by another thread";

// The claim: the thread inside (0 when none), with kQueued set while
// threads wait for it; and how deeply the calls of the thread inside nest,
// which only that thread reads or writes.
constexpr uintptr_t kQueued = 1;
struct Inside {
    uintptr_t claim;
    int depth;
};
extern Inside g_inside;

// The calling thread's name, never 0, different for every thread alive:
// the thread pointer where the compiler can read it (one register read, no
// call), else pthread_self. Both point to a thread's control block, which
// is aligned, so kQueued is clear in them.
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

// The slow ways in and out: waits for the claim as vtnh_set_busy_timeout
// allows (true: the caller holds it now), or refuses (false, with the
// refusal's message); and hands the claim to the first waiting thread.
__attribute__((cold, noinline)) bool wait_for_claim(uintptr_t self);
__attribute__((cold, noinline)) void hand_over();

// vtnh_set_busy_timeout: how long a call from another thread waits from now
// on (0: refused at once); a negative value is refused.
int set_busy_timeout(int milliseconds);

// Claims the library for the calling thread for the scope's lifetime, or
// finds it claimed by another thread (entered() is false) and does nothing
// but write the refusal's message.
class ThreadGuard {
public:
    ThreadGuard() {
        uintptr_t self = this_thread();
        // Only this thread ever stores its own name, so a relaxed load that
        // sees it is exact.
        if ((__atomic_load_n(&g_inside.claim, __ATOMIC_RELAXED) ^ self) <= kQueued) {
            g_inside.depth++;
            entered_ = true;
            return;
        }
        uintptr_t none = 0;
        if (__builtin_expect(__atomic_compare_exchange_n(&g_inside.claim, &none, self, false,
                                                         __ATOMIC_ACQUIRE, __ATOMIC_RELAXED),
                             1) ||
            wait_for_claim(self)) {
            g_inside.depth = 1;
            entered_ = true;
        }
    }
    ~ThreadGuard() {
        if (!entered_ || --g_inside.depth != 0) return;
        // A plain store: a waiter that comes just now is not missed for
        // long (see hand_over).
        if (__builtin_expect(__atomic_load_n(&g_inside.claim, __ATOMIC_RELAXED) & kQueued, 0))
            hand_over();
        else
            __atomic_store_n(&g_inside.claim, uintptr_t{0}, __ATOMIC_RELEASE);
    }
    ThreadGuard(const ThreadGuard &) = delete;
    ThreadGuard &operator=(const ThreadGuard &) = delete;
    bool entered() const { return entered_; }

private:
    bool entered_ = false;
};

}  // namespace vtnh_impl

// The first line of every exported function that works on the state: a call
// from a thread other than the one inside returns `refused` (see above).
#define VTNH_THREAD_GUARD(refused)               \
    ::vtnh_impl::ThreadGuard vtnh_thread_guard_; \
    if (!vtnh_thread_guard_.entered()) return refused
