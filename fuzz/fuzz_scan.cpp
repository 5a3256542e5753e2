// SPDX-License-Identifier: MIT
// Template scanning: the input is one template. It is scanned before and
// after initialisation; acceptance must be yyjson's under the host reader
// flags, every reference counted, a second scan doubles every count, and a
// reset forgets everything. After the reset, two more scans of it must leave
// everything a host can observe (results, counters, warnings in order, the
// last error, the required list, every count) as a plain recursive walk says,
// and the second of them, a located scan, its sites where the text has them.
#include "common.hpp"
#include "../tests/scan_reference.hpp"

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    fz::count_blocks(argv);
    return 0;
}

namespace {

void scan(const std::string &text, bool reads) {
    int nodes_before = vtnh_scan_node_count(), empty_before = vtnh_scan_empty_count();
    int rc = vtnh_scan_template(text.c_str());
    fz::check_status("vtnh_scan_template", rc < 0 ? rc : 0);
    FZ_CHECK((rc >= 0) == reads, "scan %d, reader %d: %s", rc, reads, vtnh_last_error());
    if (rc < 0) {
        FZ_CHECK(rc == VTNH_ERR_INVALID_ARG);
        FZ_CHECK(strncmp(vtnh_last_error(), "scan: invalid JSON at byte ", 27) == 0);
        return;
    }
    FZ_CHECK(vtnh_scan_node_count() == nodes_before + rc);
    FZ_CHECK(vtnh_scan_empty_count() - empty_before <= rc);
    // Every node that is not empty counts one reference to a required name.
    long refs = 0;
    for (int i = 0; i < vtnh_required_count(); i++) refs += vtnh_required_refs(vtnh_required(i));
    FZ_CHECK(refs == vtnh_scan_node_count() - vtnh_scan_empty_count(), "%ld references", refs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fz::HeldCheck held;
    {
        std::string text(reinterpret_cast<const char *>(data), size);
        text.resize(strlen(text.c_str()));  // the library reads up to the first NUL
        fz::Doc doc(text.c_str(), vtnh_impl::kHostReadFlags);
        bool reads = doc.doc != nullptr;

        // Uninitialised: the scan initialises the library first, so the
        // built-ins are registered and only they cover names.
        scan(text, reads);
        fz::check_state();
        FZ_CHECK(vtnh_count() == 9, "%d handlers after a first scan", vtnh_count());
        {
            int covered = 0;
            for (int i = 0; i < vtnh_required_count(); i++)
                if (vtnh_is_builtin(vtnh_required(i))) covered++;
            FZ_CHECK(vtnh_missing_count() == vtnh_required_count() - covered,
                     "%d missing of %d required, %d built-in", vtnh_missing_count(),
                     vtnh_required_count(), covered);
        }
        int required = vtnh_required_count();
        int nodes = vtnh_scan_node_count();
        const int first = required ? vtnh_required_refs(vtnh_required(0)) : 0;

        // The same template again doubles every count.
        scan(text, reads);
        FZ_CHECK(vtnh_required_count() == required);
        FZ_CHECK(vtnh_scan_node_count() == 2 * nodes);
        if (required) FZ_CHECK(vtnh_required_refs(vtnh_required(0)) == 2 * first);
        fz::check_state();

        // Initialised: the built-ins cover their names.
        FZ_CHECK(vtnh_init() == 0);
        FZ_CHECK(vtnh_required_count() == 0 && vtnh_scan_node_count() == 0);
        scan(text, reads);
        FZ_CHECK(vtnh_required_count() == required);
        for (int i = 0; i < vtnh_missing_count(); i++) FZ_CHECK(!vtnh_is_builtin(vtnh_missing(i)));
        fz::check_state();

        vtnh_scan_reset();
        FZ_CHECK(vtnh_required_count() == 0 && vtnh_missing_count() == 0);
        FZ_CHECK(vtnh_scan_node_count() == 0 && vtnh_warning_count() == 0);

        scanref::Model model;
        const char *error = vtnh_last_error();
        model.last_error = error ? error : "<NULL>";
        // The second round through the located scan, whose sites must also
        // be where the text holds them; the third through the structure
        // scan, whose own sites follow the same ones.
        for (int round = 0; round < 3; round++) {
            int want = model.scan(text);
            const vtnh_scan_site *sites = nullptr;
            int count = 0;
            int rc = round == 2   ? vtnh_scan_structure(text.data(), text.size(), &sites, &count)
                     : round == 1 ? vtnh_scan_located(text.data(), text.size(), &sites, &count)
                                  : vtnh_scan_template(text.c_str());
            int scan_sites = count;
            while (scan_sites > 0 && sites[scan_sites - 1].kind >= VTNH_SITE_TYPED) scan_sites--;
            std::string diff = scanref::difference(model, want, rc);
            if (diff.empty() && round && rc >= 0)
                diff = scanref::site_difference(model, text, sites, scan_sites);
            FZ_CHECK(diff.empty(), "scan %d against the reference walk: %s", round, diff.c_str());
            FZ_CHECK(round == 2 || scan_sites == count);
            // A dead site is one of the nodes, a typed one none of them
            // (checked pairwise on texts of a few thousand sites).
            for (int i = scan_sites; i < count && long(count) * scan_sites < 10000000; i++) {
                bool node = false;
                for (int j = 0; j < scan_sites && !node; j++)
                    node = sites[j].kind == VTNH_SITE_NODE && sites[j].offset == sites[i].offset;
                FZ_CHECK(sites[i].kind <= VTNH_SITE_DEAD && sites[i].text == nullptr);
                FZ_CHECK(sites[i].kind == VTNH_SITE_REPLACED ||
                             node == (sites[i].kind == VTNH_SITE_DEAD),
                         "structure site %d of kind %d at %d", i, sites[i].kind, sites[i].offset);
            }
        }
    }
    vtnh_shutdown();
    held.after_shutdown();
    return 0;
}
