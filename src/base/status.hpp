// SPDX-License-Identifier: MIT
// Status codes, their names and the raising of errors into the last error
// text; and the conventions every unit of the library follows.
//
// Names. The exported functions and the public header's types and macros
// begin with vtnh_ / VTNH_; nothing else does. Everything internal lives in
// namespace vtnh under a plain name: snake_case for functions, variables and
// fields, CamelCase for types, kCamelCase for constants and tables. No name
// holds a double underscore or begins with an underscore and a capital (the
// compiler's own). "free" means giving memory back; an owner gives up what it
// holds with take().
//
// Errors. An internal operation that can fail in more than one way returns a
// status code of vtnh.h: 0 on success, else the negative code the interface
// returns for that failure. The operations that raise the failure write its
// message with fail() (or oom()) and say so; the string map writes none and
// leaves the words to its caller (kNoMemory, kMapFull). An operation whose one
// failure is lack of memory returns bool (false) or NULL; a search returns an
// index, -1 when there is none.
#pragma once

#include "vtnh.h"
#include "limits.hpp"

namespace vtnh {

// The name of each status code, in code order from 0 down: a code is the
// negated index of its row. vtnh_strerror answers from this table.
struct StatusName {
    int code;
    const char *name;
};
constexpr StatusName kStatusNames[] = {
    {VTNH_OK, "OK"},
    {VTNH_ERR_NOT_REGISTERED, "ERR_NOT_REGISTERED"},
    {VTNH_ERR_BAD_ARGS, "ERR_BAD_ARGS"},
    {VTNH_ERR_HANDLER_FAILED, "ERR_HANDLER_FAILED"},
    {VTNH_ERR_NO_CALLBACK, "ERR_NO_CALLBACK"},
    {VTNH_ERR_INVALID_ARG, "ERR_INVALID_ARG"},
    {VTNH_ERR_OOM, "ERR_OOM"},
    {VTNH_ERR_BUSY, "ERR_BUSY"},
};
constexpr int kStatusCount = static_cast<int>(sizeof kStatusNames / sizeof kStatusNames[0]);
// The lowest status code; the codes run from 0 down to it without a gap.
constexpr int kLowestStatus = 1 - kStatusCount;

constexpr bool status_rows_in_code_order() {
    for (int i = 0; i < kStatusCount; i++)
        if (kStatusNames[i].code != -i) return false;
    return true;
}
static_assert(status_rows_in_code_order(), "row i of the status names names code -i");
static_assert(kLowestStatus <= VTNH_ERR_BUSY, "every status code has a name");

// code is a status code with a name of its own.
constexpr bool has_status_name(int code) { return code <= 0 && code >= kLowestStatus; }

// rc is a status a handler may return as it is: the codes of the first
// interface, 0 to -6. Any other value, the later codes included, becomes
// VTNH_ERR_HANDLER_FAILED.
constexpr bool is_status(int rc) { return rc <= 0 && rc >= VTNH_ERR_OOM; }

// The last error text, one for each thread (src/base/last_error.cpp). It
// lies outside the state record because it outlives it: vtnh_shutdown frees
// and zeroes the record, and the message of the last failure before it
// stays readable. Only initialisation, a successful vtnh_invoke_begin and
// the start of a handler empty it.

// The calling thread's buffer (kErrBuf bytes), made when create is set;
// NULL when it has none (yet) or none can be had. Should the library have
// no per-thread texts (no pthread key), the one process-wide buffer,
// written only by the thread inside.
char *error_buffer(bool create);
// The text vtnh_last_error gives the calling thread; never NULL.
const char *last_error();
// Copies the calling thread's last error into out, kErrBuf bytes.
void save_last_error(char *out);
// Writes the refusal's message into the calling thread's own last error
// (nothing without per-thread texts).
void note_busy();

inline void clear_last_error() {
    if (char *buf = error_buffer(false)) buf[0] = '\0';
}
inline bool last_error_empty() {
    const char *buf = error_buffer(false);
    return !buf || buf[0] == '\0';
}

// Writes the formatted message into the last error text (cut after 1023
// bytes on a character boundary) and returns code.
int fail(int code, const char *fmt, ...) VTNH_PRINTF(2, 3);
// Writes the formatted message into the last error text, without a status.
void set_err(const char *fmt, ...) VTNH_PRINTF(1, 2);

// The failure for lack of memory: -6 with "out of memory".
inline int oom() { return fail(VTNH_ERR_OOM, "out of memory"); }

}  // namespace vtnh
