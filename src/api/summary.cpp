// SPDX-License-Identifier: MIT
// The interface of the header's "Summary" section.
#include "../invocation/invocation.hpp"

using namespace vtnh_impl;

extern "C" {

VTNH_API const char *vtnh_result_json(void) {
    VTNH_THREAD_GUARD(nullptr);
    if (refuse_pending("vtnh_result_json")) return nullptr;
    return summary_json();
}

}  // extern "C"
