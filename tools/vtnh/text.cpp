// SPDX-License-Identifier: MIT
// Texts from templates and the command line made safe to show.
#include "text.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace tool {
namespace {

// Decodes the UTF-8 character at text[i]: its code point and length in
// bytes, or length 0 when the byte there does not start a well-formed one.
struct Decoded {
    // Also 0 when len is 0. Test len rather than cp, since a NUL byte decodes to cp 0 with len 1.
    char32_t cp;
    size_t len;
};

// Needs i < text.size(). The lead byte fixes the length, the payload bits and the smallest code
// point that length may hold; callers step over one byte when len comes back 0.
Decoded decode(std::string_view text, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b = byte(i);
    if (b < 0x80) return {b, 1};
    size_t len;
    char32_t cp, min;
    // 0xc0 and 0xc1 are left out because as lead bytes they could only spell code points below
    // 0x80, which take one byte.
    if (b >= 0xc2 && b <= 0xdf) {
        len = 2, cp = b & 0x1f, min = 0x80;
    } else if (b >= 0xe0 && b <= 0xef) {
        len = 3, cp = b & 0x0f, min = 0x800;
    } else if (b >= 0xf0 && b <= 0xf4) {
        len = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return {0, 0};
    }
    // A character cut off by the end of the text is rejected here, before the loop reads its
    // missing bytes.
    if (text.size() - i < len) return {0, 0};
    for (size_t k = 1; k < len; k++) {
        unsigned char c = byte(i + k);
        if ((c & 0xc0) != 0x80) return {0, 0};
        // Each continuation byte adds six bits: c3 a9 gives 0x03, then 0x03 << 6 | 0x29 = 0xe9.
        cp = (cp << 6) | (c & 0x3f);
    }
    // The lead byte alone does not rule out overlong forms: e0 9f bf decodes to 0x7ff, below the
    // 0x800 that three bytes must reach.
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return {0, 0};
    return {cp, len};
}

bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f); }

