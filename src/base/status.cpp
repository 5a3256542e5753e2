// SPDX-License-Identifier: MIT
// Status codes and the last error text.
//
// The message texts the library writes, here and in every unit, are part of
// its interface: hosts and their tests compare them. They stay byte for
// byte as they are, odd ones included (the C# failures they name, "not an
// VTNH code"); a new message is a new text, never an edit of an old one.
#include "status.hpp"

#include <cstdarg>
#include <cstring>

#include "text.hpp"

namespace vtnh_impl {

namespace {

// The message is formatted apart from the last error text, so that an
// argument pointing into it (a host passing vtnh_last_error() back in) reads
// the old message whole. A thread that can have no buffer drops it.
void format_err(const char *fmt, va_list ap) {
    char buf[kErrBuf];
    long len = format_cut(buf, sizeof buf - 1, fmt, ap);
    if (len < 0) len = 0;
    char *err = error_buffer(true);
    if (!err) return;
    memcpy(err, buf, static_cast<size_t>(len));
    err[len] = '\0';
}

}  // namespace

int fail(int code, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    format_err(fmt, ap);
    va_end(ap);
    return code;
}

void set_err(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    format_err(fmt, ap);
    va_end(ap);
}

const char *status_name(int code) {
    return has_status_name(code) ? kStatusNames[-code].name : "ERR_UNKNOWN";
}

}  // namespace vtnh_impl
