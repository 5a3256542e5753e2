// SPDX-License-Identifier: MIT
// One template of vtnh inventory: read, scanned by the library's located
// scan, checked, its findings placed, silenced, reported and fixed.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "inventory.hpp"
#include "suppress.hpp"
#include "vtnh.h"

namespace tool {
namespace {

// The library keeps at most this many warnings.
constexpr int kWarningCap = VTNH_MAX_WARNINGS;

// How a file is named in what the program prints.
std::string display_path(const std::string &file) { return file == "-" ? "<stdin>" : file; }

// How many warnings the library's list kept of the last scan; the list is
// then cleared without forgetting the templates scanned so far, so that
// every template gets the whole list to itself.
size_t take_warnings() {
    int kept = vtnh_warning_count();
    if (kept > 0) vtnh_warnings_clear();
    return kept > 0 ? static_cast<size_t>(kept) : 0;
}

}  // namespace

// Reads a template whole; false, with the failure reported, when it cannot
// be used.
bool Inventory::read_entry(const Entry &entry, const std::string &file, std::string &text) {
    std::string err = entry.error;
    if (entry.cycle) {
        Finding f;
        f.file = file;
        f.rule = find_rule("link-cycle");
        f.level = rules_.level(*f.rule);
        f.text = err;
        if (rules_.on(*f.rule)) report(std::move(f));
        return false;
    }
    if (!err.empty() || !read_file(entry.file, text, err)) {
        fail(file, std::nullopt, err, true);
        return false;
    }
    if (size_t nul = text.find('\0'); nul != std::string::npos) {
        fail(file, LineIndex(text).at(nul),
             "holds a NUL byte at offset " + std::to_string(nul) + " (not a UTF-8 JSON text)",
             true);
        return false;
    }
    return true;
}

// The library's warnings, each at the place the located scan gives, those
// that its list had no room for too. Returns whether warnings were
// dropped from the list.
Dropped Inventory::library_warnings(const std::string &file, size_t kept,
                                    const TemplateFacts &facts, FileFindings &out) {
    for (const ScanWarning &w : facts.warnings) {
        const Rule *rule = rule_of_site(w.kind);
        if (!rules_.on(*rule)) continue;
        Finding f;
        f.file = file;
        f.rule = rule;
        f.level = rules_.level(*rule);
        f.text = w.text;
        out.placed.push_back({w.offset, w.offset, std::move(f), std::nullopt});
    }
    return facts.warnings.size() > kept ? Dropped::yes : Dropped::no;
}

// Places, silences and reports the findings of one template, and fixes
// what --fix may.
void Inventory::settle(const std::string &file, const std::string &text, const TemplateFacts *facts,
                       FileFindings &found, Scanned &s) {
    std::vector<std::pair<size_t, std::string>> bad;
    std::optional<Suppressions> silenced;
    if (facts) {
        silenced.emplace(text, facts->comments, bad);
        for (const auto &[offset, what] : bad)
            add(found.placed, offset, offset, file, "bad-suppression", {}, what);
    }
    auto by_offset = [](const Placed &a, const Placed &b) { return a.offset < b.offset; };
    std::stable_sort(found.placed.begin(), found.placed.end(), by_offset);
    // Every place a finding needs, found in one pass over the text.
    std::vector<size_t> wanted;
    for (const Placed &p : found.placed) wanted.insert(wanted.end(), {p.offset, p.scope});
    std::vector<size_t> ends(found.placed.size());
    for (size_t i = 0; i < ends.size(); i++)
        wanted.push_back(ends[i] = token_end(text, found.placed[i].offset));
    Positions lines(text, std::move(wanted));
    for (size_t i = 0; i < found.placed.size(); i++) {
        Placed &p = found.placed[i];
        Finding &f = p.finding;
        f.where = lines.at(p.offset);
        f.end = lines.at(ends[i]);
        std::optional<Position> first = lines.at(p.scope);
        f.suppressed = silenced && silenced->silence(*f.rule, first, f.where, f.justification);
    }
    for (Finding &f : found.whole) {
        f.suppressed =
            silenced && silenced->silence(*f.rule, std::nullopt, std::nullopt, f.justification);
        if (!f.suppressed) s.warnings.push_back(f);
        report(std::move(f));
    }
    // What silenced nothing is known once every finding was offered.
    if (silenced && rules_.on(*find_rule("unused-suppression"))) {
        size_t before = found.placed.size();
        for (const auto &[offset, what] : silenced->unused(rules_))
            add(found.placed, offset, offset, file, "unused-suppression", {}, what);
        LineIndex comments(text);
        for (size_t i = before; i < found.placed.size(); i++) {
            found.placed[i].finding.where = comments.at(found.placed[i].offset);
            found.placed[i].finding.end = comments.at(found.placed[i].offset + 2);
        }
        std::stable_sort(found.placed.begin(), found.placed.end(), by_offset);
    }
    std::vector<Edit> edits;
    for (Placed &p : found.placed) {
        Finding &f = p.finding;
        if (!f.suppressed && p.fix) edits.push_back(*p.fix);
        if (f.rule->group == RuleGroup::query)
            hits_.push_back(f);
        else if (!f.suppressed)
            (std::strcmp(f.rule->check, "scan") == 0 ? s.warnings : findings_).push_back(f);
        report(std::move(f));
    }
    if ((o_.fix || o_.fix_dry_run) && !edits.empty())
        apply_fixes(file, s.file, text, std::move(edits));
}

// Scans one template with the library's located scan, which gives the
// handler nodes and the warnings with their places, then runs the
// program's own checks.
void Inventory::scan(const Entry &entry) {
    std::string file = display_path(entry.file);
    files_.push_back({file, std::nullopt, !entry.cycle});
    std::string text;
    if (!read_entry(entry, file, text)) return;
    const vtnh_scan_site *sites = nullptr;
    int count = 0;
    // The structure's sites only for the rules that read them.
    int nodes = structure_.any() ? vtnh_scan_structure(text.data(), text.size(), &sites, &count)
                                 : vtnh_scan_located(text.data(), text.size(), &sites, &count);
    if (nodes < 0) {
        std::string err = vtnh_last_error();
        take_warnings();
        std::optional<Position> where;
        if (size_t at = read_error_offset(text); at != std::string::npos)
            where = LineIndex(text).at(at);
        fail(file, where, err, true);
        return;
    }
    size_t kept = take_warnings();
    TemplateFacts facts;
    facts_from_sites(text, sites, count, structure_, facts);
    if (text.find("vtnh-") != std::string::npos) find_comments(text, facts.comments);
    FileFindings found;
    Dropped dropped = library_warnings(file, kept, facts, found);
    Scanned s{entry.file, text.size(), nodes, {}, dropped};
    check_nodes(file, text, facts, found.placed);
    settle(file, text, &facts, found, s);
    if (dropped == Dropped::yes) {
        dropped_.push_back(file);
        if (progress_) progress_->clear();
        std::fprintf(
            stderr, "%s: warning: the library's warning list keeps %d; all %zu are reported here\n",
            shown(file, true).c_str(), kWarningCap, facts.warnings.size());
    }
    s.file = file;
    totals_.bytes += s.bytes;
    files_.back().bytes = s.bytes;
    scanned_.push_back(std::move(s));
}

}  // namespace tool
