// SPDX-License-Identifier: MIT
// The text output of vtnh inventory: the findings on standard error, the
// progress line, the table and the --where list on standard output.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "inventory.hpp"

namespace tool {
namespace {

// A run over at least this many templates shows its progress on a terminal.
constexpr size_t kProgressMinFiles = 100;
// The table's name column is at most this many cells wide.
constexpr size_t kNameColumnCap = 60;

long long now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const char *kind_column(const Row &r) { return r.kind ? r.kind : r.registered ? "app" : "unknown"; }

const char *handler_column(const Row &r) {
    return r.builtin ? "built-in" : r.registered ? "registered" : "missing";
}

// A name as the table shows it: quoted when white space at its ends would
// be invisible.
std::string name_cell(const std::string &name) {
    bool padded = name.empty() || name.front() == ' ' || name.back() == ' ';
    return fit(padded ? in_quotes(name) : shown(name), kNameColumnCap);
}

}  // namespace

Progress::Progress(size_t total)
    : total_(total), on_(total >= kProgressMinFiles && isatty(STDERR_FILENO)) {}

void Progress::step(size_t index) {
    if (!on_) return;
    long long now = now_ms();
    if (shown_ && now - last_ < 100) return;
    std::fprintf(stderr, "\rvtnh: scanning template %zu of %zu", index + 1, total_);
    std::fflush(stderr);
    shown_ = true;
    last_ = now;
}

void Progress::clear() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

bool use_color(const std::string &choice) {
    if (choice == "always") return true;
    if (choice == "never") return false;
    const char *no_color = std::getenv("NO_COLOR");
    return !(no_color && *no_color) && isatty(STDERR_FILENO);
}

void print_finding(const Finding &f, bool color) {
    std::string place = shown(f.file, true);
    if (f.where) {
        // Appended piece by piece: g++ 12 at -O3 warns of a false overlap
        // in a chain of +.
        place += ':';
        place += std::to_string(f.where->line);
        place += ':';
        place += std::to_string(f.where->column);
    }
    const char *level = level_name(f.level);
    if (!color) {
        std::fprintf(stderr, "%s: %s: %s [%s]\n", place.c_str(), level, f.text.c_str(), f.rule->id);
        return;
    }
    const char *tint = f.level == Level::error ? "\033[1;31m" : "\033[1;33m";
    std::fprintf(stderr, "\033[1m%s:\033[0m %s%s:\033[0m %s \033[2m[%s]\033[0m\n", place.c_str(),
                 tint, level, f.text.c_str(), f.rule->id);
}

void Inventory::print_table() const {
    if (rows_.empty()) {
        std::printf("No handler names required.\n\n");
    } else {
        std::vector<std::string> cells;
        size_t w_name = 4, w_refs = 4, w_kind = 4;
        for (const Row &r : rows_) {
            cells.push_back(name_cell(r.name));
            w_name = std::max(w_name, display_width(cells.back()));
            w_refs = std::max(w_refs, std::to_string(r.refs).size());
            w_kind = std::max(w_kind, std::strlen(kind_column(r)));
        }
        std::printf("%-*s  %*s  %-*s  %s\n", static_cast<int>(w_name), "NAME",
                    static_cast<int>(w_refs), "REFS", static_cast<int>(w_kind), "KIND", "HANDLER");
        for (size_t i = 0; i < rows_.size(); i++) {
            const Row &r = rows_[i];
            std::string pad(w_name - display_width(cells[i]), ' ');
            std::printf("%s%s  %*d  %-*s  %s\n", cells[i].c_str(), pad.c_str(),
                        static_cast<int>(w_refs), r.refs, static_cast<int>(w_kind), kind_column(r),
                        handler_column(r));
        }
        std::printf("\n");
    }
    const Totals &t = totals_;
    // A count the library could not give is shown as "?".
    auto count = [](bool known, int n) { return known ? std::to_string(n) : std::string("?"); };
    std::printf(
        "templates: %zu scanned, %zu failed; %zu bytes, %d handler node%s (%d empty), %s distinct "
        "name%s, %s missing, %s unknown\n",
        t.scanned, t.failed, t.bytes, t.nodes, plural(t.nodes), t.empty,
        count(rows_whole_, t.distinct).c_str(), rows_whole_ ? plural(t.distinct) : "s",
        count(missing_known_, t.missing).c_str(), count(rows_whole_, t.unknown).c_str());
}

void Inventory::print_where() const {
    for (const Finding &h : hits_)
        std::printf("%s:%zu:%zu: %s\n", shown(h.file, true).c_str(), h.where->line, h.where->column,
                    shown(h.name).c_str());
}

}  // namespace tool
