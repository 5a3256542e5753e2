// SPDX-License-Identifier: MIT
// The claim of the thread inside the library, and the bounded wait for it.
//
// The queue's rules, all under g_queue_lock:
//   - a thread that waits enqueues itself and sets kQueued in the claim;
//     the owner that leaves and sees kQueued comes to hand_over(), which gives
//     the claim to the first waiter (marks it granted and stores its name,
//     with kQueued while more wait), and a newcomer's compare-and-swap on a
//     free claim fails while kQueued is set;
//   - the owner leaves with a plain store, no read-modify-write: a waiter
//     that sets kQueued just after the owner looked is not seen, and the
//     store wipes its bit. So the first waiter never sleeps long: it looks
//     again every kPollMs, sets the bit again while the claim has an owner,
//     and takes a free claim itself (give_free_claim);
//   - a waiter whose time is up leaves the queue (the last one clears
//     kQueued; a first one wakes the next, which is first now); a waiter
//     that was granted the claim before it saw its time up is served.
#include "thread_guard.hpp"

#include <ctime>

#include "status.hpp"

namespace vtnh_impl {

Inside g_inside;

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

void leave_queue(Waiter *w) {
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

// The first waiter looks at the claim again after this long.
constexpr int kPollMs = 2;

bool before(const timespec &a, const timespec &b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// With the queue locked: a free claim goes to the first waiter, who is
// woken granted. True when it did.
bool give_free_claim() {
    uintptr_t was = __atomic_load_n(&g_inside.claim, __ATOMIC_RELAXED);
    while (g_first && (was & ~kQueued) == 0) {
        Waiter *first = g_first;
        uintptr_t next = first->thread | (first->next ? kQueued : 0);
        if (__atomic_compare_exchange_n(&g_inside.claim, &was, next, false, __ATOMIC_ACQUIRE,
                                        __ATOMIC_RELAXED)) {
            leave_queue(first);
            first->granted = true;
            pthread_cond_signal(&first->wake);
            return true;
        }
    }
    return false;
}

// Queues the calling thread and sleeps until it is granted the claim or
// its time is up; called with the queue locked, which it keeps.
bool wait_in_queue(Waiter *me, const timespec &deadline) {
    enqueue(me);
    __atomic_fetch_or(&g_inside.claim, kQueued, __ATOMIC_RELAXED);
    give_free_claim();
    while (!me->granted) {
        timespec now;
        if (clock_gettime(CLOCK_MONOTONIC, &now) != 0 || !before(now, deadline)) {
            bool was_first = g_first == me;
            leave_queue(me);
            if (!g_first)
                __atomic_fetch_and(&g_inside.claim, ~kQueued, __ATOMIC_RELAXED);
            else if (was_first)
                pthread_cond_signal(&g_first->wake);
            return false;
        }
        timespec until = deadline, poll;
        if (g_first == me && deadline_after(kPollMs, &poll) && before(poll, deadline)) until = poll;
        pthread_cond_timedwait(&me->wake, &g_queue_lock, &until);
        if (me->granted || g_first != me) continue;
        // First in the queue: the claim's owner may have left unseen.
        if (!(__atomic_load_n(&g_inside.claim, __ATOMIC_RELAXED) & kQueued))
            __atomic_fetch_or(&g_inside.claim, kQueued, __ATOMIC_RELAXED);
        give_free_claim();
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
    bool served = wait_in_queue(&me, deadline);
    pthread_mutex_unlock(&g_queue_lock);
    pthread_cond_destroy(&me.wake);
    return served || refuse();
}

void hand_over() {
    pthread_mutex_lock(&g_queue_lock);
    __atomic_store_n(&g_inside.claim, kQueued, __ATOMIC_RELEASE);
    if (!give_free_claim()) __atomic_store_n(&g_inside.claim, uintptr_t{0}, __ATOMIC_RELEASE);
    pthread_mutex_unlock(&g_queue_lock);
}

int set_busy_timeout(int milliseconds) {
    if (milliseconds < 0)
        return fail(VTNH_ERR_INVALID_ARG, "set_busy_timeout: negative milliseconds (%d)",
                    milliseconds);
    __atomic_store_n(&g_busy_timeout_ms, milliseconds, __ATOMIC_RELAXED);
    return VTNH_OK;
}

}  // namespace vtnh_impl
