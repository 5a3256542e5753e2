// SPDX-License-Identifier: MIT
// A template as vtnh inventory reads it: the library's located scan for the
// handler nodes, the warnings and their places, and the program's own
// reading of the structure for its rules. Nothing here repeats the scan's
// rules: which objects are nodes, which names they count and what the scan
// warns of come from the library.
#include "template.hpp"

#include <yyjson.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "../../src/base/read_flags.hpp"
#include "text.hpp"

namespace tool {
namespace {

constexpr std::string_view kHandlerType = "NativeHandler";
constexpr yyjson_read_flag kReadFlags = vtnh::kHostReadFlags;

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

size_t offset_of(const char *p, const char *base) {
    // A string's text stands one byte after its opening quote.
    return static_cast<size_t>(p - base) - 1;
}

std::string_view text_of(yyjson_val *v) {
    return yyjson_is_str(v) ? std::string_view(yyjson_get_str(v), yyjson_get_len(v))
                            : std::string_view();
}

// Equal when ASCII letters are folded to lower case; inline, as it runs for
// every key.
inline bool folded_equal(const char *a, const char *b, size_t n) {
    for (size_t i = 0; i < n; i++) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
        if (x != y) return false;
    }
    return true;
}

bool member_is(yyjson_val *key, std::string_view lower) {
    return unsafe_yyjson_get_len(key) == lower.size() &&
           folded_equal(unsafe_yyjson_get_str(key), lower.data(), lower.size());
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

bool same_name(yyjson_val *a, yyjson_val *b) {
    size_t n = unsafe_yyjson_get_len(a);
    return n == unsafe_yyjson_get_len(b) &&
           folded_equal(unsafe_yyjson_get_str(a), unsafe_yyjson_get_str(b), n);
}

// The key after key in an object: its value follows it.
yyjson_val *next_key(yyjson_val *key) { return unsafe_yyjson_get_next(key + 1); }

// Walks every object of a document once, in document order, without
// recursion: an immutable document keeps its values in that order.
class Structure {
public:
    Structure(const std::string &text, const char *base, const StructureRules &rules,
              TemplateFacts &facts)
        : text_(text), base_(base), rules_(rules), facts_(facts) {}

    void object(yyjson_val *obj) {
        size_t n = unsafe_yyjson_get_len(obj);
        if (n == 0) return;
        yyjson_val *first = unsafe_yyjson_get_first(obj), *type = nullptr, *key = first;
        first_ = offset_of(yyjson_get_str(first), base_);
        size_t types = 0, dvs = 0;
        bool handler_type_given = false;  // some Type member begins with "NativeHandler"
        for (size_t i = 0; i < n; i++, key = next_key(key)) {
            if (member_is(key, "type")) {
                type = key + 1;
                types++;
                handler_type_given = handler_type_given ||
                                     text_of(type).substr(0, kHandlerType.size()) == kHandlerType;
            } else if (member_is(key, "defaultvalue")) {
                dvs++;
            }
        }
        // Objects come in the order of their first keys, as the nodes do.
        const std::vector<HandlerNode> &nodes = facts_.nodes;
        while (next_node_ < nodes.size() && nodes[next_node_].first_key < first_) next_node_++;
        bool is_node = next_node_ < nodes.size() && nodes[next_node_].first_key == first_;
        if (!is_node && type && rules_.types) type_remark(type);
        if ((types > 1 || dvs > 1) && rules_.ignored)
            duplicates(first, n, is_node, handler_type_given, types, dvs);
        if (n > 1 && rules_.dead) dead_members(first, n);
    }

private:
    void type_remark(yyjson_val *type) {
        std::string_view t = text_of(type);
        if (!yyjson_is_str(type)) return;
        size_t value = offset_of(yyjson_get_str(type), base_);
        if (t.size() >= kHandlerType.size() &&
            equal_ignoring_case(t.substr(0, kHandlerType.size()), kHandlerType))
            facts_.types.push_back(
                {object_start(text_, first_), std::string(t), TypeRemark::Kind::other_case, value});
        else if (one_edit_apart(code_points(lower(t)), U"nativehandler"))
            facts_.types.push_back(
                {object_start(text_, first_), std::string(t), TypeRemark::Kind::typo, value});
    }

    void duplicates(yyjson_val *key, size_t n, bool is_node, bool handler_type_given, size_t types,
                    size_t dvs) {
        size_t type_seen = 0, dv_seen = 0;
        for (size_t i = 0; i < n; i++, key = next_key(key)) {
            size_t at = offset_of(yyjson_get_str(key), base_);
            if (member_is(key, "type") && ++type_seen < types && (is_node || handler_type_given))
                facts_.ignored.push_back({at, std::string(text_of(key)), types});
            else if (member_is(key, "defaultvalue") && ++dv_seen < dvs && is_node)
                facts_.ignored.push_back({at, std::string(text_of(key)), dvs});
        }
    }

    // The members that a later member of the same name (without regard to
    // letter case) replaces: pairwise in a small object, through a set of
    // folded names in a large one.
    void dead_members(yyjson_val *first, size_t n) {
        constexpr size_t kSmall = 16;
        std::unordered_set<std::string> later;
        if (n > kSmall) {
            std::vector<yyjson_val *> keys;
            for (yyjson_val *k = first; keys.size() < n; k = next_key(k)) keys.push_back(k);
            for (size_t i = n; i-- > 0;)
                if (!later.insert(lower(text_of(keys[i]))).second) mark_dead(keys[i]);
            return;
        }
        yyjson_val *k = first;
        for (size_t i = 0; i + 1 < n; i++, k = next_key(k)) {
            yyjson_val *l = next_key(k);
            for (size_t j = i + 1; j < n; j++, l = next_key(l))
                if (same_name(k, l)) {
                    mark_dead(k);
                    break;
                }
        }
    }

    // The nodes in the value of a replaced member are dead.
    void mark_dead(yyjson_val *key) {
        yyjson_val *val = key + 1;
        if (!yyjson_is_ctn(val)) return;
        for (yyjson_val *v = val, *end = unsafe_yyjson_get_next(val); v < end; v++) {
            if (!yyjson_is_obj(v) || unsafe_yyjson_get_len(v) == 0) continue;
            size_t first = offset_of(yyjson_get_str(unsafe_yyjson_get_first(v)), base_);
            auto it =
                std::lower_bound(facts_.nodes.begin(), facts_.nodes.end(), first,
                                 [](const HandlerNode &n, size_t at) { return n.first_key < at; });
            if (it != facts_.nodes.end() && it->first_key == first && it->dead_in.empty())
                it->dead_in = std::string(text_of(key));
        }
    }

    const std::string &text_;
    const char *base_;
    const StructureRules &rules_;
    TemplateFacts &facts_;
    size_t next_node_ = 0;  // the first node not before the current object
    size_t first_ = 0;      // the current object's first key
};

struct DocFree {
    void operator()(yyjson_doc *doc) const { yyjson_doc_free(doc); }
};

}  // namespace

void facts_from_sites(const std::string &text, const vtnh_scan_site *sites, int count,
                      TemplateFacts &facts) {
    for (int i = 0; i < count; i++) {
        const vtnh_scan_site &s = sites[i];
        if (s.kind != VTNH_SITE_NODE) {
            facts.warnings.push_back({static_cast<size_t>(s.offset), s.kind, s.text ? s.text : ""});
            continue;
        }
        facts.nodes.push_back(node_of(text, s));
        const HandlerNode &n = facts.nodes.back();
        std::string type = string_at(text, n.type_value);
        if (type.size() > kHandlerType.size())
            facts.types.push_back({n.object, type, TypeRemark::Kind::prefix, n.type_value});
    }
}

bool read_structure(const std::string &text, const StructureRules &rules, TemplateFacts &facts) {
    yyjson_read_err err;
    std::unique_ptr<yyjson_doc, DocFree> doc(
        yyjson_read_opts(const_cast<char *>(text.data()), text.size(), kReadFlags, nullptr, &err));
    if (!doc) return false;
    Structure walk(text, doc->str_pool, rules, facts);
    yyjson_val *root = yyjson_doc_get_root(doc.get());
    for (yyjson_val *v = root, *end = root + yyjson_doc_get_val_count(doc.get()); v < end; v++)
        if (yyjson_is_obj(v)) walk.object(v);
    // Remarks in document order, as the findings are sorted later anyway.
    std::stable_sort(facts.types.begin(), facts.types.end(),
                     [](const TypeRemark &a, const TypeRemark &b) { return a.object < b.object; });
    return true;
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
