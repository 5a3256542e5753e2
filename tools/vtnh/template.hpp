// SPDX-License-Identifier: MIT
// A template read the way the library's scan reads it, with the byte
// offsets the library does not report: where each handler node and each
// value the scan warns about stand in the text.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tool {

struct HandlerNode {
    size_t object;     // offset of the node's object
    size_t value;      // offset of its DefaultValue value; of the object when it has none
    std::string name;  // the handler name the library counts; empty when it counts none
    enum class Source { none, string, number, boolean } source = Source::none;
    // Why a node counts no name without a warning of the library.
    enum class Empty { no, absent, null, empty } empty = Empty::no;
    // The member that a later member of the same name replaces, holding
    // the node, so that the app never reads it; empty when the node is live.
    std::string dead_in;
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

// Reads text with the scan's reader options and walks it as the scan does.
// On a text that does not read, returns false with the offset the reader
// reports in error_offset.
bool read_template(const std::string &text, TemplateFacts &facts, size_t &error_offset);

}  // namespace tool
