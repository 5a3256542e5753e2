// SPDX-License-Identifier: MIT
// The interface of the header's "Template inventory" section.
#include "../lifecycle/lifecycle.hpp"

using namespace vtnh_impl;

namespace {

// The located or structure scan after an implicit initialisation.
int located(const char *json, size_t length, bool structure, const vtnh_scan_site **sites,
            int *site_count) {
    InitScope init;
    if (int rc = init.status()) {
        if (sites) *sites = nullptr;
        if (sites && site_count) *site_count = 0;
        return rc;
    }
    return scan_located(init.arg(json), length, structure, sites, site_count);
}

}  // namespace

extern "C" {

VTNH_API int vtnh_scan_template(const char *json) {
    VTNH_THREAD_GUARD(kBusy);
    // A scan initialises the library first, as the setters do, so that the
    // setter that comes next keeps what it counted.
    InitScope init;
    if (int rc = init.status()) return rc;
    return scan_template(init.arg(json));
}

VTNH_API int vtnh_scan_located(const char *json, size_t length, const vtnh_scan_site **sites,
                               int *site_count) {
    VTNH_THREAD_GUARD(kBusy);
    return located(json, length, false, sites, site_count);
}

VTNH_API int vtnh_scan_structure(const char *json, size_t length, const vtnh_scan_site **sites,
                                 int *site_count) {
    VTNH_THREAD_GUARD(kBusy);
    return located(json, length, true, sites, site_count);
}

VTNH_API void vtnh_scan_reset(void) {
    VTNH_THREAD_GUARD();
    scan_reset();
}

VTNH_API int vtnh_scan_node_count(void) {
    VTNH_THREAD_GUARD(kBusy);
    return scan_node_count();
}

VTNH_API int vtnh_scan_empty_count(void) {
    VTNH_THREAD_GUARD(kBusy);
    return scan_empty_count();
}

VTNH_API int vtnh_required_refs(const char *name) {
    VTNH_THREAD_GUARD(kBusy);
    return required_refs(name);
}

VTNH_API int vtnh_required_count(void) {
    VTNH_THREAD_GUARD(kBusy);
    return required_count();
}

VTNH_API const char *vtnh_required(int index) {
    VTNH_THREAD_GUARD(nullptr);
    return required_at(index);
}

VTNH_API int vtnh_missing_count(void) {
    VTNH_THREAD_GUARD(kBusy);
    return missing_count();
}

VTNH_API const char *vtnh_missing(int index) {
    VTNH_THREAD_GUARD(nullptr);
    return missing_at(index);
}

}  // extern "C"
