// SPDX-License-Identifier: MIT
// The rules of vtnh inventory and the command-line choices that enable,
// disable and raise them.
#include "rules.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "vtnh.h"

namespace tool {

// Keeps the rules in one constant table and works out the level each has in a run. A rule's place
// in the table is its identity: lookups return pointers to table elements, and RuleSet::index
// turns such a pointer into the slot of levels_ that holds the rule's current level. A RuleSet
// starts from the group defaults and the --pedantic, --strict and --where choices, and change then
// edits one rule per call, so calls must follow the order of the options. The SARIF log lists the
// rules in this same order and refers to them by number.
const Rule kRules[] = {
    {"read-failure", "read", RuleGroup::always,
     "a template that cannot be read or scanned, or a --registered line the library refuses",
     "The file or folder is missing or unreadable, holds a NUL byte or is not JSON that the scan "
     "reads, or a name of the --registered file is one the library does not register. Nothing of "
     "a template that failed is counted. This rule cannot be disabled.",
     "Make the file readable and valid JSON (comments and trailing commas are allowed), or "
     "exclude it."},
    {"root-not-object", "scan", RuleGroup::standard,
     "the template's root is not an object (the library's warning)",
     "The scan still searches the root, but an app cannot load a page whose root is not an "
     "object.",
     "Wrap the page in an object."},
    {"nesting-too-deep", "scan", RuleGroup::standard,
     "a value nested deeper than 512 levels is skipped (the library's warning)",
     "Handler nodes below that depth are not counted.", "Flatten the template."},
    {"container-name", "scan", RuleGroup::standard,
     "a DefaultValue that is an object or an array (the library's warning)",
     "The node counts as empty and the app fails on it.", "Give the handler name as a string."},
    {"embedded-nul", "scan", RuleGroup::standard,
     "a handler name holding an escaped NUL (the library's warning)",
     "The name is ignored and the node counts as empty.", "Remove the \\u0000."},
    {"name-too-long", "scan", RuleGroup::standard,
     "a handler name over 1024 bytes, which no app can register (the library's warning)",
     "The name is counted as required and missing, but the library refuses to register a name "
     "that long, so the node can never run.",
     "Shorten the name to at most 1024 bytes."},
    {"scan-warning", "scan", RuleGroup::standard,
     "a warning of the library's scan of a kind this program does not know",
     "The library of this run warns of something this program was built before; the text "
     "says what.",
     "See the library's documentation of the warning."},
    {"empty-handler", "empty-handler", RuleGroup::standard,
     "a handler node whose DefaultValue is empty, null or absent",
     "The node names no handler, so the control does nothing.",
     "Give the handler name in DefaultValue."},
    {"duplicate-member", "duplicate-member", RuleGroup::standard,
     "a Type or DefaultValue member given twice in a handler node",
     "Member names match without regard to letter case and the last one wins, so the earlier "
     "member is ignored.",
     "Keep one member of the name."},
    {"dead-node", "dead-node", RuleGroup::standard,
     "a handler node inside a member that a later member of the same name replaces",
     "The app reads the last member of a name (without regard to letter case), so the node in an "
     "earlier one never reaches it, yet the scan counts its handler name.",
     "Remove the earlier member, or give the members different names."},
    {"type-prefix", "type-prefix", RuleGroup::standard,
     "a Type that begins with \"NativeHandler\" but is longer, read as a handler node",
     "The scan takes every Type that begins with \"NativeHandler\" for a handler node.",
     "Write \"NativeHandler\" exactly, or another Type for an object that is no handler node."},
    {"invalid-utf8", "invalid-utf8", RuleGroup::standard, "a handler name that is not valid UTF-8",
     "No handler registered by an app can have such a name, and the summary of its run cannot "
     "show it.",
     "Write the name in UTF-8."},
    {"invisible-character", "invisible-character", RuleGroup::standard,
     "a handler name holding invisible or unusual white space (no-break, zero-width, ideographic "
     "space, byte-order mark)",
     "Names are compared byte for byte, so a name with such a character never matches the "
     "handler it looks like; the outputs show the character escaped.",
     "Delete the character (retype the name)."},
    {"bad-suppression", "bad-suppression", RuleGroup::standard,
     "a vtnh-disable comment that names an unknown rule or is misspelt",
     "The comment silences nothing for a name that is no rule.",
     "Use a rule of vtnh inventory --list-rules and one of the directives vtnh-disable, "
     "vtnh-disable-line and vtnh-disable-next-line."},
    {"unused-suppression", "unused-suppression", RuleGroup::standard,
     "a vtnh-disable comment that silences nothing",
     "No finding of the rules it names stands where it applies, so it only hides a finding that "
     "may come later.",
     "Remove the comment, or the rule names that silence nothing."},
    {"link-cycle", "walk", RuleGroup::standard,
     "a link to a folder that holds it, which the walk does not follow again",
     "The folder's templates are scanned once, under the path that reached them first.",
     "Remove the link, or exclude it."},
    {"unknown-handler", "unknown", RuleGroup::strict,
     "a handler name in neither the catalogue nor --registered",
     "No handler of that name is known to the host pages.",
     "Check the spelling, or register the handler in the app and name it in --registered."},
    {"unregistered-handler", "missing", RuleGroup::strict,
     "a handler name that is neither built in nor in --registered",
     "The app registers no handler of that name, so running it fails; only checked with "
     "--registered.",
     "Register the handler in the app and add it to the --registered file."},
    {"near-miss", "near-miss", RuleGroup::pedantic,
     "an unknown handler name one edit from a known or registered one, or that looks like one",
     "One character added, removed, replaced, two swapped, letter case, or letters of another "
     "script that look alike (Cyrillic or Greek for Latin): probably a typo of the suggested "
     "name.",
     "Write the suggested name."},
    {"scalar-name", "scalar-name", RuleGroup::pedantic,
     "a handler name that is a number or a boolean", "The scan turns it into text.",
     "Write the name as a string."},
    {"white-space", "white-space", RuleGroup::pedantic,
     "a handler name with leading or trailing white space",
     "The name is used as written, white space included.",
     "Remove the white space (vtnh inventory --fix does)."},
    {"type-case", "type-case", RuleGroup::pedantic,
     "a Type that is \"NativeHandler\" in another letter case, which is no handler node",
     "The Type value is compared case-sensitively, so the object is not counted.",
     "Write \"NativeHandler\" (vtnh inventory --fix does)."},
    {"type-typo", "type-typo", RuleGroup::pedantic,
     "a Type one edit from \"NativeHandler\", which is no handler node",
     "Probably a typo: the object is not counted and its control does nothing.",
     "Write \"NativeHandler\" (vtnh inventory --fix does)."},
    {"where", "where", RuleGroup::query, "a handler node of a name given with --where",
     "Lists where a handler is used; not a problem.", "Nothing to fix."},
};
// Taken from the array itself, so adding a row needs no second edit; the SARIF driver loops up to
// this count.
const size_t kRuleCount = sizeof kRules / sizeof kRules[0];

// Compares whole ids from the top, letter case included, so "Dead-Node" finds nothing although
// "dead-node" is a rule. The result points at the table's own element, as RuleSet::index requires,
// and stays valid for the whole run.
const Rule *find_rule(std::string_view id) {
    for (const Rule &r : kRules)
        if (id == r.id) return &r;
    return nullptr;
}

// Goes from the library's number to an id, then through find_rule to the row: VTNH_SITE_LONG_NAME
// gives "name-too-long" and with it that row. The ids are repeated here as text, so renaming one
// in the table without changing it here would make this return nullptr.
const Rule *rule_of_site(int kind) {
    static constexpr std::pair<int, std::string_view> kSites[] = {
        {VTNH_SITE_ROOT_NOT_OBJECT, "root-not-object"}, {VTNH_SITE_TOO_DEEP, "nesting-too-deep"},
        {VTNH_SITE_CONTAINER_NAME, "container-name"},   {VTNH_SITE_NUL_NAME, "embedded-nul"},
        {VTNH_SITE_LONG_NAME, "name-too-long"},
    };
    for (const auto &[k, id] : kSites)
        if (k == kind) return find_rule(id);
    // A kind without a pair above still gets a rule to be reported, enabled or disabled under.
    return find_rule("scan-warning");
}

// Subtracts the start of the table from the rule's address: the first row gives 0, the fifth 4.
// The argument must be an element of kRules, because the address of a copied Rule has no
// meaningful distance from the table.
size_t RuleSet::index(const Rule &rule) { return static_cast<size_t>(&rule - kRules); }

Level default_level(const Rule &rule) {
    switch (rule.group) {
        case RuleGroup::always:
            return Level::error;
        case RuleGroup::standard:
            return Level::warning;
        // Pedantic, strict and query rules are off until an option turns them on, which the
        // RuleSet constructor handles.
        default:
            return Level::off;
    }
}

// Level::off has no name of its own and comes out as "warning", so a caller that cares must test
// for off first.
const char *level_name(Level level) {
    return level == Level::error ? "error" : level == Level::note ? "note" : "warning";
}

// RuleGroup::standard is shown as "default", not by its enumerator's name. The names have at most
// eight letters, the width print_rules reserves for this column.
const char *group_name(RuleGroup group) {
    switch (group) {
        case RuleGroup::always:
            return "always";
        case RuleGroup::standard:
            return "default";
        case RuleGroup::pedantic:
            return "pedantic";
        case RuleGroup::strict:
            return "strict";
        default:
            return "query";
    }
}

// Pushes one level per rule in table order, which is what makes levels_[i] belong to kRules[i].
// strict_ is kept because change needs it later to choose the level of an enabled rule.
RuleSet::RuleSet(bool pedantic, bool strict, bool where) : strict_(strict) {
    for (const Rule &r : kRules) {
        Level l = default_level(r);
        // --strict also sets the severity of pedantic rules, but does not turn them on: near-miss
        // is a warning with --pedantic alone, an error with both options and off with --strict
        // alone. Standard rules stay at warning under --strict.
        if ((r.group == RuleGroup::pedantic && pedantic) ||
            (r.group == RuleGroup::strict && strict))
            l = strict ? Level::error : Level::warning;
        // Query findings list uses of a handler and are not problems, so they get note even under
        // --strict.
        if (r.group == RuleGroup::query && where) l = Level::note;
        levels_.push_back(l);
    }
}

bool RuleSet::change(char op, const Rule &rule, std::string &err) {
    // A reference into the stored levels, so the assignments below take effect at once; the
    // refusals return before any of them.
    Level &l = levels_[index(rule)];
    // These two groups have fixed levels. A rule that is always an error accepts --enable and
    // --error without a change and refuses only --disable, while a query rule refuses all three,
    // since --where alone decides it.
    if (rule.group == RuleGroup::always || rule.group == RuleGroup::query) {
        if (op != 'd' && rule.group == RuleGroup::always) return true;
        err = std::string("rule ") + rule.id +
              (rule.group == RuleGroup::always ? " cannot be disabled" : " is set by --where");
        return false;
    }
    // The new level does not depend on the present one, which is why a later option overrides an
    // earlier one for the same rule.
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
    // A first pass finds the longest id, so the group column lines up without a fixed width that a
    // longer id would break.
    for (const Rule &r : kRules) width = std::max(width, std::strlen(r.id));
    for (const Rule &r : kRules) {
        // The star in the format takes its width from an int argument, hence the cast.
        std::printf("%-*s  %-8s  %s\n", static_cast<int>(width), r.id, group_name(r.group),
                    r.summary);
    }
}

}  // namespace tool
