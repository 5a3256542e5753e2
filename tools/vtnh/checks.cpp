// SPDX-License-Identifier: MIT
// The program's own checks of vtnh inventory: what a template's handler
// nodes and Type values say beyond the library's scan.
#include <yyjson.h>

#include <algorithm>
#include <string>
#include <utility>

#include "inventory.hpp"
#include "vtnh.h"

namespace tool {
namespace {

// Listing the six characters keeps the test independent of the locale and well defined for
// negative char values, which std::isspace is not. The set must match the one trim_edit strips
// from the decoded name.
bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The default branch also takes Empty::no, so callers must rule that value out first, as
// check_nodes does.
const char *empty_text(HandlerNode::Empty e) {
    switch (e) {
        case HandlerNode::Empty::absent:
            return "handler node has no DefaultValue";
        case HandlerNode::Empty::null:
            return "handler node's DefaultValue is null";
        default:
            return "handler node's DefaultValue is empty";
    }
}

// Names that look alike: one character apart, equal but for letter case,
// or the same once letters of other scripts are read as the Latin ones
// they resemble.
bool near(const std::u32string &a, const std::u32string &b) {
    if (one_edit_apart(a, b)) return true;
    // Past this point only case can differ, and folding maps one character to one, so unequal
    // lengths settle it.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        // Only A to Z are folded: 'A' is 65 and becomes 97, 'a'. Other code points are compared as
        // they stand.
        char32_t x = a[i] >= 'A' && a[i] <= 'Z' ? a[i] + 32 : a[i];
        char32_t y = b[i] >= 'A' && b[i] <= 'Z' ? b[i] + 32 : b[i];
        if (x != y) return false;
    }
    // Equal strings land here too, which is how a name matches when its look-alike letters were
    // already replaced before the call.
    return true;
}

// The edit that trims the spaces and tabs written around a string value:
// none unless what is left reads as the name without its white space (so
// white space written as an escape is left alone).
std::optional<Edit> trim_edit(const std::string &text, size_t value, const std::string &name) {
    size_t end = token_end(text, value);
    // A quoted token has at least its two quotes, so this check keeps the length below from
    // wrapping and turns away values that are not strings.
    if (end - value < 2 || text[value] != '"') return std::nullopt;
    std::string_view inner(text.data() + value + 1, end - value - 2);
    // This works on the raw text, escapes still undecoded. For the token "  Foo " the inner part
    // has 6 characters, first is 2 and last is 4, so 3 characters are kept.
    size_t first = inner.find_first_not_of(" \t"), last = inner.find_last_not_of(" \t");
    if (first == std::string_view::npos) return std::nullopt;
    std::string quoted = "\"";
    quoted += inner.substr(first, last - first + 1);
    quoted += '"';
    // The decoded name is stripped of all six white space characters, the raw text only of spaces
    // and tabs. With an escaped newline before Foo, the raw side still decodes to newline plus
    // Foo, the two differ, and no edit is offered.
    size_t from = name.find_first_not_of(" \t\n\r\f\v"), to = name.find_last_not_of(" \t\n\r\f\v");
    if (from == std::string::npos) return std::nullopt;
    std::string want = name.substr(from, to - from + 1);
    // If the trimmed text does not parse, doc is null; yyjson then gives a null root, which is not
    // a string, so same ends up false.
    yyjson_doc *doc = yyjson_read(quoted.data(), quoted.size(), 0);
    yyjson_val *v = yyjson_doc_get_root(doc);
    // The comparison must finish before the document is freed, because v and its characters belong
    // to doc.
    bool same = yyjson_is_str(v) && std::string_view(yyjson_get_str(v), yyjson_get_len(v)) == want;
    yyjson_doc_free(doc);
    if (!same) return std::nullopt;
    // The edit spans the whole token, so its replacement carries its own quotes.
    return Edit{value, end - value, std::move(quoted)};
}

}  // namespace

const char *plural(long n) { return n == 1 ? "" : "s"; }

