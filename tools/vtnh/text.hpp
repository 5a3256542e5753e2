// SPDX-License-Identifier: MIT
// Texts from templates and the command line made safe to show: on a
// terminal, in a table and in JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tool {

// True when text is well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF).
bool valid_utf8(std::string_view text);

// The text as it can be printed on a terminal: control characters (C0, DEL,
// C1), the characters that reorder or break lines (bidirectional controls,
// U+2028, U+2029), invisible and unusual white space (see unusual_spaces)
// and bytes that are not UTF-8 become \xHH or \uHHHH, and a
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
// a byte that is not UTF-8 as one, a byte-order mark as none; column16
// counts UTF-16 code units (two for a character past U+FFFF). A line ends
// at LF, CR LF or a CR alone.
struct Position {
    size_t line = 0;
    size_t column = 0;
    size_t column16 = 0;
};

// Finds positions in one text; cheap when asked in increasing order.
class LineIndex {
public:
    explicit LineIndex(std::string_view text) : text_(text) {}
    Position at(size_t offset);

private:
    std::string_view text_;
    size_t offset_ = 0;  // where the last answer stood
    Position pos_{1, 1, 1};
};

// The positions of many offsets of one text, found in one pass over it.
class Positions {
public:
    Positions(std::string_view text, std::vector<size_t> offsets);
    // The position of one of the offsets given; a zero position otherwise.
    Position at(size_t offset) const;

private:
    std::vector<std::pair<size_t, Position>> at_;
};

// The offset just past the JSON token at offset: a string with its quotes,
// a number or a literal, or the one bracket of an object or an array.
size_t token_end(std::string_view text, size_t offset);

// The code points of a UTF-8 text; a byte that is not UTF-8 stands for
// itself (as U+DC80 + byte, which no decoded character is).
std::u32string code_points(std::string_view text);

// Levenshtein distance of at most one, counting the swap of two adjacent
// characters as one edit too.
bool one_edit_apart(std::u32string_view a, std::u32string_view b);

// The text with letters of the Cyrillic and Greek scripts that look like
// Latin ones replaced by those, so that names that look alike compare
// equal.
std::u32string skeleton(std::u32string_view text);

// The invisible or unusual white space characters of a name (no-break,
// zero-width and ideographic spaces, the byte-order mark...), each shown as
// "U+00A0 (no-break space)", in the order met, each once; empty when none.
std::string unusual_spaces(std::string_view text);

// Equal when ASCII letters are folded to lower case.
bool equal_ignoring_case(std::string_view a, std::string_view b);

}  // namespace tool
