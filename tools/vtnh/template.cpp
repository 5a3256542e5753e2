// SPDX-License-Identifier: MIT
// A template read as the library's scan reads it, with the byte offsets of
// its handler nodes and of the values the scan warns about.
#include "template.hpp"

#include <yyjson.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "../../src/base/read_flags.hpp"
#include "text.hpp"
#include "vtnh.h"

namespace tool {
namespace {

// The scan's reader options, its depth limit and its node type.
constexpr yyjson_read_flag kScanReadFlags = vtnh::kHostReadFlags;
constexpr int kMaxDepth = VTNH_MAX_SCAN_DEPTH;
constexpr std::string_view kHandlerType = "NativeHandler";

constexpr char kWarnRoot[] = "scan: template root is not an object (legacy cannot load it)";
constexpr char kWarnDeep[] = "scan: nesting deeper than 512 skipped";
constexpr char kWarnContainer[] = "scan: DefaultValue is an object/array (legacy throws)";
constexpr char kWarnNul[] = "scan: handler name with embedded NUL ignored";
constexpr char kWarnLong[] = "scan: handler name over 1024 bytes cannot be registered";
constexpr size_t kMaxNameBytes = VTNH_MAX_NAME_BYTES;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool ends_token(char c) {
    return is_space(c) || c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':' ||
           c == '"' || c == '/';
}

// The offset of every value and member name at a depth the scan examines
// (0 to 513), in document order: the order of a pre-order walk that visits
// each member name before its value. The text is one the reader accepted,
// so only strings and comments need care.
std::vector<uint32_t> value_offsets(std::string_view t, std::vector<Comment> &comments) {
    std::vector<uint32_t> offsets;
    size_t i = t.substr(0, 3) == "\xef\xbb\xbf" ? 3 : 0;
    long depth = 0;
    auto record = [&](size_t at) {
        if (depth <= kMaxDepth + 1) offsets.push_back(static_cast<uint32_t>(at));
    };
    while (i < t.size()) {
        char c = t[i];
        if (is_space(c) || c == ',' || c == ':') {
            i++;
        } else if (c == '{' || c == '[') {
            record(i);
            depth++;
            i++;
        } else if (c == '}' || c == ']') {
            depth--;
            i++;
        } else if (c == '/') {
            size_t start = i;
            if (i + 1 < t.size() && t[i + 1] == '/') {
                // Ends at a line end of any kind, as the reader's does.
                size_t end = t.find_first_of("\r\n", i);
                i = end == std::string_view::npos ? t.size() : end;
                comments.push_back({start, i - 1, std::string(t.substr(start + 2, i - start - 2))});
            } else {
                size_t end = t.find("*/", i + 2);
                i = end == std::string_view::npos ? t.size() : end + 2;
                size_t body_end = end == std::string_view::npos ? t.size() : end;
                comments.push_back(
                    {start, i - 1, std::string(t.substr(start + 2, body_end - start - 2))});
            }
        } else if (c == '"') {
            record(i);
            for (i++; i < t.size() && t[i] != '"'; i++)
                if (t[i] == '\\') i++;
            i++;
        } else {
            record(i);
            while (i < t.size() && !ends_token(t[i])) i++;
        }
    }
    return offsets;
}

bool member_is(yyjson_val *key, std::string_view lower) {
    return yyjson_get_len(key) == lower.size() &&
           equal_ignoring_case(std::string_view(yyjson_get_str(key), yyjson_get_len(key)), lower);
}

// Repeats the scan's walk, taking the offset of each value and member name
// as it passes it.
class Walker {
public:
    Walker(std::vector<uint32_t> offsets, TemplateFacts &facts)
        : offsets_(std::move(offsets)), facts_(facts) {}

