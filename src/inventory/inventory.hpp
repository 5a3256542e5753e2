// SPDX-License-Identifier: MIT
// The template inventory: the reference table filled by the template scans,
// the required and missing lists built from it, and the known-handler
// catalogue.
#pragma once

#include <cstdint>

#include "../base/list.hpp"
#include "../state/state.hpp"

namespace vtnh_impl {

// ---- The inventory's record ---------------------------------------------

// A slot of the reference table of handler names found in templates.
struct RefSlot {
    char *name;  // NULL marks an empty slot
    int refs;
    uint32_t len;  // strlen(name): a name comes from a text of at most kMaxJson bytes
};
// On every target the three fields lie without padding (16 bytes with 64-bit
// pointers, 12 with 32-bit ones), and every name length fits in len.
static_assert(sizeof(RefSlot) == sizeof(char *) + sizeof(int) + sizeof(uint32_t));
static_assert(kMaxJson <= UINT32_MAX);

// The template inventory (src/inventory/): the open-addressing reference
// table and the lists built from it.
struct Inventory {
    RefSlot *ref_slots;
    uint64_t ref_capacity;  // slots allocated, a power of two (or 0)
    uint64_t ref_distinct;  // slots holding a name
    int scan_node_count;
    int scan_empty_count;  // handler nodes without a usable name
    // Raised by every successful scan and every scan reset; only compared
    // for equality.
    Generation scan_generation;
    // The required and missing lists are caches, rebuilt on the next read
    // when they are not valid or the generations they were built at (scan,
    // and for the missing list also registry) have moved on.
    TextList required_names;  // sorted
    Generation required_built_scan;
    int required_valid;
    TextList missing_names;  // required names not registered, in their order
    Generation missing_built_registry;
    Generation missing_built_scan;
    int missing_valid;
    // The sites of the latest located scan that asked for them, and the one
    // block holding the names they point to.
    vtnh_scan_site *sites;
    int site_count;
    char *site_names;
};

// The inventory's record, defined in src/inventory/scan.cpp.
extern Inventory g_inventory;

// ---- Operations ------------------------------------------------------------

// vtnh_scan_template once the library is initialised and the text read: the
// count of handler nodes the template adds, or the failure's status.
int scan_template(const char *json);
// vtnh_scan_located, and with structure vtnh_scan_structure, once the
// library is initialised: the same scan of the len bytes at json, which also
// gathers its sites (with structure, the structure sites too) when sites is
// not NULL.
int scan_located(const char *json, size_t len, bool structure, const vtnh_scan_site **sites,
                 int *site_count);
// vtnh_scan_reset, vtnh_scan_node_count, vtnh_scan_empty_count and
// vtnh_required_refs (src/inventory/scan.cpp).
void scan_reset();
int scan_node_count();
int scan_empty_count();
int required_refs(const char *name);
// The required and missing lists (src/inventory/lists.cpp): their lengths
// and entries (NULL out of range), each rebuilt first when it is stale.
int required_count();
const char *required_at(int index);
int missing_count();
const char *missing_at(int index);
// Frees the reference table and the located sites and zeroes the counters
// (not the generation).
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
// vtnh_known_name and vtnh_known_kind (src/inventory/catalogue.cpp): the
// catalogue's name at index, and the kind of a known name (NULL: none).
const char *known_name(int index);
const char *known_kind(const char *name);

}  // namespace vtnh_impl
