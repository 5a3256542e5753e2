// SPDX-License-Identifier: MIT
// The rules of vtnh inventory and the command-line choices that enable,
// disable and raise them.
#include "rules.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tool {

// A row's position is also its index into the levels of a RuleSet, and print_rules lists the rows
// in this order. Names must be unique, because find_rule returns the first match. The names of the
// scan warnings are repeated in rule_of_scan_warning, so renaming such a row means changing both
// places.
const Rule kRules[] = {
    {"read-failure", "read", RuleGroup::always,
     "a template that cannot be read or scanned, or a --registered line the library refuses",
     "The file is missing, unreadable, holds a NUL byte or is not JSON that the scan reads, or a "
     "name of the --registered file is one the library does not register. Nothing of a template "
     "that failed is counted. This rule cannot be disabled."},
    {"root-not-object", "scan", RuleGroup::standard,
     "the template's root is not an object (the library's warning)",
     "The scan still searches the root, but an app cannot load a page whose root is not an "
     "object."},
    {"nesting-too-deep", "scan", RuleGroup::standard,
     "a value nested deeper than 512 levels is skipped (the library's warning)",
     "Handler nodes below that depth are not counted; flatten the template."},
    {"container-name", "scan", RuleGroup::standard,
     "a DefaultValue that is an object or an array (the library's warning)",
     "The node counts as empty and the app fails on it; give the handler name as a string."},
    {"embedded-nul", "scan", RuleGroup::standard,
     "a handler name holding an escaped NUL (the library's warning)",
     "The name is ignored and the node counts as empty; remove the \\u0000."},
    {"empty-handler", "empty-handler", RuleGroup::standard,
     "a handler node whose DefaultValue is empty, null or absent",
     "The node names no handler, so the control does nothing; give the handler name in "
     "DefaultValue."},
    {"duplicate-member", "duplicate-member", RuleGroup::standard,
     "a Type or DefaultValue member given twice in a handler node",
     "Member names match without regard to letter case and the last one wins, so the earlier "
     "member is ignored; keep one."},
    {"type-prefix", "type-prefix", RuleGroup::standard,
     "a Type that begins with \"NativeHandler\" but is longer, read as a handler node",
     "The scan takes every Type that begins with \"NativeHandler\" for a handler node; write "
     "\"NativeHandler\" exactly, or another Type for an object that is no handler node."},
    {"invalid-utf8", "invalid-utf8", RuleGroup::standard, "a handler name that is not valid UTF-8",
     "No handler registered by an app can have such a name, and the summary of its run cannot "
     "show it; write the name in UTF-8."},
    {"bad-suppression", "bad-suppression", RuleGroup::standard,
     "a vtnh-disable comment that names an unknown rule",
     "The comment silences nothing for a name that is no rule; see vtnh inventory --list-rules."},
    {"unknown-handler", "unknown", RuleGroup::strict,
     "a handler name in neither the catalogue nor --registered",
     "No handler of that name is known to the host pages; check the spelling or register it."},
    {"unregistered-handler", "missing", RuleGroup::strict,
     "a handler name that is neither built in nor in --registered",
     "The app registers no handler of that name, so running it fails; only checked with "
     "--registered."},
    {"near-miss", "near-miss", RuleGroup::pedantic,
     "an unknown handler name one edit from a known or registered one",
     "One byte added, removed, replaced, two swapped, or letter case: probably a typo of the "
     "suggested name."},
    {"scalar-name", "scalar-name", RuleGroup::pedantic,
     "a handler name that is a number or a boolean",
     "The scan turns it into text; write the name as a string."},
    {"white-space", "white-space", RuleGroup::pedantic,
     "a handler name with leading or trailing white space",
     "The name is used as written, white space included; remove it."},
    {"type-case", "type-case", RuleGroup::pedantic,
     "a Type that is \"NativeHandler\" in another letter case, which is no handler node",
     "The Type value is compared case-sensitively, so the object is not counted."},
    {"type-typo", "type-typo", RuleGroup::pedantic,
     "a Type one edit from \"NativeHandler\", which is no handler node",
     "Probably a typo: the object is not counted and its control does nothing."},
};
// Derived from the array, so a new row needs no count to be updated.
const size_t kRuleCount = sizeof kRules / sizeof kRules[0];

