// SPDX-License-Identifier: MIT
// A template as vtnh inventory reads it: the library's located (or
// structure) scan for the handler nodes, the warnings, the typed and
// replaced members and their places, read once. Nothing here repeats the
// scan's rules: which objects are nodes, which names they count, what the
// scan warns of and which members replace which come from the library.
#include "template.hpp"

#include <yyjson.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "../../src/base/read_flags.hpp"
#include "text.hpp"

namespace tool {
namespace {

constexpr std::string_view kHandlerType = "NativeHandler";
constexpr yyjson_read_flag kReadFlags = vtnh_impl::kHostReadFlags;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The offset of the "{" that opens an object whose first key is at key:
// white space and block comments may stand between; else the key's.
size_t object_start(const std::string &t, size_t key) {
    size_t i = key;
    while (i > 0) {
        char c = t[i - 1];
        if (is_space(c)) {
            i--;
        } else if (c == '/' && i >= 2 && t[i - 2] == '*') {
            size_t open = t.rfind("/*", i - 2);
            if (open == std::string::npos) return key;
            i = open;
        } else {
            return c == '{' ? i - 1 : key;
        }
    }
    return key;
}

// A JSON string token's text: the bytes between the quotes when it holds
// no escape, else the token read as JSON.
std::string string_at(const std::string &t, size_t at) {
    size_t end = token_end(t, at);
    std::string_view raw(t.data() + at, end - at);
    if (raw.size() >= 2 && raw.find('\\') == std::string_view::npos)
        return std::string(raw.substr(1, raw.size() - 2));
    yyjson_doc *doc = yyjson_read(raw.data(), raw.size(), 0);
    yyjson_val *v = yyjson_doc_get_root(doc);
    std::string out = yyjson_is_str(v) ? std::string(yyjson_get_str(v), yyjson_get_len(v)) : "";
    yyjson_doc_free(doc);
    return out;
}

HandlerNode node_of(const std::string &t, const vtnh_scan_site &s) {
    HandlerNode n;
    n.first_key = static_cast<size_t>(s.offset);
    n.object = object_start(t, n.first_key);
    n.type_value = static_cast<size_t>(s.type_offset);
    n.value = s.value_offset >= 0 ? static_cast<size_t>(s.value_offset) : n.object;
    if (s.text) n.name.assign(s.text, static_cast<size_t>(s.name_length));
    char c = s.value_offset >= 0 ? t[n.value] : 0;
    if (s.member_offset < 0)
        n.empty = HandlerNode::Empty::absent;
    else if (c == 'n')
        n.empty = HandlerNode::Empty::null;
    else if (c == '"' && n.value + 1 < t.size() && t[n.value + 1] == '"')
        n.empty = HandlerNode::Empty::empty;
    if (s.text)
        n.source = c == '"'               ? HandlerNode::Source::string
                   : c == 't' || c == 'f' ? HandlerNode::Source::boolean
                                          : HandlerNode::Source::number;
    return n;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// The value at offset is a string that begins with "NativeHandler".
bool handler_type_at(const std::string &t, int offset) {
    return offset >= 0 && t[static_cast<size_t>(offset)] == '"' &&
           string_at(t, static_cast<size_t>(offset))
                   .compare(0, kHandlerType.size(), kHandlerType) == 0;
}

// The remark on the Type text of an object that is no handler node, if it
// is nearly "NativeHandler".
void type_remark(const std::string &t, const vtnh_scan_site &s, TemplateFacts &facts) {
    size_t value = static_cast<size_t>(s.type_offset);
    // A text of fewer than 12 bytes between its quotes (an escape only
    // lengthens the token) has fewer than 12 characters: no remark.
    if (token_end(t, value) - value < 2 + kHandlerType.size() - 1) return;
    std::string type = string_at(t, value);
    auto kind = TypeRemark::Kind::prefix;
    if (type.size() >= kHandlerType.size() &&
        equal_ignoring_case(std::string_view(type).substr(0, kHandlerType.size()), kHandlerType))
        kind = TypeRemark::Kind::other_case;
    else if (one_edit_apart(code_points(lower(type)), U"nativehandler"))
        kind = TypeRemark::Kind::typo;
    else
        return;
    facts.types.push_back({object_start(t, static_cast<size_t>(s.offset)), type, kind, value});
}

// The ignored Type and DefaultValue members, from the replaced members of
// those names: every member of a name but the last, which the replaced
// sites name by its key (member_offset) and value (type_offset). A Type is
// ignored in a handler node or where some Type of the object begins with
// "NativeHandler", a DefaultValue in a handler node.
void ignored_members(const std::string &t, const vtnh_scan_site *sites, int count,
                     const std::vector<int> &replaced, TemplateFacts &facts) {
    std::unordered_set<int> node_types, node_values;
    for (int i = 0; i < count; i++)
        if (sites[i].kind == VTNH_SITE_NODE) {
            node_types.insert(sites[i].type_offset);
            node_values.insert(sites[i].member_offset);
        }
    // The members of one name, grouped by the key of its last member.
    struct Group {
        std::vector<int> members;  // sites of the replaced ones
        bool type = false;
        bool handler_type = false;  // some member's value begins with "NativeHandler"
    };
    std::map<int, Group> groups;
    for (int i : replaced) {
        const vtnh_scan_site &s = sites[i];
        std::string key = lower(string_at(t, static_cast<size_t>(s.offset)));
        bool type = key == "type";
        if (!type && key != "defaultvalue") continue;
        Group &g = groups[s.member_offset];
        g.type = type;
        g.members.push_back(i);
        g.handler_type =
            g.handler_type ||
            (type && (handler_type_at(t, s.value_offset) || handler_type_at(t, s.type_offset)));
    }
    for (const auto &[last_key, g] : groups) {
        const vtnh_scan_site &last = sites[g.members.front()];
        bool node =
            g.type ? node_types.count(last.type_offset) > 0 : node_values.count(last_key) > 0;
        if (!node && !(g.type && g.handler_type)) continue;
        for (int i : g.members) {
            size_t at = static_cast<size_t>(sites[i].offset);
            facts.ignored.push_back({at, string_at(t, at), g.members.size() + 1});
        }
    }
    std::sort(facts.ignored.begin(), facts.ignored.end(),
              [](const IgnoredMember &a, const IgnoredMember &b) { return a.offset < b.offset; });
}

struct DocFree {
    void operator()(yyjson_doc *doc) const { yyjson_doc_free(doc); }
};

}  // namespace

void facts_from_sites(const std::string &text, const vtnh_scan_site *sites, int count,
                      const StructureRules &rules, TemplateFacts &facts) {
    std::vector<int> replaced;
    for (int i = 0; i < count; i++) {
        const vtnh_scan_site &s = sites[i];
        switch (s.kind) {
            case VTNH_SITE_NODE: {
                facts.nodes.push_back(node_of(text, s));
                const HandlerNode &n = facts.nodes.back();
                std::string type = string_at(text, n.type_value);
                if (type.size() > kHandlerType.size())
                    facts.types.push_back({n.object, type, TypeRemark::Kind::prefix, n.type_value});
                break;
            }
            case VTNH_SITE_TYPED:
                if (rules.types) type_remark(text, s, facts);
                break;
            case VTNH_SITE_REPLACED:
                replaced.push_back(i);
                break;
            case VTNH_SITE_DEAD: {
                if (!rules.dead) break;
                // The nodes come in the order of their first keys.
                size_t first = static_cast<size_t>(s.offset);
                auto it = std::lower_bound(
                    facts.nodes.begin(), facts.nodes.end(), first,
                    [](const HandlerNode &n, size_t at) { return n.first_key < at; });
                if (it != facts.nodes.end() && it->first_key == first)
                    it->dead_in = string_at(text, static_cast<size_t>(s.member_offset));
                break;
            }
            default:
                facts.warnings.push_back(
                    {static_cast<size_t>(s.offset), s.kind, s.text ? s.text : ""});
        }
    }
    if (rules.ignored && !replaced.empty()) ignored_members(text, sites, count, replaced, facts);
    // Remarks in document order, as the findings are sorted later anyway.
    std::stable_sort(facts.types.begin(), facts.types.end(),
                     [](const TypeRemark &a, const TypeRemark &b) { return a.object < b.object; });
}

size_t read_error_offset(const std::string &text) {
    if (text.size() > VTNH_MAX_JSON_BYTES) return std::string::npos;
    yyjson_read_err err;
    std::unique_ptr<yyjson_doc, DocFree> doc(
        yyjson_read_opts(const_cast<char *>(text.data()), text.size(), kReadFlags, nullptr, &err));
    return doc ? std::string::npos : err.pos;
}

void find_comments(const std::string &t, std::vector<Comment> &out) {
    for (size_t i = 0; i < t.size(); i++) {
        char c = t[i];
        if (c == '"') {
            for (i++; i < t.size() && t[i] != '"'; i++)
                if (t[i] == '\\') i++;
        } else if (c == '/' && i + 1 < t.size() && t[i + 1] == '/') {
            // Ends at a line end of any kind, as the reader's does.
            size_t end = t.find_first_of("\r\n", i);
            if (end == std::string::npos) end = t.size();
            out.push_back({i, end - 1, t.substr(i + 2, end - i - 2)});
            i = end;
        } else if (c == '/' && i + 1 < t.size() && t[i + 1] == '*') {
            size_t end = t.find("*/", i + 2);
            size_t body_end = end == std::string::npos ? t.size() : end;
            size_t last = end == std::string::npos ? t.size() - 1 : end + 1;
            out.push_back({i, last, t.substr(i + 2, body_end - i - 2)});
            i = last;
        }
    }
}

}  // namespace tool