    void walk(yyjson_val *v, int depth) {
        size_t at = take();
        if (depth > kMaxDepth) {
            facts_.warnings.push_back({at, kWarnDeep});
            return;
        }
        if (yyjson_is_arr(v)) {
            yyjson_val *val;
            size_t idx, max;
            yyjson_arr_foreach(v, idx, max, val) walk(val, depth + 1);
            return;
        }
        if (!yyjson_is_obj(v) || yyjson_get_len(v) == 0) return;
        yyjson_val *key, *val, *type = nullptr, *dv = nullptr;
        size_t idx, max, types = 0, dvs = 0;
        bool handler_type_given = false;  // some Type member begins with "NativeHandler"
        yyjson_obj_foreach(v, idx, max, key, val) {
            if (member_is(key, "type")) {
                type = val;
                types++;
                handler_type_given = handler_type_given || begins_with_handler_type(val);
            } else if (member_is(key, "defaultvalue")) {
                dv = val;
                dvs++;
            }
        }
        // Filled in below when the walk reaches the DefaultValue value.
        size_t pending_node = SIZE_MAX, pending_warning = SIZE_MAX,
               types_before = facts_.types.size();
        std::string_view type_text = text_of(type);
        bool is_node = begins_with_handler_type(type);
        if (is_node) {
            pending_node = facts_.nodes.size();
            facts_.nodes.push_back(node(at, dv));
            facts_.nodes.back().dead_in = dead_in_;
            const HandlerNode &n = facts_.nodes.back();
            if (yyjson_is_ctn(dv) || n.source == HandlerNode::Source::none ||
                n.name.size() > kMaxNameBytes) {
                const char *warning = yyjson_is_ctn(dv)                       ? kWarnContainer
                                      : n.source == HandlerNode::Source::none ? nul_warning(dv)
                                                                              : kWarnLong;
                if (warning) {
                    pending_warning = facts_.warnings.size();
                    facts_.warnings.push_back({at, warning});
                }
            }
            if (type_text.size() > kHandlerType.size())
                facts_.types.push_back({at, std::string(type_text), TypeRemark::Kind::prefix});
        } else if (type_text.size() >= kHandlerType.size() &&
                   equal_ignoring_case(type_text.substr(0, kHandlerType.size()), kHandlerType)) {
            facts_.types.push_back({at, std::string(type_text), TypeRemark::Kind::other_case});
        } else if (yyjson_is_str(type) &&
                   one_edit_apart(code_points(lower(type_text)), U"nativehandler")) {
            facts_.types.push_back({at, std::string(type_text), TypeRemark::Kind::typo});
        }
        std::vector<bool> replaced = replaced_members(v);
        yyjson_obj_foreach(v, idx, max, key, val) {
            size_t key_at = take();  // the member name
            std::string_view key_text(yyjson_get_str(key), yyjson_get_len(key));
            if (val != type && types > 1 && (is_node || handler_type_given) &&
                member_is(key, "type"))
                facts_.ignored.push_back({key_at, std::string(key_text), types});
            if (val != dv && dvs > 1 && is_node && member_is(key, "defaultvalue"))
                facts_.ignored.push_back({key_at, std::string(key_text), dvs});
            if (val == type && facts_.types.size() > types_before)
                facts_.types.back().value = peek();
            if (val == dv) {
                size_t value_at = peek();
                if (pending_node != SIZE_MAX) facts_.nodes[pending_node].value = value_at;
                if (pending_warning != SIZE_MAX) facts_.warnings[pending_warning].offset = value_at;
            }
            bool outer_live = dead_in_.empty();
            if (outer_live && replaced[idx]) dead_in_ = std::string(key_text);
            walk(val, depth + 1);
            if (outer_live) dead_in_.clear();
        }
    }