std::string in_quotes(std::string_view name) {
    std::string out = "\"";
    out += shown(name);
    out += '"';
    return out;
}

// Appends one finding if its rule is on. On true the new entry is out.back(), where callers may
// attach a fix; on false out is unchanged. The rule must be a name find_rule knows, since the
// result is dereferenced at once.
bool Inventory::add(std::vector<Placed> &out, size_t offset, size_t scope, const std::string &file,
                    const char *rule, const std::string &name, std::string text) const {
    const Rule *r = find_rule(rule);
    if (!rules_.on(*r)) return false;
    Finding f;
    f.file = file;
    f.rule = r;
    f.level = rules_.level(*r);
    f.name = name;
    f.text = std::move(text);
    out.push_back({offset, scope, std::move(f), std::nullopt});
    return true;
}

// Facts are worked out once per distinct name and kept in names_. They depend on the rules,
// options and candidates at that first call, so later changes to those would not reach names
// already stored.
const NameFacts &Inventory::name_facts(const std::string &name) {
    auto it = names_.find(name);
    if (it != names_.end()) return it->second;
    bool registered = vtnh_is_registered(name.c_str()) == 1;
    NameFacts f;
    // Being registered is enough to be known, while a catalogued name can still be missing from
    // the app's registrations.
    f.known = vtnh_known_kind(name.c_str()) != nullptr || registered;
    f.missing = o_.registered && !registered;
    f.quoted = in_quotes(name);
    f.utf8 = valid_utf8(name);
    // Every byte of a multi-byte UTF-8 character has its high bit set, so a name without such
    // bytes skips the search for unusual characters.
    bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
    if (!ascii && rules_.on(*find_rule("invisible-character"))) f.odd = unusual_spaces(name);
    if (!f.known && rules_.on(*find_rule("near-miss"))) {
        std::u32string look = skeleton(code_points(name));
        // candidates_ and candidate_texts_ run in parallel: index i is the form compared in one
        // and the text shown in the other. Two matches are joined as "Foo" or "Fop".
        for (size_t i = 0; i < candidates_.size(); i++)
            if (near(look, candidates_[i]))
                f.suggestions +=
                    (f.suggestions.empty() ? "" : " or ") + in_quotes(candidate_texts_[i]);
    }
    return names_.emplace(name, std::move(f)).first->second;
}

// The findings of one node's handler name.
void Inventory::check_name(const std::string &file, const std::string &text, const HandlerNode &n,
                           std::vector<Placed> &out) {
    // Findings point at the value, while their scope is the object that holds it.
    size_t at = n.value, scope = n.object;
    const NameFacts &nf = name_facts(n.name);
    const std::string &q = nf.quoted;
    bool is_string = n.source == HandlerNode::Source::string;
    // Each text is built only for a rule that is on.
    auto on = [&](const char *rule) { return rules_.on(*find_rule(rule)); };
    if (is_string && !nf.utf8 && on("invalid-utf8"))
        add(out, at, scope, file, "invalid-utf8", n.name,
            "handler name " + q + " is not valid UTF-8");
    if (nf.missing && on("unregistered-handler"))
        add(out, at, scope, file, "unregistered-handler", n.name,
            "handler " + q + " is not registered by the app");
    std::string did_you_mean =
        nf.suggestions.empty() ? "" : "; did you mean " + nf.suggestions + "?";
    if (!nf.known && on("unknown-handler"))
        add(out, at, scope, file, "unknown-handler", n.name,
            "handler " + q + " is unknown to the catalogue" + did_you_mean);
    // No rule check is needed here: name_facts fills suggestions only when near-miss is on and the
    // name is unknown.
    if (!did_you_mean.empty())
        add(out, at, scope, file, "near-miss", n.name,
            "handler " + q + " is unknown" + did_you_mean);
    bool scalar =
        n.source == HandlerNode::Source::number || n.source == HandlerNode::Source::boolean;
    if (scalar && on("scalar-name"))
        add(out, at, scope, file, "scalar-name", n.name,
            "handler name " + shown(n.name) + " is a " +
                (n.source == HandlerNode::Source::number ? "number" : "boolean") +
                ", not a string");
    // front and back need a non-empty name; check_nodes skips empty ones before calling.
    bool leading = is_ascii_space(n.name.front()), trailing = is_ascii_space(n.name.back());
    // add comes last in the condition because it has a side effect: only when it returns true is
    // out.back() this finding, ready to take the fix.
    if (is_string && (leading || trailing) && on("white-space") &&
        add(out, at, scope, file, "white-space", n.name,
            "handler name " + q + " has " +
                (leading && trailing ? "leading and trailing"
                 : leading           ? "leading"
                                     : "trailing") +
                " white space"))
        out.back().fix = trim_edit(text, at, n.name);
    // odd stays empty when the invisible-character rule is off, so it stands in for the rule
    // check.
    if (is_string && !nf.odd.empty())
        add(out, at, scope, file, "invisible-character", n.name,
            "handler name " + q + " holds " + nf.odd);
}

