// SPDX-License-Identifier: MIT
// The rules of vtnh inventory: every finding belongs to one, shown as
// "[rule]" after its text, chosen with --enable, --disable and --error, and
// silenced by a comment in the template.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tool {

enum class RuleGroup {
    always,    // on, always an error: the file could not be used
    standard,  // on by default: the scan itself would mislead the author
    pedantic,  // on with --pedantic: guesses at what the author meant
    strict,    // on with --strict: names the app cannot run
    query,     // on with --where: where a handler is used, not a problem
};

struct Rule {
    const char *id;
    const char *check;  // the "check" member of the JSON findings
    RuleGroup group;
    const char *summary;  // one line, for --list-rules and SARIF's shortDescription
    const char *help;     // what it finds, for SARIF's fullDescription
    const char *fix;      // how to fix it, for SARIF's help
};

// Every rule, in the order --list-rules prints them.
extern const Rule kRules[];
extern const size_t kRuleCount;

// The rule of this name, or nullptr.
const Rule *find_rule(std::string_view id);

// The rule whose findings carry the library's scan warnings of a kind
// (VTNH_SITE_*); scan-warning for a kind the program does not know.
const Rule *rule_of_site(int kind);

enum class Level { off, note, warning, error };

// What --pedantic, --strict, --enable, --disable and --error made of each
// rule. A change given later overrides an earlier one.
class RuleSet {
public:
    RuleSet(bool pedantic, bool strict, bool where);
    // op is 'e' (--enable), 'd' (--disable) or 'x' (--error); false with a
    // message when the rule cannot be changed so.
    bool change(char op, const Rule &rule, std::string &err);
    Level level(const Rule &rule) const { return levels_[index(rule)]; }
    bool on(const Rule &rule) const { return level(rule) != Level::off; }
    static size_t index(const Rule &rule);

private:
    bool strict_;
    std::vector<Level> levels_;
};

// The default level of a rule without any option.
Level default_level(const Rule &rule);

// The name of a level in the outputs: "note", "warning" or "error".
const char *level_name(Level level);

// The name of a rule's group in --list-rules.
const char *group_name(RuleGroup group);

// Prints one line per rule: its name, its group and its summary.
void print_rules();

}  // namespace tool
