// SPDX-License-Identifier: MIT
// The --json output of vtnh inventory: one document with the templates,
// the failures, the handler rows, the findings, the --where hits and the
// totals.
#include <yyjson.h>

#include <memory>
#include <string>

#include "inventory.hpp"
#include "json_out.hpp"

namespace tool {
namespace {

// Adds a text member; one that is not UTF-8 is escaped, and the member
// KEY_escaped says so.
void add_text(yyjson_mut_doc *doc, yyjson_mut_val *obj, const char *key, const std::string &text) {
    // Set by json_safe when it had to change the text. A reader needs to know, since an escaped
    // name no longer equals the bytes in the template: "file" is then followed by "file_escaped":
    // true.
    bool escaped = false;
    std::string safe = json_safe(text, escaped);
    // Key and text are both copied into the document, because safe dies when this function returns
    // and the document is printed later. The length is passed along, so the text does not end at a
    // zero byte.
    yyjson_mut_obj_add(obj, yyjson_mut_strcpy(doc, key),
                       yyjson_mut_strncpy(doc, safe.data(), safe.size()));
    if (escaped)
        yyjson_mut_obj_add(obj, yyjson_mut_strcpy(doc, (std::string(key) + "_escaped").c_str()),
                           yyjson_mut_true(doc));
}

// Both members are present in either case, null when the finding has no place, so a reader can
// rely on the keys.
void add_position(yyjson_mut_doc *doc, yyjson_mut_val *obj, const std::optional<Position> &where) {
    if (where) {
        yyjson_mut_obj_add_uint(doc, obj, "line", where->line);
        yyjson_mut_obj_add_uint(doc, obj, "column", where->column);
    } else {
        yyjson_mut_obj_add_null(doc, obj, "line");
        yyjson_mut_obj_add_null(doc, obj, "column");
    }
}

void add_templates(yyjson_mut_doc *doc, yyjson_mut_val *root, const std::vector<Scanned> &list) {
    // The array is added before the loop, so an empty list prints as [] and the member is not left
    // out. The other lists below do the same.
    yyjson_mut_val *templates = yyjson_mut_obj_add_arr(doc, root, "templates");
    for (const Scanned &s : list) {
        yyjson_mut_val *o = yyjson_mut_arr_add_obj(doc, templates);
        add_text(doc, o, "file", s.file);
        yyjson_mut_obj_add_uint(doc, o, "bytes", s.bytes);
        yyjson_mut_obj_add_int(doc, o, "handler_nodes", s.nodes);
        yyjson_mut_val *warnings = yyjson_mut_obj_add_arr(doc, o, "warnings");
        for (const Finding &w : s.warnings) {
            yyjson_mut_val *wo = yyjson_mut_arr_add_obj(doc, warnings);
            add_text(doc, wo, "text", w.text);
            add_position(doc, wo, w.where);
            // yyjson_mut_obj_add_str keeps the pointer and copies nothing, unlike add_text. The
            // rule's id and the level's name must therefore stay valid until the document is
            // printed.
            yyjson_mut_obj_add_str(doc, wo, "rule", w.rule->id);
            yyjson_mut_obj_add_str(doc, wo, "severity", level_name(w.level));
        }
        // Whether the library's list had no room for all of them.
        yyjson_mut_obj_add_bool(doc, o, "warnings_dropped", s.dropped == Dropped::yes);
    }
}

void add_failures(yyjson_mut_doc *doc, yyjson_mut_val *root, const char *member,
                  const std::vector<Finding> &list) {
    // member is stored as a pointer too; the callers pass string literals, which live long enough.
    yyjson_mut_val *fails = yyjson_mut_obj_add_arr(doc, root, member);
    for (const Finding &f : list) {
        yyjson_mut_val *o = yyjson_mut_arr_add_obj(doc, fails);
        add_text(doc, o, "file", f.file);
        add_position(doc, o, f.where);
        add_text(doc, o, "error", f.text);
    }
}

void add_rows(yyjson_mut_doc *doc, yyjson_mut_val *root, const std::vector<Row> &rows) {
    yyjson_mut_val *handlers = yyjson_mut_obj_add_arr(doc, root, "handlers");
    for (const Row &r : rows) {
        yyjson_mut_val *o = yyjson_mut_arr_add_obj(doc, handlers);
        add_text(doc, o, "name", r.name);
        yyjson_mut_obj_add_int(doc, o, "refs", r.refs);
        // The table fills this column with "app" or "unknown" when there is no kind. Here it is
        // null, and the reader tells the two cases apart by the registered member.
        if (r.kind)
            yyjson_mut_obj_add_str(doc, o, "kind", r.kind);
        else
            yyjson_mut_obj_add_null(doc, o, "kind");
        yyjson_mut_obj_add_bool(doc, o, "registered", r.registered);
        yyjson_mut_obj_add_bool(doc, o, "builtin", r.builtin);
        yyjson_mut_obj_add_bool(doc, o, "known", r.known);
    }
}

void add_findings(yyjson_mut_doc *doc, yyjson_mut_val *root, const std::vector<Finding> &list) {
    yyjson_mut_val *findings = yyjson_mut_obj_add_arr(doc, root, "findings");
    for (const Finding &f : list) {
        yyjson_mut_val *o = yyjson_mut_arr_add_obj(doc, findings);
        add_text(doc, o, "file", f.file);
        add_position(doc, o, f.where);
        yyjson_mut_obj_add_str(doc, o, "severity", level_name(f.level));
        // The rule is dereferenced without a test, so each finding in this list must carry one.
        // add_failures does not read the rule.
        yyjson_mut_obj_add_str(doc, o, "check", f.rule->check);
        yyjson_mut_obj_add_str(doc, o, "rule", f.rule->id);
        // An empty name is written as null, so it cannot be mistaken for a handler name.
        if (f.name.empty())
            yyjson_mut_obj_add_null(doc, o, "name");
        else
            add_text(doc, o, "name", f.name);
        add_text(doc, o, "text", f.text);
    }
}

void add_hits(yyjson_mut_doc *doc, yyjson_mut_val *root, const std::vector<Finding> &hits) {
    yyjson_mut_val *where = yyjson_mut_obj_add_arr(doc, root, "where");
    for (const Finding &h : hits) {
        yyjson_mut_val *o = yyjson_mut_arr_add_obj(doc, where);
        add_text(doc, o, "name", h.name);
        add_text(doc, o, "file", h.file);
        add_position(doc, o, h.where);
    }
}

}  // namespace

// The owner frees the document, with all values created in it, on every way out of this function.
// The helpers get the bare pointer and never free it.
bool Inventory::print_json() const {
    std::unique_ptr<yyjson_mut_doc, MutDocFree> owner(yyjson_mut_doc_new(nullptr));
    yyjson_mut_doc *doc = owner.get();
    // No document could be allocated; false reports the failure, as it does when print_pretty
    // fails.
    if (!doc) return false;
    yyjson_mut_val *root = yyjson_mut_obj(doc);
    yyjson_mut_doc_set_root(doc, root);
    // yyjson keeps members in the order they are added, so the order of these calls is the order
    // in the printed document.
    add_templates(doc, root, scanned_);
    add_failures(doc, root, "failures", failures_);
    add_failures(doc, root, "registered_errors", file_errors_);
    add_rows(doc, root, rows_);
    add_findings(doc, root, findings_);
    add_hits(doc, root, hits_);

    const Totals &t = totals_;
    yyjson_mut_val *sum = yyjson_mut_obj_add_obj(doc, root, "summary");
    // A count that could not be determined is written as null, where the table shows "?"; a 0
    // would claim that there were none. With rows_whole_ false, distinct_names and unknown are
    // null, while missing still follows its own flag.
    auto add_count = [&](const char *key, bool known, int n) {
        if (known)
            yyjson_mut_obj_add_int(doc, sum, key, n);
        else
            yyjson_mut_obj_add_null(doc, sum, key);
    };
    yyjson_mut_obj_add_uint(doc, sum, "scanned", t.scanned);
    yyjson_mut_obj_add_uint(doc, sum, "failed", t.failed);
    yyjson_mut_obj_add_uint(doc, sum, "bytes", t.bytes);
    yyjson_mut_obj_add_int(doc, sum, "handler_nodes", t.nodes);
    yyjson_mut_obj_add_int(doc, sum, "empty_nodes", t.empty);
    add_count("distinct_names", rows_whole_, t.distinct);
    add_count("missing", missing_known_, t.missing);
    add_count("unknown", rows_whole_, t.unknown);
    yyjson_mut_obj_add_uint(doc, sum, "suppressed", suppressed_);
    // Every text was made UTF-8 above; printing checks it so whatever slips.
    return print_pretty(doc);
}

}  // namespace tool