// Characters that change how the following text is laid out.
bool is_layout_control(char32_t cp) {
    // The first range stops at 0x202e because 0x202f is a space, listed in kUnusualSpaces.
    return cp == 0x200e || cp == 0x200f || cp == 0x061c || (cp >= 0x2028 && cp <= 0x202e) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

struct Space {
    char32_t cp;
    const char *name;
};

constexpr Space kUnusualSpaces[] = {
    {0x00a0, "no-break space"},
    {0x00ad, "soft hyphen"},
    {0x1680, "ogham space mark"},
    {0x180e, "Mongolian vowel separator"},
    {0x2000, "en quad"},
    {0x2001, "em quad"},
    {0x2002, "en space"},
    {0x2003, "em space"},
    {0x2004, "three-per-em space"},
    {0x2005, "four-per-em space"},
    {0x2006, "six-per-em space"},
    {0x2007, "figure space"},
    {0x2008, "punctuation space"},
    {0x2009, "thin space"},
    {0x200a, "hair space"},
    {0x200b, "zero-width space"},
    {0x200c, "zero-width non-joiner"},
    {0x200d, "zero-width joiner"},
    {0x202f, "narrow no-break space"},
    {0x205f, "medium mathematical space"},
    {0x2060, "word joiner"},
    {0x3000, "ideographic space"},
    {0xfeff, "byte-order mark"},
};

// Points into the static table, so the result stays valid; null for an ordinary character, the
// plain space included.
const Space *unusual_space(char32_t cp) {
    for (const Space &s : kUnusualSpaces)
        if (s.cp == cp) return &s;
    return nullptr;
}

// Cyrillic and Greek letters and the Latin ones they look like.
constexpr std::pair<char32_t, char> kConfusables[] = {
    {0x0391, 'A'}, {0x0392, 'B'}, {0x0395, 'E'}, {0x0396, 'Z'}, {0x0397, 'H'}, {0x0399, 'I'},
    {0x039a, 'K'}, {0x039c, 'M'}, {0x039d, 'N'}, {0x039f, 'O'}, {0x03a1, 'P'}, {0x03a4, 'T'},
    {0x03a5, 'Y'}, {0x03a7, 'X'}, {0x03b1, 'a'}, {0x03b9, 'i'}, {0x03ba, 'k'}, {0x03bd, 'v'},
    {0x03bf, 'o'}, {0x03c1, 'p'}, {0x03c5, 'u'}, {0x03c7, 'x'}, {0x0405, 'S'}, {0x0406, 'I'},
    {0x0408, 'J'}, {0x0410, 'A'}, {0x0412, 'B'}, {0x0415, 'E'}, {0x041a, 'K'}, {0x041c, 'M'},
    {0x041d, 'H'}, {0x041e, 'O'}, {0x0420, 'P'}, {0x0421, 'C'}, {0x0422, 'T'}, {0x0423, 'Y'},
    {0x0425, 'X'}, {0x0430, 'a'}, {0x0435, 'e'}, {0x043e, 'o'}, {0x0440, 'p'}, {0x0441, 'c'},
    {0x0443, 'y'}, {0x0445, 'x'}, {0x0455, 's'}, {0x0456, 'i'}, {0x0458, 'j'}, {0x04bb, 'h'},
    {0x0501, 'd'}, {0x051b, 'q'}, {0x051d, 'w'},
};

// Both ends belong to the range.
struct Range {
    char32_t lo, hi;
};

constexpr Range kZeroWidth[] = {
    {0x0300, 0x036f}, {0x0483, 0x0489}, {0x0591, 0x05bd}, {0x0610, 0x061a}, {0x064b, 0x065f},
    {0x0e31, 0x0e31}, {0x0e34, 0x0e3a}, {0x1ab0, 0x1aff}, {0x1dc0, 0x1dff}, {0x200b, 0x200d},
    {0x20d0, 0x20ff}, {0xfe00, 0xfe0f}, {0xfe20, 0xfe2f}, {0xfeff, 0xfeff}, {0xe0100, 0xe01ef},
};

constexpr Range kWide[] = {
    {0x1100, 0x115f},   {0x2e80, 0x303e},   {0x3041, 0x33ff},   {0x3400, 0x4dbf},
    {0x4e00, 0x9fff},   {0xa000, 0xa4cf},   {0xac00, 0xd7a3},   {0xf900, 0xfaff},
    {0xfe30, 0xfe4f},   {0xff00, 0xff60},   {0xffe0, 0xffe6},   {0x1f300, 0x1f64f},
    {0x1f900, 0x1f9ff}, {0x20000, 0x2fffd}, {0x30000, 0x3fffd},
};

template <size_t N>
bool in(const Range (&ranges)[N], char32_t cp) {
    return std::any_of(ranges, ranges + N,
                       [cp](const Range &r) { return cp >= r.lo && cp <= r.hi; });
}

// An e followed by U+0301 takes 1 + 0 cells, while U+4E00 takes 2.
size_t width_of(char32_t cp) {
    if (in(kZeroWidth, cp)) return 0;
    return in(kWide, cp) ? 2 : 1;
}

void append_hex(std::string &out, const char *format, unsigned value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, format, value);
    out += buf;
}

}  // namespace

// An empty text is valid. Each pass moves on by at least one byte, so the loop ends.
bool valid_utf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        Decoded d = decode(text, i);
        if (d.len == 0) return false;
        i += d.len;
    }
    return true;
}

std::string shown(std::string_view text, bool keep_backslash) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        Decoded d = decode(text, i);
        if (d.len == 0) {
            // Only one byte is given up, so decoding picks up again at the next: e2 82 41 is shown
            // as \xe2\x82A.
            append_hex(out, "\\x%02x", static_cast<unsigned char>(text[i]));
            i++;
            continue;
        }
        if (d.cp < 0x80 && is_control(d.cp))
            append_hex(out, "\\x%02x", static_cast<unsigned>(d.cp));
        else if (is_control(d.cp) || is_layout_control(d.cp) || unusual_space(d.cp))
            append_hex(out, "\\u%04x", static_cast<unsigned>(d.cp));
        else if (d.cp == '\\' && !keep_backslash)
            out += "\\\\";
        else
            out.append(text.substr(i, d.len));
        i += d.len;
    }
    return out;
}