    // The offset of the next value or member name the walk passes.
    size_t peek() const { return next_ < offsets_.size() ? offsets_[next_] : 0; }

private:
    // For each member of an object, whether a later member matches its
    // name without regard to letter case.
    static std::vector<bool> replaced_members(yyjson_val *obj) {
        size_t n = yyjson_obj_size(obj);
        std::vector<yyjson_val *> keys;
        keys.reserve(n);
        yyjson_val *key, *val;
        size_t idx, max;
        yyjson_obj_foreach(obj, idx, max, key, val) keys.push_back(key);
        std::vector<bool> out(n, false);
        if (n < 2) return out;
        auto same = [](yyjson_val *a, yyjson_val *b) {
            return yyjson_get_len(a) == yyjson_get_len(b) &&
                   equal_ignoring_case(std::string_view(yyjson_get_str(a), yyjson_get_len(a)),
                                       std::string_view(yyjson_get_str(b), yyjson_get_len(b)));
        };
        if (n <= 16) {
            for (size_t i = 0; i < n; i++)
                for (size_t j = i + 1; j < n && !out[i]; j++) out[i] = same(keys[i], keys[j]);
            return out;
        }
        std::unordered_set<std::string> later;
        for (size_t i = n; i-- > 0;) {
            std::string folded =
                lower(std::string_view(yyjson_get_str(keys[i]), yyjson_get_len(keys[i])));
            out[i] = !later.insert(std::move(folded)).second;
        }
        return out;
    }

    size_t take() { return next_ < offsets_.size() ? offsets_[next_++] : 0; }

    static std::string_view text_of(yyjson_val *v) {
        return yyjson_is_str(v) ? std::string_view(yyjson_get_str(v), yyjson_get_len(v))
                                : std::string_view();
    }

    static bool begins_with_handler_type(yyjson_val *type) {
        return text_of(type).substr(0, kHandlerType.size()) == kHandlerType;
    }

    static std::string lower(std::string_view text) {
        std::string out(text);
        for (char &c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        return out;
    }

    static HandlerNode node(size_t at, yyjson_val *dv) {
        HandlerNode n{at, at, {}, HandlerNode::Source::none, HandlerNode::Empty::no, {}};
        if (!dv)
            n.empty = HandlerNode::Empty::absent;
        else if (yyjson_is_null(dv))
            n.empty = HandlerNode::Empty::null;
        else if ((yyjson_is_str(dv) || yyjson_is_raw(dv)) && yyjson_get_len(dv) == 0)
            n.empty = HandlerNode::Empty::empty;
        if (yyjson_is_str(dv) || yyjson_is_raw(dv)) {
            const char *chars = yyjson_is_raw(dv) ? yyjson_get_raw(dv) : yyjson_get_str(dv);
            std::string_view text(chars, yyjson_get_len(dv));
            // Read as a C text: one holding a NUL counts no name.
            if (!text.empty() && text.find('\0') == std::string_view::npos) {
                n.name = std::string(text);
                n.source =
                    yyjson_is_str(dv) ? HandlerNode::Source::string : HandlerNode::Source::number;
            }
        } else if (yyjson_is_bool(dv)) {
            n.name = yyjson_get_bool(dv) ? "true" : "false";
            n.source = HandlerNode::Source::boolean;
        }
        return n;
    }

    // The warning of a string name holding a NUL anywhere, its first byte
    // included.
    static const char *nul_warning(yyjson_val *dv) {
        if (!yyjson_is_str(dv) || yyjson_get_len(dv) == 0) return nullptr;
        return std::memchr(yyjson_get_str(dv), '\0', yyjson_get_len(dv)) ? kWarnNul : nullptr;
    }

    std::vector<uint32_t> offsets_;
    std::string dead_in_;  // the replaced member the walk is inside, if any
    size_t next_ = 0;
    TemplateFacts &facts_;
};

struct DocFree {
    void operator()(yyjson_doc *doc) const { yyjson_doc_free(doc); }
};

}  // namespace

bool read_template(const std::string &text, TemplateFacts &facts, size_t &error_offset) {
    yyjson_read_err err;
    std::unique_ptr<yyjson_doc, DocFree> doc(yyjson_read_opts(
        const_cast<char *>(text.data()), text.size(), kScanReadFlags, nullptr, &err));
    if (!doc) {
        error_offset = err.pos;
        return false;
    }
    yyjson_val *root = yyjson_doc_get_root(doc.get());
    Walker walker(value_offsets(text, facts.comments), facts);
    if (!yyjson_is_obj(root)) facts.warnings.push_back({walker.peek(), kWarnRoot});
    walker.walk(root, 0);
    return true;
}

}  // namespace tool
