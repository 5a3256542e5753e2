// SPDX-License-Identifier: MIT
// The status codes, their names, and the raising of errors into the last
// error text. The conventions every unit follows (names, how an internal
// operation reports a failure) are in docs/internals.md.
#pragma once

#include "limits.hpp"
#include "printf_format.hpp"
#include "vtnh.h"

namespace vtnh_impl {

// The status codes, one row each, in code order from 0 down: row i is the
// code VTNH_<name> of vtnh.h, whose value must be -i (checked below), and
// vtnh_strerror answers <name> for it. A new code is one row here and its
// macro in vtnh.h; tests/header_c11.c checks that every status macro of the
// header has its row.
struct StatusName {
    int code;
    const char *name;
};
#define VTNH_STATUS_ROW(name) \
    { VTNH_##name, #name }
constexpr StatusName kStatusNames[] = {
    VTNH_STATUS_ROW(OK),
    VTNH_STATUS_ROW(ERR_NOT_REGISTERED),
    VTNH_STATUS_ROW(ERR_BAD_ARGS),
    VTNH_STATUS_ROW(ERR_HANDLER_FAILED),
    VTNH_STATUS_ROW(ERR_NO_CALLBACK),
    VTNH_STATUS_ROW(ERR_INVALID_ARG),
    VTNH_STATUS_ROW(ERR_OOM),
    VTNH_STATUS_ROW(ERR_BUSY),
    VTNH_STATUS_ROW(PENDING),
    VTNH_STATUS_ROW(ERR_CANCELLED),
};
#undef VTNH_STATUS_ROW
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

// code is a status code with a name of its own: a row of the table.
constexpr bool has_status_name(int code) { return code <= 0 && code >= kLowestStatus; }

// rc is a status a handler's own return value is taken as: 0 to
// VTNH_ERR_OOM, the codes of 1.1. Any other value a handler returns,
// newer codes included, becomes VTNH_ERR_HANDLER_FAILED.
constexpr bool is_status(int rc) { return rc <= 0 && rc >= VTNH_ERR_OOM; }

// The name vtnh_strerror gives a code: its row's, else "ERR_UNKNOWN".
const char *status_name(int code);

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

}  // namespace vtnh_impl