size_t display_width(std::string_view shown_text) {
    size_t width = 0;
    for (size_t i = 0; i < shown_text.size();) {
        Decoded d = decode(shown_text, i);
        if (d.len == 0) {  // not produced by shown(); one cell each
            width++;
            i++;
            continue;
        }
        width += width_of(d.cp);
        i += d.len;
    }
    return width;
}

std::string fit(std::string_view shown_text, size_t width) {
    if (display_width(shown_text) <= width) return std::string(shown_text);
    constexpr std::string_view kMarker = "...";
    // The marker's three cells are set aside first: with width 10, seven are left for the text.
    size_t room = width > kMarker.size() ? width - kMarker.size() : 0;
    size_t used = 0, i = 0;
    while (i < shown_text.size()) {
        Decoded d = decode(shown_text, i);
        size_t len = d.len ? d.len : 1;
        size_t w = d.len ? width_of(d.cp) : 1;
        // A wide character that would cross the limit is dropped whole, so the result may be one
        // cell short of width. Zero-width characters add nothing and still pass when room is used
        // up.
        if (used + w > room) break;
        used += w;
        i += len;
    }
    // Combining marks that follow the last character kept stay with it.
    while (i < shown_text.size()) {
        Decoded d = decode(shown_text, i);
        if (d.len == 0 || width_of(d.cp) != 0) break;
        i += d.len;
    }
    return std::string(shown_text.substr(0, i)) + std::string(kMarker);
}

std::string json_safe(std::string_view text, bool &escaped) {
    // Set on both outcomes, so whatever the caller had in the flag is overwritten.
    escaped = !valid_utf8(text);
    if (!escaped) return std::string(text);
    std::string out;
    for (size_t i = 0; i < text.size();) {
        Decoded d = decode(text, i);
        if (d.len == 0) {
            // Doubling the backslashes of the text keeps this escape apart from a literal \xff
            // that the text already held.
            append_hex(out, "\\x%02x", static_cast<unsigned char>(text[i]));
            i++;
        } else {
            if (d.cp == '\\')
                out += "\\\\";
            else
                out.append(text.substr(i, d.len));
            i += d.len;
        }
    }
    return out;
}

Position LineIndex::at(size_t offset) {
    offset = std::min(offset, text_.size());
    // The scan only runs forward, so an earlier offset starts again from the top of the text.
    if (offset < offset_) {
        offset_ = 0;
        pos_ = {1, 1, 1};
    }
    if (offset_ == 0 && text_.substr(0, 3) == "\xef\xbb\xbf") offset_ = std::min<size_t>(3, offset);
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text_.data());
    while (offset_ < offset) {
        // A run of plain ASCII first: one column each.
        size_t i = offset_;
        while (i < offset && t[i] < 0x80 && t[i] != '\n' && t[i] != '\r') i++;
        pos_.column += i - offset_;
        pos_.column16 += i - offset_;
        offset_ = i;
        if (i == offset) break;
        if (t[i] >= 0x80) {
            Decoded d = decode(text_, i);
            bool whole = d.len && i + d.len <= offset;
            offset_ += whole ? d.len : 1;
            pos_.column++;
            // A code point above 0xffff is a surrogate pair in UTF-16: after one emoji such as
            // U+1F600, column has grown by 1 and column16 by 2.
            pos_.column16 += whole && d.cp > 0xffff ? 2 : 1;
        } else if (t[i] == '\n' || i + 1 >= text_.size() || t[i + 1] != '\n') {
            pos_ = {pos_.line + 1, 1, 1};  // LF, or a CR alone
            offset_++;
        } else {
            pos_.column++;  // the CR of CR LF
            pos_.column16++;
            offset_++;
        }
    }
    return pos_;
}

