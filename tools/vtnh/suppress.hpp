// SPDX-License-Identifier: MIT
// Suppression comments in templates: "// vtnh-disable-line RULE" for the
// node on the comment's line, "// vtnh-disable-next-line RULE" for the node
// on the line after it, "/* vtnh-disable RULE */" for the whole file. A node
// is on every line from its object's start to its DefaultValue. Rules are
// separated by commas or white space, "--" starts a reason, and no rule at
// all means every rule.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "rules.hpp"
#include "template.hpp"
#include "text.hpp"

namespace tool {

class Suppressions {
public:
    // Reads the comments of one template; a comment that is no directive
    // but begins with "vtnh-", and each rule name that is no rule, is added
    // to bad with the offset of its comment and what is wrong.
    Suppressions(const std::string &text, const std::vector<Comment> &comments,
                 std::vector<std::pair<size_t, std::string>> &bad);

    // Whether a comment silences a finding of the rule on lines first to
    // last (a whole file's finding has none: only file comments apply);
    // reason is set to the comment's reason, and the comment counts as used.
    bool silence(const Rule &rule, const std::optional<Position> &first,
                 const std::optional<Position> &last, std::string &reason);

    // The comments, and the rules of comments, that silenced nothing, with
    // the comment's offset: a rule that is off is not counted as unused.
    std::vector<std::pair<size_t, std::string>> unused(const RuleSet &rules) const;

private:
    struct Directive {
        size_t offset;  // of the comment
        const char *word;
        bool file;
        size_t line;                      // the line it silences, for one that is no file comment
        std::vector<const Rule *> rules;  // empty: every rule
        std::vector<bool> used;           // per rule, or one for every rule
        std::string reason;
    };
    std::vector<Directive> directives_;
};

}  // namespace tool
