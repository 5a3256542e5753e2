// SPDX-License-Identifier: MIT
// Texts from templates and the command line made safe to show: on a
// terminal, in a table and in JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tool {

// True when text is well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF).
bool valid_utf8(std::string_view text);

// The text as it can be printed on a terminal: control characters (C0, DEL,
// C1), the characters that reorder or break lines (bidirectional controls,
// U+2028, U+2029) and bytes that are not UTF-8 become \xHH or \uHHHH, and a
// backslash becomes \\ so that no shown text is ambiguous. Paths keep their
// backslashes (keep_backslash).
std::string shown(std::string_view text, bool keep_backslash = false);

// Terminal cells a shown text takes: wide East Asian characters and emoji
// two, combining marks none, everything else one.
size_t display_width(std::string_view shown_text);

// The shown text cut to at most width cells, ending in "..." when cut.
std::string fit(std::string_view shown_text, size_t width);

// The text as a JSON string can hold it: unchanged when it is UTF-8; else
// every byte that is not UTF-8 becomes \xHH and every backslash \\, and
// escaped is set.
std::string json_safe(std::string_view text, bool &escaped);

// Line and column (both from 1) of a byte offset: columns count characters,
// a byte that is not UTF-8 as one, a byte-order mark as none.
struct Position {
    size_t line = 0;
    size_t column = 0;
};

// Finds positions in one text; cheap when asked in increasing order.
class LineIndex {
public:
    explicit LineIndex(std::string_view text) : text_(text) {}
    Position at(size_t offset);

private:
    std::string_view text_;
    size_t offset_ = 0;  // where the last answer stood
    Position pos_{1, 1};
};

// Levenshtein distance of at most one, counting the swap of two adjacent
// bytes as one edit too.
bool one_edit_apart(std::string_view a, std::string_view b);

// Equal when ASCII letters are folded to lower case.
bool equal_ignoring_case(std::string_view a, std::string_view b);

}  // namespace tool
