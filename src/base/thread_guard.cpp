// SPDX-License-Identifier: MIT
// The claim of the thread inside the library, and the bounded wait for it.
//
// The queue's rules, all under g_queue_lock:
//   - while a thread waits, kQueued is set in g_claim and the claim has an
//     owner; so the owner's leaving fails its compare-and-swap and comes to
//     hand_over(), and no newcomer's compare-and-swap on a free claim can
//     pass the waiting threads;
//   - hand_over() gives the claim to the first waiter (marks it granted and
//     stores its name), or frees it when nobody waits;
//   - a waiter whose time is up leaves the queue, and the last one to leave
//     clears kQueued; a waiter that was granted the claim before it saw its
//     time up is served.
#include "thread_guard.hpp"

#include <cerrno>
#include <ctime>

#include "status.hpp"

namespace vtnh {

uintptr_t g_claim;
int g_depth;

namespace {

// How long a call from another thread waits, in milliseconds; 0 refuses at
// once.
int g_busy_timeout_ms;

struct Waiter {
    uintptr_t thread;
    bool granted;
    pthread_cond_t wake;
    Waiter *next;
};

pthread_mutex_t g_queue_lock = PTHREAD_MUTEX_INITIALIZER;
Waiter *g_first;
Waiter *g_last;

void enqueue(Waiter *w) {
    w->next = nullptr;
    if (g_last)
        g_last->next = w;
    else
        g_first = w;
    g_last = w;
}

void unlink(Waiter *w) {
    Waiter *before = nullptr;
    for (Waiter *at = g_first; at; before = at, at = at->next) {
        if (at != w) continue;
        (before ? before->next : g_first) = w->next;
        if (g_last == w) g_last = before;
        return;
    }
}

// The deadline ms milliseconds from now on the monotonic clock.
bool deadline_after(int ms, timespec *at) {
    if (clock_gettime(CLOCK_MONOTONIC, at) != 0) return false;
    at->tv_sec += ms / 1000;
    at->tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (at->tv_nsec >= 1000000000L) {
        at->tv_sec++;
        at->tv_nsec -= 1000000000L;
    }
    return true;
}

// A condition variable whose timed waits count on the monotonic clock.
bool monotonic_cond(pthread_cond_t *cond) {
    pthread_condattr_t attr;
    if (pthread_condattr_init(&attr) != 0) return false;
    bool ok = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 &&
              pthread_cond_init(cond, &attr) == 0;
    pthread_condattr_destroy(&attr);
    return ok;
}

// Queues the calling thread and sleeps until it is granted the claim or
// its time is up; called with the queue locked, which it keeps.
bool wait_in_queue(Waiter *me, const timespec *deadline) {
    enqueue(me);
    while (!me->granted) {
        int rc = pthread_cond_timedwait(&me->wake, &g_queue_lock, deadline);
        if (me->granted) break;
        if (rc == ETIMEDOUT || (rc != 0 && rc != EINTR)) {
            unlink(me);
            if (!g_first) __atomic_fetch_and(&g_claim, ~kQueued, __ATOMIC_RELAXED);
            return false;
        }
    }
    return true;
}

bool refuse() {
    note_busy();
    return false;
}

}  // namespace

bool wait_for_claim(uintptr_t self) {
    int ms = __atomic_load_n(&g_busy_timeout_ms, __ATOMIC_RELAXED);
    if (ms <= 0) return refuse();
    timespec deadline;
    Waiter me{self, false, {}, nullptr};
    if (!deadline_after(ms, &deadline) || !monotonic_cond(&me.wake)) return refuse();
    pthread_mutex_lock(&g_queue_lock);
    uintptr_t was = __atomic_fetch_or(&g_claim, kQueued, __ATOMIC_ACQUIRE);
    bool served;
    if ((was & ~kQueued) == 0) {
        // The claim came free meanwhile; nobody waits then, since an owner
        // with waiters hands the claim over.
        __atomic_store_n(&g_claim, self, __ATOMIC_RELAXED);
        served = true;
    } else {
        served = wait_in_queue(&me, &deadline);
    }
    pthread_mutex_unlock(&g_queue_lock);
    pthread_cond_destroy(&me.wake);
    return served || refuse();
}

void hand_over() {
    pthread_mutex_lock(&g_queue_lock);
    if (Waiter *next = g_first) {
        unlink(next);
        next->granted = true;
        __atomic_store_n(&g_claim, next->thread | (g_first ? kQueued : 0), __ATOMIC_RELEASE);
        pthread_cond_signal(&next->wake);
    } else {
        __atomic_store_n(&g_claim, uintptr_t{0}, __ATOMIC_RELEASE);
    }
    pthread_mutex_unlock(&g_queue_lock);
}

}  // namespace vtnh

using namespace vtnh;

extern "C" {

VTNH_API int vtnh_set_busy_timeout(int milliseconds) {
    if (milliseconds < 0)
        return fail(VTNH_ERR_INVALID_ARG, "set_busy_timeout: negative milliseconds (%d)",
                    milliseconds);
    __atomic_store_n(&g_busy_timeout_ms, milliseconds, __ATOMIC_RELAXED);
    return VTNH_OK;
}

}  // extern "C"
