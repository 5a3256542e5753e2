// SPDX-License-Identifier: MIT
// The bounded warning list.
#include <cstdarg>

#include "../base/list.hpp"
#include "../base/text.hpp"
#include "state.hpp"

namespace vtnh_impl {

// Stores each warning as its own heap copy, filling a fixed array from the front. The count rises
// only after a copy succeeds, so every index below it holds a text. Clearing frees those texts,
// which ends the life of pointers obtained from warning_at.
void warn(const char *fmt, ...) {
    if (g_warnings.warning_count >= kMaxWarnings) return;
    char buf[kWarningBuf];
    va_list ap;
    va_start(ap, fmt);
    long len = format_cut(buf, sizeof buf - 1, fmt, ap);
    va_end(ap);
    if (len < 0) return;
    char *copy = xstrndup(buf, static_cast<size_t>(len));
    if (!copy) return;
    g_warnings.warnings[g_warnings.warning_count++] = copy;
}

void warnings_clear() {
    for (int i = 0; i < g_warnings.warning_count; i++) free_text(g_warnings.warnings[i]);
    // The old pointers stay in the array, but no reader goes past the count.
    g_warnings.warning_count = 0;
}

int warning_count() { return g_warnings.warning_count; }

const char *warning_at(int index) {
    return in_range(index, g_warnings.warning_count) ? g_warnings.warnings[index] : nullptr;
}

}  // namespace vtnh_impl
