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
};

// An object whose Type is "NativeHandler" in another letter case, which the
// scan does not take for a handler node.
struct TypeInOtherCase {
    size_t object;
    std::string type;
};

struct ScanWarning {
    size_t offset;
    std::string text;  // the library's text of the warning
};

struct TemplateFacts {
    std::vector<HandlerNode> nodes;           // in document order
    std::vector<ScanWarning> warnings;        // in the order the scan records them
    std::vector<TypeInOtherCase> other_case;  // in document order
};

// Reads text with the scan's reader options and walks it as the scan does.
// On a text that does not read, returns false with the offset the reader
// reports in error_offset.
bool read_template(const std::string &text, TemplateFacts &facts, size_t &error_offset);

}  // namespace tool
