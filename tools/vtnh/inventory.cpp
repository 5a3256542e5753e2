// SPDX-License-Identifier: MIT
// vtnh inventory: scans page templates and reports the handler names they
// require, the way a host does for every template it loads, and where in
// the templates each problem stands. This file drives the library: the
// app's names, the scans, the lists, the exit status.
#include "inventory.hpp"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "vtnh.h"

namespace tool {
namespace {

// A handler that stands for one of the app's own: registered, never run.
int app_handler(const char *, void *) { return VTNH_OK; }

}  // namespace

Inventory::Inventory(const InventoryOptions &options, const InventoryInputs &in,
                     const RuleSet &rules)
    : o_(options), in_(in), rules_(rules), color_(use_color(options.color)) {
    where_.insert(options.where.begin(), options.where.end());
    structure_.types = rules_.on(*find_rule("type-case")) || rules_.on(*find_rule("type-typo"));
    structure_.ignored = rules_.on(*find_rule("duplicate-member"));
    structure_.dead = rules_.on(*find_rule("dead-node"));
}

// Prints a finding that is not suppressed and records it for SARIF.
void Inventory::report(Finding f) {
    if (f.suppressed) {
        suppressed_++;
    } else if (f.rule->group != RuleGroup::query) {
        if (progress_) progress_->clear();
        print_finding(f, color_);
        if (f.level == Level::warning) warnings_++;
    }
    results_.push_back(std::move(f));
}

void Inventory::fail(const std::string &file, std::optional<Position> where,
                     const std::string &text, bool of_template) {
    Finding f;
    f.file = file;
    f.where = where;
    f.rule = find_rule("read-failure");
    f.level = Level::error;
    f.text = text;
    (of_template ? failures_ : file_errors_).push_back(f);
    report(std::move(f));
}

// Registers the app's names that are not registered yet (the built-in
// handlers stay built-in); a name the library refuses is an error of the
// --registered file at its line, not of a template.
bool Inventory::register_app_names() {
    bool ok = true;
    for (const auto &[name, line] : in_.app_names) {
        if (vtnh_is_registered(name.c_str()) == 1) continue;
        if (vtnh_register(name.c_str(), app_handler, nullptr) != VTNH_OK) {
            // Line 0: a name of the configuration file's "appNames".
            std::optional<Position> p;
            if (line > 0) p = Position{line, 1, 1};
            fail(line > 0 ? *o_.registered : o_.config.value_or("configuration"), p,
                 vtnh_last_error(), false);
            ok = false;
        }
    }
    return ok;
}

// A list the library could not build: said on standard error, and the run
// fails.
void Inventory::list_failed(const char *what, int code) {
    const char *last = vtnh_last_error();
    std::string why = last && *last ? last : vtnh_strerror(code);
    list_errors_.push_back(std::string("cannot list the ") + what + ": " + why);
    error(list_errors_.back());
}

void Inventory::build_rows() {
    int count = vtnh_required_count();
    if (count < 0) {
        list_failed("required handler names", count);
        rows_whole_ = false;
    }
    for (int i = 0; i < count; i++) {
        const char *name = vtnh_required(i);
        if (!name) {
            list_failed("required handler names", VTNH_ERR_OOM);
            rows_whole_ = false;
            rows_.clear();
            break;
        }
        bool registered = vtnh_is_registered(name) == 1;
        const char *kind = vtnh_known_kind(name);
        Row r{name,       vtnh_required_refs(name),   kind,
              registered, vtnh_is_builtin(name) == 1, kind || registered};
        if (!r.known) totals_.unknown++;
        rows_.push_back(std::move(r));
    }
    if (!rows_whole_) totals_.unknown = 0;
    totals_.scanned = scanned_.size();
    totals_.failed = failures_.size();
    totals_.nodes = vtnh_scan_node_count();
    totals_.empty = vtnh_scan_empty_count();
    totals_.distinct = static_cast<int>(rows_.size());
    totals_.missing = vtnh_missing_count();
    if (totals_.missing < 0) {
        list_failed("missing handler names", totals_.missing);
        missing_known_ = false;
        totals_.missing = 0;
    }
}

// The exit status the findings give, with what failed said on standard
// error: a finding at the error level fails the run.
int Inventory::error_status() const {
    std::set<std::string> unknown, unregistered;
    size_t pedantic = 0, others = 0;
    for (const Finding &f : results_) {
        if (f.suppressed || f.level != Level::error || f.rule->group == RuleGroup::always) continue;
        std::string_view id = f.rule->id;
        if (o_.strict && id == "unknown-handler")
            unknown.insert(f.name);
        else if (o_.strict && id == "unregistered-handler")
            unregistered.insert(f.name);
        else if (o_.strict && f.rule->group == RuleGroup::pedantic)
            pedantic++;
        else
            others++;
    }
    auto report = [&](const char *what, const std::set<std::string> &names) {
        std::string list;
        for (const std::string &n : names) list += (list.empty() ? "" : ", ") + shown(n);
        size_t n = names.size();
        error("--strict: " + std::to_string(n) + " required name" + (n == 1 ? " is " : "s are ") +
              what + ": " + list);
    };
    if (!unknown.empty()) report("unknown to the catalogue", unknown);
    if (!unregistered.empty()) report("not registered by the app", unregistered);
    if (pedantic > 0)
        error("--strict: " + std::to_string(pedantic) + " --pedantic finding" +
              plural(static_cast<long>(pedantic)));
    if (others > 0)
        error(std::to_string(others) + " finding" + plural(static_cast<long>(others)) + " at the " +
              "error level (--error)");
    return unknown.empty() && unregistered.empty() && pedantic == 0 && others == 0 ? kExitOk
                                                                                   : kExitFailed;
}

// More warnings than --max-warnings allows fail the run.
int Inventory::warning_status() const {
    if (!o_.max_warnings || static_cast<long long>(warnings_) <= *o_.max_warnings) return kExitOk;
    error(std::to_string(warnings_) + " warning" + plural(static_cast<long>(warnings_)) +
          ", more than --max-warnings " + std::to_string(*o_.max_warnings));
    return kExitFailed;
}

// The chosen output on standard output; false when it could not be built.
bool Inventory::print_output() {
    if (o_.format == "json") return print_json();
    if (o_.format == "sarif") {
        SarifRun run{&rules_,
                     files_,
                     &results_,
                     list_errors_,
                     {},
                     !failures_.empty() || !file_errors_.empty(),
                     o_.sarif_root,
                     o_.sarif_category,
                     o_.sarif_suppressed};
        for (const std::string &file : dropped_)
            run.warnings.push_back(file + ": more warnings than the library keeps (" +
                                   std::to_string(VTNH_MAX_WARNINGS) + "); the rest were dropped");
        return print_sarif(run);
    }
    if (!o_.where.empty())
        print_where();
    else if (!o_.quiet)
        print_table();
    return true;
}

int Inventory::drive() {
    // Templates scanned before the library is initialised would be
    // forgotten by the initialisation.
    if (vtnh_init() != 0) {
        error(std::string("cannot initialise the library: ") + vtnh_last_error());
        return kExitFailed;
    }
    if (o_.registered) files_.push_back({*o_.registered, std::nullopt, false});
    register_app_names();
    for (int i = 0; i < vtnh_known_count(); i++) candidate_texts_.emplace_back(vtnh_known_name(i));
    // Each candidate once: an app name that the catalogue also holds is already there.
    for (const auto &[name, line] : in_.app_names)
        if (!vtnh_known_kind(name.c_str())) candidate_texts_.push_back(name);
    for (const std::string &c : candidate_texts_) candidates_.push_back(skeleton(code_points(c)));

    Progress progress(o_.quiet ? 0 : in_.entries.size());
    progress_ = &progress;
    for (size_t i = 0; i < in_.entries.size(); i++) {
        progress.step(i);
        scan(in_.entries[i]);
    }
    progress.clear();
    progress_ = nullptr;
    build_rows();
    bool written = print_output();
    vtnh_shutdown();
    // The report before the lines that sum up why the run failed; a write
    // that failed is reported when the program ends.
    flush_stdout();
    if (!written) {
        error("the inventory could not be written as " +
              std::string(o_.format == "sarif" ? "SARIF" : "JSON") + " (out of memory)");
        return kExitFailed;
    }
    if (fixed_ > 0 || o_.fix)
        error(std::string(o_.fix ? "fixed " : "would fix ") + std::to_string(fixed_) + " finding" +
              plural(static_cast<long>(fixed_)) + " in " + std::to_string(fixed_files_) + " file" +
              plural(static_cast<long>(fixed_files_)));
    bool failed =
        !failures_.empty() || !file_errors_.empty() || !list_errors_.empty() || fix_failed_;
    int errors = error_status(), warnings = warning_status();
    return failed || errors != kExitOk || warnings != kExitOk ? kExitFailed : kExitOk;
}

int inventory(const InventoryOptions &options) {
    InventoryInputs in;
    if (!read_inputs(options, in)) return kExitFailed;
    RuleSet rules(options.pedantic, options.strict, !options.where.empty());
    for (const auto &[op, id] : options.rule_changes) {
        std::string err;
        const Rule *rule = find_rule(id);
        if (!rule || !rules.change(op, *rule, err)) {
            error(rule ? err : "unknown rule '" + id + "' (see --list-rules)");
            return kExitUsage;
        }
    }
    return Inventory(options, in, rules).drive();
}

}  // namespace tool
