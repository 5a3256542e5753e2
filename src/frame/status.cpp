// Status codes, the last error text and the bounded warning list.
#include <cstdarg>
#include <cstdio>

#include "../internal.hpp"

char g_err[vtnh::kErrBuf];
char *g_warn[vtnh::kMaxWarnings];
int g_nwarn;

namespace {

void format_err(const char *fmt, va_list ap) {
    // vsnprintf cuts a longer message after 1023 bytes and terminates it.
    if (vsnprintf(g_err, sizeof g_err, fmt, ap) < 0) g_err[0] = '\0';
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
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    size_t len = static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1;
    char *copy = xstrndup(buf, len);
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
