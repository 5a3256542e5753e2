// Status codes, the last error text and the bounded warning list.
#include <cstdarg>
#include <cstdio>

#include "../internal.hpp"

char g_err[vtnh::kErrBuf];
char *g_warn[vtnh::kMaxWarnings];
int g_nwarn;

size_t utf8_prefix(const char *text, size_t len, size_t cap) {
    if (len <= cap) return len;
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    // Step back over the continuation bytes that end what is kept (a
    // character has at most three) to the byte that may lead them.
    size_t i = cap;
    while (i > 0 && cap - i < 3 && (s[i - 1] & 0xC0) == 0x80) i--;
    if (i == 0) return cap;
    unsigned char lead = s[i - 1];
    size_t need = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    return need > cap - (i - 1) ? i - 1 : cap;
}

namespace {

// Formats into buf of cap + 1 bytes: at most cap bytes, cut back to a whole
// UTF-8 character, and terminated. The length, or -1 when formatting fails.
long format_cut(char *buf, size_t cap, const char *fmt, va_list ap) {
    int n = vsnprintf(buf, cap + 1, fmt, ap);
    if (n < 0) return -1;
    size_t len = utf8_prefix(buf, static_cast<size_t>(n), cap);
    buf[len] = '\0';
    return static_cast<long>(len);
}

// The message is formatted apart from g_err, so that an argument pointing
// into the last error text (a host passing vtnh_last_error() back in) reads
// the old message whole.
void format_err(const char *fmt, va_list ap) {
    char buf[vtnh::kErrBuf];
    long len = format_cut(buf, sizeof buf - 1, fmt, ap);
    if (len < 0) len = 0;
    memcpy(g_err, buf, static_cast<size_t>(len));
    g_err[len] = '\0';
}

}  // namespace

int vtnh__fail(int code, const char *fmt, ...) {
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

void warn(const char *fmt, ...) {
    if (g_nwarn >= vtnh::kMaxWarnings) return;
    char buf[vtnh::kWarningBuf];
    va_list ap;
    va_start(ap, fmt);
    long len = format_cut(buf, sizeof buf - 1, fmt, ap);
    va_end(ap);
    if (len < 0) return;
    char *copy = xstrndup(buf, static_cast<size_t>(len));
    if (!copy) return;
    g_warn[g_nwarn++] = copy;
}

void warnings_clear() {
    for (int i = 0; i < g_nwarn; i++) {
        free(g_warn[i]);
        g_warn[i] = nullptr;
    }
    g_nwarn = 0;
}

extern "C" {

VTNH_API const char *vtnh_last_error(void) { return g_err; }

VTNH_API const char *vtnh_strerror(int code) {
    switch (code) {
        case VTNH_OK: return "OK";
        case VTNH_ERR_NOT_REGISTERED: return "ERR_NOT_REGISTERED";
        case VTNH_ERR_BAD_ARGS: return "ERR_BAD_ARGS";
        case VTNH_ERR_HANDLER_FAILED: return "ERR_HANDLER_FAILED";
        case VTNH_ERR_NO_CALLBACK: return "ERR_NO_CALLBACK";
        case VTNH_ERR_INVALID_ARG: return "ERR_INVALID_ARG";
        case VTNH_ERR_OOM: return "ERR_OOM";
        default: return "ERR_UNKNOWN";
    }
}

VTNH_API int vtnh_warning_count(void) { return g_nwarn; }

VTNH_API const char *vtnh_warning(int index) {
    if (index < 0 || index >= g_nwarn) return nullptr;
    return g_warn[index];
}

}  // extern "C"
