// SPDX-License-Identifier: MIT
// What vtnh inventory knows of one template: the handler nodes and the
// warnings of the library's located scan, and what the program's rules
// need of the text's structure (from the structure scan's sites), with the
// byte offsets of each.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "vtnh.h"

namespace tool {

struct HandlerNode {
    size_t object;  // offset of the node's object (its "{" when it can be told, else its first key)
    size_t value;   // offset of its DefaultValue value; of the object when it has none
    std::string name;  // the handler name the library counts; empty when it counts none
    enum class Source { none, string, number, boolean } source = Source::none;
    // Why a node counts no name without a warning of the library.
    enum class Empty { no, absent, null, empty } empty = Empty::no;
    // The member that a later member of the same name replaces, holding
    // the node, so that the app never reads it; empty when the node is live.
    std::string dead_in;
    size_t first_key = 0;   // offset of its first member's key, as the scan gives it
    size_t type_value = 0;  // offset of its Type value
};

// A Type that the scan reads otherwise than its author most likely meant.
struct TypeRemark {
    enum class Kind {
        prefix,      // begins with "NativeHandler" and goes on: a handler node all the same
        other_case,  // "NativeHandler" in another letter case: no handler node
        typo,        // one edit from "NativeHandler": no handler node
    };
    size_t object;
    std::string type;
    Kind kind;
    size_t value = 0;  // offset of the Type value
};

// A Type or DefaultValue member that the scan ignores because a later
// member of the same name (compared without letter case) wins.
struct IgnoredMember {
    size_t offset;    // of the ignored member's name
    std::string key;  // as written
    size_t times;     // members of that name in the object
};

struct ScanWarning {
    size_t offset;
    int kind;          // VTNH_SITE_*
    std::string text;  // the library's text of the warning
};

// A comment outside strings: offsets of its first and last byte, and its
// text without the comment marks.
struct Comment {
    size_t start;
    size_t end;
    std::string body;
};

struct TemplateFacts {
    std::vector<HandlerNode> nodes;      // in document order
    std::vector<ScanWarning> warnings;   // in the order the scan records them
    std::vector<TypeRemark> types;       // in document order
    std::vector<IgnoredMember> ignored;  // in document order
    std::vector<Comment> comments;       // in document order
};

// The rules that read the text's structure, those that are on: they need
// the structure scan's sites.
struct StructureRules {
    bool types = false;    // Type values nearly "NativeHandler" (type-case, type-typo)
    bool ignored = false;  // members that a later one of the name makes ignored (duplicate-member)
    bool dead = false;     // the nodes of replaced members (dead-node)
    bool any() const { return types || ignored || dead; }
};

// The nodes and warnings of a located or structure scan of text, the
// type-prefix remarks of its nodes, and from the structure's sites what
// the rules that are on need.
void facts_from_sites(const std::string &text, const vtnh_scan_site *sites, int count,
                      const StructureRules &rules, TemplateFacts &facts);

// Where the reader stops in a text the scan refused as not JSON; npos when
// it reads (the scan refused it for another reason).
size_t read_error_offset(const std::string &text);

// The comments of text, outside strings.
void find_comments(const std::string &text, std::vector<Comment> &out);

}  // namespace tool