Positions::Positions(std::string_view text, std::vector<size_t> offsets) {
    // Rising order lets LineIndex answer without starting over, and leaves at_ sorted for the
    // binary search in at().
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    LineIndex lines(text);
    for (size_t o : offsets) at_.emplace_back(o, lines.at(o));
}

Position Positions::at(size_t offset) const {
    auto it = std::lower_bound(at_.begin(), at_.end(), offset,
                               [](const auto &a, size_t o) { return a.first < o; });
    // lower_bound gives the first entry not below offset, which may be a later one, hence the test
    // for equality.
    return it != at_.end() && it->first == offset ? it->second : Position{};
}

size_t token_end(std::string_view t, size_t i) {
    if (i >= t.size()) return t.size();
    if (t[i] == '{' || t[i] == '[') return i + 1;
    if (t[i] == '"') {
        // A backslash skips the byte after it, so an escaped quote does not end the string: for
        // "a\"b" with its quotes, six bytes from 0, the result is 6.
        for (i++; i < t.size() && t[i] != '"'; i++)
            if (t[i] == '\\') i++;
        // An unclosed string, or one ending in a backslash, can leave i at or past the end; the
        // result is held to the text's size.
        return std::min(i + 1, t.size());
    }
    // When i already stands on one of these delimiters the token is empty and i comes back
    // unchanged.
    while (i < t.size() && std::string_view(" \t\r\n,:]}/").find(t[i]) == std::string_view::npos)
        i++;
    return i;
}

std::u32string code_points(std::string_view text) {
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        Decoded d = decode(text, i);
        // Bytes that fail to decode are 0x80 or more, so they land in U+DD00 to U+DD7F. That lies
        // in the surrogate range, which decode() refuses, so they cannot collide with a real
        // character.
        out += d.len ? d.cp : 0xdc80 + static_cast<unsigned char>(text[i]);
        i += d.len ? d.len : 1;
    }
    return out;
}

bool one_edit_apart(std::u32string_view a, std::u32string_view b) {
    // From here a is the longer or equal one, so only a can hold an extra character.
    if (a.size() < b.size()) std::swap(a, b);
    size_t diff = a.size() - b.size();
    if (diff > 1) return false;
    size_t i = 0;
    while (i < b.size() && a[i] == b[i]) i++;
    if (i == b.size()) return true;  // equal, or one character added at the end
    // Skips the extra character of a: "cart" and "cat" differ first at index 2, and both tails are
    // then "t".
    if (diff == 1) return a.substr(i + 1) == b.substr(i);
    if (a.substr(i + 1) == b.substr(i + 1)) return true;  // one character replaced
    // Sizes are equal here, so one bound check serves both. "hadnler" and "handler" cross at
    // indexes 2 and 3 and share the tail "ler".
    return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] &&
           a.substr(i + 2) == b.substr(i + 2);
}

std::u32string skeleton(std::u32string_view text) {
    std::u32string out(text);
    for (char32_t &c : out) {
        // The lowest key in kConfusables is 0x391, so Latin text skips the table search.
        if (c < 0x370) continue;
        // No break is needed: once replaced, c is an ASCII letter and matches no later key. One
        // character replaces one, so the length is kept.
        for (const auto &[cp, latin] : kConfusables)
            if (cp == c) c = static_cast<unsigned char>(latin);
    }
    return out;
}

std::string unusual_spaces(std::string_view text) {
    std::string out;
    std::vector<char32_t> met;
    for (char32_t cp : code_points(text)) {
        const Space *s = unusual_space(cp);
        // The list met keeps a repeated character from being named twice.
        if (!s || std::find(met.begin(), met.end(), cp) != met.end()) continue;
        met.push_back(cp);
        char buf[16];
        std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
        out += (out.empty() ? "" : ", ") + std::string(buf) + " (" + s->name + ")";
    }
    return out;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    // Sizes are compared first because std::equal reads as many characters of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return fold(x) == fold(y); });
}

}  // namespace tool
