// SPDX-License-Identifier: MIT
// One template of vtnh inventory: read, scanned by the library, read again
// for positions, checked, its findings placed, silenced and reported.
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
// The library's texts are at most this long (the scan refuses longer ones
// before reading them).
constexpr size_t kMaxTemplateBytes = VTNH_MAX_JSON_BYTES;
constexpr char kWarnLong[] = "scan: handler name over 1024 bytes cannot be registered";

// How a file is named in what the program prints.
std::string display_path(const std::string &file) { return file == "-" ? "<stdin>" : file; }

// The warnings the library kept of the last scan, which are then cleared
// without forgetting the templates scanned so far: every template gets the
// library's whole warning list to itself.
std::vector<std::string> take_warnings() {
    std::vector<std::string> held;
    for (int i = 0; i < vtnh_warning_count(); i++)
        if (const char *w = vtnh_warning(i)) held.emplace_back(w);
    if (!held.empty()) vtnh_warnings_clear();
    return held;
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

// The library's warnings, each at the place of the walk's warning of the
// same text that comes next (the walk meets them in the same order); one
// the walk does not find stays without a place. Returns whether warnings
// were dropped.
Dropped Inventory::library_warnings(const std::string &file, const std::vector<std::string> &held,
                                    const TemplateFacts *facts, FileFindings &out) {
    std::vector<std::optional<size_t>> placed(held.size());
    size_t next = 0, matched = 0;
    for (size_t i = 0; facts && i < held.size(); i++) {
        size_t j = next;
        while (j < facts->warnings.size() && facts->warnings[j].text != held[i]) j++;
        if (j == facts->warnings.size()) continue;
        placed[i] = facts->warnings[j].offset;
        next = j + 1;
        matched++;
    }
    for (size_t i = 0; i < held.size(); i++) {
        const Rule *rule = rule_of_scan_warning(held[i]);
        if (!rule) rule = find_rule("root-not-object");
        if (!rules_.on(*rule)) continue;
        Finding f;
        f.file = file;
        f.rule = rule;
        f.level = rules_.level(*rule);
        f.text = held[i];
        if (placed[i])
            out.placed.push_back({*placed[i], *placed[i], std::move(f), std::nullopt});
        else
            out.whole.push_back(std::move(f));
    }
    if (held.size() < static_cast<size_t>(kWarningCap)) return Dropped::no;
    bool counted = facts && matched == held.size();
    if (!counted) return Dropped::unknown;
    return facts->warnings.size() > held.size() ? Dropped::yes : Dropped::no;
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
    LineIndex lines(text);
    for (Placed &p : found.placed) {
        Finding &f = p.finding;
        f.where = lines.at(p.offset);
        f.end = lines.at(token_end(text, p.offset));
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
        for (size_t i = before; i < found.placed.size(); i++) {
            found.placed[i].finding.where = lines.at(found.placed[i].offset);
            found.placed[i].finding.end = lines.at(found.placed[i].offset + 2);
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

// Scans one template with the library, then finds where the library's
// warnings and the program's own findings stand in it.
void Inventory::scan(const Entry &entry) {
    std::string file = display_path(entry.file);
    files_.push_back({file, std::nullopt, !entry.cycle});
    std::string text;
    if (!read_entry(entry, file, text)) return;
    int nodes = vtnh_scan_template(text.c_str());
    std::string err = nodes < 0 ? vtnh_last_error() : "";
    std::vector<std::string> held = take_warnings();

    TemplateFacts facts;
    size_t error_offset = 0;
    bool readable = text.size() <= kMaxTemplateBytes && read_template(text, facts, error_offset);
    if (nodes < 0) {
        std::optional<Position> where;
        if (text.size() <= kMaxTemplateBytes && !readable) where = LineIndex(text).at(error_offset);
        fail(file, where, err, true);
        return;
    }
    // A library that does not warn of long names leaves them to the
    // program's own check, at the same place and in the same words.
    bool long_warned = std::find(held.begin(), held.end(), kWarnLong) != held.end();
    FileFindings found;
    std::vector<ScanWarning> own_long;
    if (readable && !long_warned) {
        auto is_long = [](const ScanWarning &w) { return w.text == kWarnLong; };
        std::copy_if(facts.warnings.begin(), facts.warnings.end(), std::back_inserter(own_long),
                     is_long);
        facts.warnings.erase(std::remove_if(facts.warnings.begin(), facts.warnings.end(), is_long),
                             facts.warnings.end());
    }
    Dropped dropped = library_warnings(file, held, readable ? &facts : nullptr, found);
    for (const ScanWarning &w : own_long)
        add(found.placed, w.offset, w.offset, file, "name-too-long", {}, kWarnLong);
    Scanned s{entry.file, text.size(), nodes, {}, dropped};
    if (readable) check_nodes(file, text, facts, found.placed);
    settle(file, text, readable ? &facts : nullptr, found, s);
    if (dropped != Dropped::no) {
        dropped_.push_back(file);
        if (progress_) progress_->clear();
    }
    if (dropped == Dropped::yes)
        std::fprintf(stderr, "%s: warning: more warnings were dropped (the library keeps %d)\n",
                     shown(file, true).c_str(), kWarningCap);
    else if (dropped == Dropped::unknown)
        std::fprintf(stderr,
                     "%s: warning: the library kept %d warnings, its most; more may have been "
                     "dropped\n",
                     shown(file, true).c_str(), kWarningCap);
    s.file = file;
    totals_.bytes += s.bytes;
    files_.back().bytes = s.bytes;
    scanned_.push_back(std::move(s));
}

}  // namespace tool
