// SPDX-License-Identifier: MIT
// Suppression comments in templates: "// vtnh-disable-next-line RULE" for
// the line after the comment, "/* vtnh-disable RULE */" for the whole file.
// Rules are separated by commas or white space, "--" starts a reason, and
// no rule at all means every rule.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "rules.hpp"
#include "template.hpp"
#include "text.hpp"

namespace tool {

class Suppressions {
public:
    // Reads the comments of one template; each rule name that is no rule is
    // added to bad with the offset of its comment.
    Suppressions(const std::string &text, const std::vector<Comment> &comments,
                 std::vector<std::pair<size_t, std::string>> &bad);

    bool silences(const Rule &rule, const std::optional<Position> &where) const;

private:
    struct Scope {
        bool all = false;
        std::set<const Rule *> rules;
        bool has(const Rule &rule) const { return all || rules.count(&rule) > 0; }
    };
    Scope file_;
    std::map<size_t, Scope> lines_;  // by the line they silence
};

}  // namespace tool
