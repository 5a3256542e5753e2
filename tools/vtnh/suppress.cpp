// SPDX-License-Identifier: MIT
// The suppression comments of templates, found and applied to findings.
#include "suppress.hpp"

#include <string_view>

namespace tool {
namespace {

// Reads directives out of a template's comments and answers whether a finding is silenced. The
// constructor passes each comment to directive, turns the names in its list into rules and merges
// them into the scope of the file or of one line. silences then only looks up those two scopes.
constexpr std::string_view kNextLine = "vtnh-disable-next-line";
constexpr std::string_view kFile = "vtnh-disable";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '*'; }

// The comment's directive and its rule list, or false when it is none.
bool directive(std::string_view body, bool &next_line, std::string_view &list) {
    size_t i = 0;
    while (i < body.size() && is_blank(body[i])) i++;
    body.remove_prefix(i);
    // The longer word goes first: kFile is a prefix of it and would leave "-next-line", which the
    // next test rejects.
    for (std::string_view word : {kNextLine, kFile}) {
        if (body.substr(0, word.size()) != word) continue;
        std::string_view rest = body.substr(word.size());
        if (!rest.empty() && !is_blank(rest.front()) && rest.front() != ',') return false;
        next_line = word == kNextLine;
        // "vtnh-disable a, b -- reason" leaves the list " a, b "; without "--", npos keeps the
        // whole rest.
        size_t reason = rest.find("--");
        list = rest.substr(0, reason);
        return true;
    }
    return false;
}

}  // namespace

Suppressions::Suppressions(const std::string &text, const std::vector<Comment> &comments,
                           std::vector<std::pair<size_t, std::string>> &bad) {
    LineIndex lines(text);
    for (const Comment &c : comments) {
        bool next_line = false;
        std::string_view list;
        if (!directive(c.body, next_line, list)) continue;
        Scope scope;
        // Holds until the first name is met, known or not.
        scope.all = true;
        for (size_t i = 0; i < list.size();) {
            if (is_blank(list[i]) || list[i] == ',') {
                i++;
                continue;
            }
            size_t end = i;
            while (end < list.size() && !is_blank(list[end]) && list[end] != ',') end++;
            std::string_view id = list.substr(i, end - i);
            scope.all = false;
            if (const Rule *r = find_rule(id))
                scope.rules.insert(r);
            else
                bad.emplace_back(c.start, std::string(id));
            i = end;
        }
        // A list of unknown names only silences nothing.
        if (!scope.all && scope.rules.empty()) continue;
        Scope &target = next_line ? lines_[lines.at(c.end).line + 1] : file_;
        target.all = target.all || scope.all;
        target.rules.insert(scope.rules.begin(), scope.rules.end());
    }
}

bool Suppressions::silences(const Rule &rule, const std::optional<Position> &where) const {
    if (rule.group == RuleGroup::always) return false;
    if (file_.has(rule)) return true;
    // A finding without a position can only be silenced for the whole file.
    if (!where) return false;
    auto it = lines_.find(where->line);
    return it != lines_.end() && it->second.has(rule);
}

}  // namespace tool
