// SPDX-License-Identifier: MIT
// The template inventory: the reference table filled by the template scans,
// the required and missing lists built from it, and the known-handler
// catalogue.
#pragma once

#include "../state/state.hpp"

namespace vtnh {

// vtnh_scan_template once the library is initialised and the text read: the
// count of handler nodes the template adds, or the failure's status.
int scan_template(const char *json);
// Frees the reference table and zeroes its counters (not the generation).
void ref_table_free();
// Drops the cached required and missing lists; the cleared valid flags make
// both stale (the generations they were built at are left alone).
void scan_cache_drop();

struct KnownRow {
    const char *name;
    const char *kind;
};
extern const KnownRow *const kKnownHandlers;
extern const int kKnownHandlerCount;

}  // namespace vtnh
