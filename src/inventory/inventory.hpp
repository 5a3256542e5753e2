// SPDX-License-Identifier: MIT
// The template inventory: the reference table filled by the template scans,
// the required and missing lists built from it, and the known-handler
// catalogue.
#pragma once

#include "../frame/frame.hpp"

namespace vtnh {

// Frees the reference table and zeroes its counters (not the generation).
void ref_table_free();
// Drops the cached required and missing lists; the cleared valid flags make
// both stale (the generations they were built at are left alone).
void scan_cache_drop();

struct KnownRow {
    const char *name;
    const char *kind;
};
extern const KnownRow *const vtnh_known_tab;
extern const int vtnh_known_n;

}  // namespace vtnh
