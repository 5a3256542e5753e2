// SPDX-License-Identifier: MIT
// The interface of the header's "Status, last error and warnings" section.
#include "../state/state.hpp"

using namespace vtnh_impl;

extern "C" {

VTNH_API const char *vtnh_last_error(void) { return last_error(); }

VTNH_API const char *vtnh_strerror(int code) { return status_name(code); }

VTNH_API int vtnh_set_busy_timeout(int milliseconds) { return set_busy_timeout(milliseconds); }

VTNH_API int vtnh_warning_count(void) {
    VTNH_THREAD_GUARD(kBusy);
    return warning_count();
}

VTNH_API const char *vtnh_warning(int index) {
    VTNH_THREAD_GUARD(nullptr);
    return warning_at(index);
}

VTNH_API int vtnh_warnings_clear(void) {
    VTNH_THREAD_GUARD(kBusy);
    warnings_clear();
    return 0;
}

}  // extern "C"
