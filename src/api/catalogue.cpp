// SPDX-License-Identifier: MIT
// The interface of the header's "Known-handler catalogue" section: constant
// answers, for any thread.
#include "../inventory/inventory.hpp"

using namespace vtnh_impl;

extern "C" {

VTNH_API int vtnh_known_count(void) { return kKnownHandlerCount; }

VTNH_API const char *vtnh_known_name(int index) { return known_name(index); }

VTNH_API const char *vtnh_known_kind(const char *name) { return known_kind(name); }

}  // extern "C"