void Inventory::check_types(const std::string &file, const std::string &text,
                            const TemplateFacts &facts, std::vector<Placed> &out) {
    // The quotes are part of the text because the fix replaces the whole value token, quotes
    // included.
    static constexpr char kHandlerType[] = "\"NativeHandler\"";
    for (const TypeRemark &t : facts.types) {
        std::string type = "Type " + in_quotes(t.type);
        switch (t.kind) {
            case TypeRemark::Kind::prefix:
                add(out, t.object, t.object, file, "type-prefix", {},
                    type +
                        " is read as \"NativeHandler\" because it begins with it, so this "
                        "object is a handler node");
                break;
            case TypeRemark::Kind::other_case:
            case TypeRemark::Kind::typo: {
                bool typo = t.kind == TypeRemark::Kind::typo;
                std::string why =
                    typo ? " is one edit from \"NativeHandler\", so this object is no "
                           "handler node; did you mean \"NativeHandler\"?"
                         : " differs from \"NativeHandler\" only in letter case, so this "
                           "object is no handler node";
                // The fix is set only if add appended something; with the rule off, out.back()
                // would be an unrelated finding, or out might be empty.
                if (add(out, t.object, t.object, file, typo ? "type-typo" : "type-case", {},
                        type + why))
                    out.back().fix =
                        Edit{t.value, token_end(text, t.value) - t.value, kHandlerType};
                break;
            }
        }
    }
}

// The program's own findings on the nodes of one template, each with the
// offset it concerns.
void Inventory::check_nodes(const std::string &file, const std::string &text,
                            const TemplateFacts &facts, std::vector<Placed> &out) {
    // A dead node is not skipped after its finding: its name goes through the same checks as that
    // of a live one.
    for (const HandlerNode &n : facts.nodes) {
        if (!n.dead_in.empty())
            add(out, n.object, n.object, file, "dead-node", n.name,
                "handler node in member " + in_quotes(n.dead_in) +
                    ", which a later member of that name replaces: the app never reads it, yet "
                    "it is counted");
        if (n.empty != HandlerNode::Empty::no) {
            add(out, n.value, n.object, file, "empty-handler", {},
                std::string(empty_text(n.empty)) + ", so it names no handler");
            continue;
        }
        // This also upholds check_name's need for a non-empty name.
        if (n.name.empty()) continue;
        if (where_.count(n.name))
            add(out, n.object, n.object, file, "where", n.name, "handler " + in_quotes(n.name));
        check_name(file, text, n, out);
    }
    // Type and duplicate-member findings follow those of the nodes, so out is not in offset order;
    // each entry carries its offset instead.
    check_types(file, text, facts, out);
    for (const IgnoredMember &m : facts.ignored)
        add(out, m.offset, m.offset, file, "duplicate-member", {},
            "member " + in_quotes(m.key) + " is one of " + std::to_string(m.times) +
                " of that name in this object; only the last one counts, this one is ignored");
}

}  // namespace tool
