// SPDX-License-Identifier: MIT
// The last error text of each thread.
//
// Every thread that meets a failure (or a refusal), or reads its last error,
// has a buffer of its own, found through a pthread key: a thread's text
// changes only by its own calls, and stays valid as long as the thread
// lives. The buffers are slots of a static pool, so that a last error never
// costs an allocation (and never fails for lack of memory); a thread's slot
// goes back to the pool when the thread ends. The pool's pages are touched
// only as threads take slots.
//
// Only the C library is used, no compiler thread-local storage: on the
// platforms the library serves, that storage is reached through calls the
// oldest supported C library lacks, and it ends the process when a thread's
// block cannot be allocated. A thread that finds every slot taken (more
// than kPoolSlots threads alive with a last error) reads kNoSlot as its
// last error, and its messages are dropped until a slot comes free.
//
// Should the key itself not be available (the process ran out of keys),
// the library falls back to one text for the whole process, written only
// by the thread inside: a thread outside then reads the refusal's constant
// text while another thread is inside, and its refusals write nothing.
#include <pthread.h>

#include <cstdint>
#include <cstring>

#include "status.hpp"
#include "thread_guard.hpp"

namespace vtnh_impl {

namespace {

constexpr int kPoolSlots = 128;
char g_pool[kPoolSlots][kErrBuf];
bool g_pool_taken[kPoolSlots];

// The process-wide text used when no key could be made.
char g_shared[kErrBuf];

constexpr const char kNoSlot[] = "last error unavailable: too many threads";

// 0: the key is not made yet, 1: made, 2: it could not be made.
int g_key_state;
pthread_key_t g_key;
pthread_once_t g_key_once = PTHREAD_ONCE_INIT;

void give_back(char *buf) {
    auto slot = static_cast<size_t>(buf - g_pool[0]) / kErrBuf;
    __atomic_store_n(&g_pool_taken[slot], false, __ATOMIC_RELEASE);
}

// Runs when a thread with a buffer ends.
void thread_ended(void *buf) { give_back(static_cast<char *>(buf)); }

void make_key() {
    int state = pthread_key_create(&g_key, thread_ended) == 0 ? 1 : 2;
    __atomic_store_n(&g_key_state, state, __ATOMIC_RELEASE);
}

// The key is deleted when the library is unloaded, so that no thread that
// ends later calls into code that is gone.
__attribute__((destructor)) void drop_key() {
    if (__atomic_load_n(&g_key_state, __ATOMIC_ACQUIRE) != 1) return;
    __atomic_store_n(&g_key_state, 2, __ATOMIC_RELEASE);
    pthread_key_delete(g_key);
}

bool have_key() {
    int state = __atomic_load_n(&g_key_state, __ATOMIC_ACQUIRE);
    if (state == 0) {
        pthread_once(&g_key_once, make_key);
        state = __atomic_load_n(&g_key_state, __ATOMIC_ACQUIRE);
    }
    return state == 1;
}

char *new_buffer() {
    for (int i = 0; i < kPoolSlots; i++) {
        bool free_slot = false;
        if (!__atomic_load_n(&g_pool_taken[i], __ATOMIC_RELAXED) &&
            __atomic_compare_exchange_n(&g_pool_taken[i], &free_slot, true, false, __ATOMIC_ACQUIRE,
                                        __ATOMIC_RELAXED))
            return g_pool[i];
    }
    return nullptr;
}

}  // namespace

char *error_buffer(bool create) {
    if (!have_key()) return g_shared;
    auto *buf = static_cast<char *>(pthread_getspecific(g_key));
    if (buf || !create) return buf;
    if (!(buf = new_buffer())) return nullptr;
    buf[0] = '\0';
    if (pthread_setspecific(g_key, buf) != 0) {
        give_back(buf);
        return nullptr;
    }
    return buf;
}

const char *last_error() {
    if (!have_key()) {
        uintptr_t inside = __atomic_load_n(&g_inside.claim, __ATOMIC_ACQUIRE) & ~kQueued;
        return inside != 0 && inside != this_thread() ? kInUseMessage : g_shared;
    }
    const char *buf = error_buffer(true);
    return buf ? buf : kNoSlot;
}

void save_last_error(char *out) {
    const char *text = error_buffer(false);
    if (!text) text = "";
    size_t len = strnlen(text, kErrBuf - 1);
    memcpy(out, text, len);
    out[len] = '\0';
}

void note_busy() {
    if (!have_key()) return;
    if (char *buf = error_buffer(true)) memcpy(buf, kInUseMessage, sizeof kInUseMessage);
}

}  // namespace vtnh_impl
