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
#include "thread_guard.hpp"

namespace vtnh {

char g_err[kErrBuf];

namespace {

// The message is formatted apart from g_err, so that an argument pointing
// into the last error text (a host passing vtnh_last_error() back in) reads
// the old message whole.
void format_err(const char *fmt, va_list ap) {
    char buf[kErrBuf];
    long len = format_cut(buf, sizeof buf - 1, fmt, ap);
    if (len < 0) len = 0;
    memcpy(g_err, buf, static_cast<size_t>(len));
    g_err[len] = '\0';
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

}  // namespace vtnh

using namespace vtnh;

extern "C" {

VTNH_API const char *vtnh_last_error(void) {
    VTNH_THREAD_GUARD(kInUseMessage);
    return g_err;
}

VTNH_API const char *vtnh_strerror(int code) {
    return is_named_status(code) ? kStatusNames[-code].name : "ERR_UNKNOWN";
}

}  // extern "C"
