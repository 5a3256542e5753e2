// SPDX-License-Identifier: MIT
// The suppression comments of templates, found and applied to findings.
#include "suppress.hpp"

#include <algorithm>
#include <string_view>

namespace tool {
namespace {

constexpr std::string_view kPrefix = "vtnh-";
// Directives keep a pointer to one of these words, which stays valid because the array is static.
constexpr const char *kWords[] = {"vtnh-disable-next-line", "vtnh-disable-line", "vtnh-disable"};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '*'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// The comment's directive word, or nullptr when it is none; list is what
// follows it, reason what follows "--".
const char *directive(std::string_view body, std::string_view &list, std::string_view &reason) {
    body = trim(body);
    for (const char *word : kWords) {
        std::string_view w = word;
        if (body.substr(0, w.size()) != w) continue;
        std::string_view rest = body.substr(w.size());
        // The word must end here, at a blank, a comma or the end of the text. In
        // "vtnh-disable-line" the rest after "vtnh-disable" starts with "-", so the shorter word
        // does not match, whatever the order of kWords.
        if (!rest.empty() && !is_blank(rest.front()) && rest.front() != ',') continue;
        // The first "--" splits the rest: " dead-node -- kept for now" gives the list " dead-node
        // " and the reason "kept for now". Without one, npos makes the list the whole rest.
        size_t dashes = rest.find("--");
        list = rest.substr(0, dashes);
        reason =
            dashes == std::string_view::npos ? std::string_view() : trim(rest.substr(dashes + 2));
        return word;
    }
    return nullptr;
}

}  // namespace

Suppressions::Suppressions(const std::string &text, const std::vector<Comment> &comments,
                           std::vector<std::pair<size_t, std::string>> &bad) {
    LineIndex lines(text);
    for (const Comment &c : comments) {
        std::string_view list, reason;
        const char *word = directive(c.body, list, reason);
        if (!word) {
            std::string_view body = trim(c.body);
            // Ordinary comments pass silently; only one that starts with the prefix is taken for a
            // mistyped directive.
            if (body.substr(0, kPrefix.size()) == kPrefix) {
                std::string_view w = body.substr(0, body.find_first_of(" \t\r\n,*"));
                bad.emplace_back(c.start, "comment \"" + shown(w) +
                                              "\" is no directive (vtnh-disable, "
                                              "vtnh-disable-line or vtnh-disable-next-line)");
            }
            continue;
        }
        Directive d{c.start,
                    word,
                    word == std::string_view("vtnh-disable"),
                    0,
                    {},
                    {},
                    std::string(reason)};
        // Tells a list of unknown names from no list at all, since both leave d.rules empty and an
        // empty d.rules silences every rule.
        bool named = false;
        for (size_t i = 0; i < list.size();) {
            if (is_blank(list[i]) || list[i] == ',') {
                i++;
                continue;
            }
            size_t end = i;
            while (end < list.size() && !is_blank(list[end]) && list[end] != ',') end++;
            std::string_view id = list.substr(i, end - i);
            named = true;
            if (const Rule *r = find_rule(id))
                d.rules.push_back(r);
            else
                bad.emplace_back(
                    c.start, "vtnh-disable comment names \"" + shown(id) + "\", which is no rule");
            i = end;
        }
        // A list of unknown names only silences nothing.
        if (named && d.rules.empty()) continue;
        if (!d.file)
            d.line =
                lines.at(word == std::string_view("vtnh-disable-line") ? c.start : c.end).line +
                (word == std::string_view("vtnh-disable-next-line") ? 1 : 0);
        // There is at least one slot, so silence() and unused() can use slot 0 when no rule is
        // named.
        d.used.assign(d.rules.empty() ? 1 : d.rules.size(), false);
        directives_.push_back(std::move(d));
    }
}

bool Suppressions::silence(const Rule &rule, const std::optional<Position> &first,
                           const std::optional<Position> &last, std::string &reason) {
    if (rule.group == RuleGroup::always || rule.group == RuleGroup::query) return false;
    for (Directive &d : directives_) {
        if (!d.file && (!first || !last || d.line < first->line || d.line > last->line)) continue;
        size_t k = 0;
        if (!d.rules.empty()) {
            // Rules are compared by address, so the finding must hold the same Rule object that
            // find_rule gave the constructor.
            auto it = std::find(d.rules.begin(), d.rules.end(), &rule);
            if (it == d.rules.end()) continue;
            k = static_cast<size_t>(it - d.rules.begin());
        }
        // The first match in comment order takes the finding; a later directive that also fits is
        // not marked by it and may end up in unused().
        d.used[k] = true;
        reason = d.reason;
        return true;
    }
    return false;
}

std::vector<std::pair<size_t, std::string>> Suppressions::unused(const RuleSet &rules) const {
    std::vector<std::pair<size_t, std::string>> out;
    for (const Directive &d : directives_) {
        if (d.rules.empty()) {
            if (!d.used[0])
                out.emplace_back(d.offset, std::string(d.word) + " comment silences nothing");
            continue;
        }
        // Each named rule is judged alone: if a comment names two rules and only one silenced
        // something, the other is still listed, at the same comment offset.
        for (size_t k = 0; k < d.rules.size(); k++)
            if (!d.used[k] && rules.on(*d.rules[k]))
                out.emplace_back(d.offset, std::string(d.word) +
                                               " comment silences no finding of " + d.rules[k]->id);
    }
    return out;
}

}  // namespace tool