// Compares the whole name, letter case included, and returns null when no row has it. The pointer
// leads into kRules itself, which is what RuleSet::index needs.
const Rule *find_rule(std::string_view id) {
    for (const Rule &r : kRules)
        if (id == r.id) return &r;
    return nullptr;
}

// Ties a warning of the library to its rule by the full text. "scan: nesting deeper than 512
// skipped" gives nesting-too-deep, while a text that differs by a single byte gives null. These
// strings must therefore follow the library's wording exactly.
const Rule *rule_of_scan_warning(std::string_view text) {
    static constexpr std::pair<std::string_view, std::string_view> kScan[] = {
        {"scan: template root is not an object (legacy cannot load it)", "root-not-object"},
        {"scan: nesting deeper than 512 skipped", "nesting-too-deep"},
        {"scan: DefaultValue is an object/array (legacy throws)", "container-name"},
        {"scan: handler name with embedded NUL ignored", "embedded-nul"},
    };
    for (const auto &[warning, id] : kScan)
        if (text == warning) return find_rule(id);
    return nullptr;
}

// The distance from the start of the table, so rule must be an element of kRules and not a copy.
// For nesting-too-deep, the third row, it is 2.
size_t RuleSet::index(const Rule &rule) { return static_cast<size_t>(&rule - kRules); }

// The level before any option is applied. Strict and pedantic rules share the last case and start
// off.
Level default_level(const Rule &rule) {
    switch (rule.group) {
        case RuleGroup::always:
            return Level::error;
        case RuleGroup::standard:
            return Level::warning;
        default:
            return Level::off;
    }
}

// Pushes one level per row in table order, which keeps levels_[i] paired with kRules[i].
RuleSet::RuleSet(bool pedantic, bool strict) : strict_(strict) {
    for (const Rule &r : kRules) {
        Level l = default_level(r);
        // Each flag switches on its own group, and strict also decides how severe that group is.
        // With pedantic alone near-miss is a warning and unknown-handler stays off; with strict
        // alone unknown-handler is an error and near-miss stays off; with both, both are errors.
        // Standard rules remain warnings in every case.
        if ((r.group == RuleGroup::pedantic && pedantic) ||
            (r.group == RuleGroup::strict && strict))
            l = strict ? Level::error : Level::warning;
        levels_.push_back(l);
    }
}

// Applies one choice to one rule. Each call overwrites the level, so the last change to a rule
// wins. err is set only when the result is false.
bool RuleSet::change(char op, const Rule &rule, std::string &err) {
    Level &l = levels_[index(rule)];
    // These rules already stand at error, so enabling or raising one succeeds without effect, and
    // only disabling is refused.
    if (rule.group == RuleGroup::always) {
        if (op != 'd') return true;
        err = std::string("rule ") + rule.id + " cannot be disabled";
        return false;
    }
    // Enabling restores the level the rule has when its group is on, not the level it had before.
    // Under strict, enabling near-miss gives an error, otherwise a warning. A standard rule goes
    // to warning even under strict, so enabling empty-handler after raising it lowers it again.
    if (op == 'd')
        l = Level::off;
    else if (op == 'x')
        l = Level::error;
    else
        l = rule.group == RuleGroup::standard || !strict_ ? Level::warning : Level::error;
    return true;
}

void print_rules() {
    size_t width = 0;
    // A first pass finds the longest name, so that the columns line up; here it is
    // unregistered-handler, with 20 characters.
    for (const Rule &r : kRules) width = std::max(width, std::strlen(r.id));
    for (const Rule &r : kRules) {
        // The standard group is shown as "default", since its rules are on without any option.
        const char *group = r.group == RuleGroup::always     ? "always"
                            : r.group == RuleGroup::standard ? "default"
                            : r.group == RuleGroup::pedantic ? "pedantic"
                                                             : "strict";
        // The * width must be an int, hence the cast. The group column is 8 wide to fit
        // "pedantic", the longest of the four words.
        std::printf("%-*s  %-8s  %s\n", static_cast<int>(width), r.id, group, r.summary);
    }
}

}  // namespace tool
