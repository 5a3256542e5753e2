// SPDX-License-Identifier: MIT
// Texts from templates and the command line made safe to show.
#include "text.hpp"

#include <algorithm>
#include <cstdio>

namespace tool {
namespace {

// Decodes the UTF-8 character at text[i]: its code point and length in
// bytes, or length 0 when the byte there does not start a well-formed one.
struct Decoded {
    char32_t cp;
    size_t len;
};

// Precondition: i is below text.size(), because the lead byte is read before any length check; the
// loops that call this test that first. Example: e2 82 ac gives 2, then 0x82, then 0x20ac, with
// length 3.
Decoded decode(std::string_view text, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b = byte(i);
    if (b < 0x80) return {b, 1};
    size_t len;
    char32_t cp, min;
    // Lead bytes c0 and c1 could only begin overlong forms, and 80 to bf are continuation bytes,
    // so both fall through to length 0.
    if (b >= 0xc2 && b <= 0xdf) {
        len = 2, cp = b & 0x1f, min = 0x80;
    } else if (b >= 0xe0 && b <= 0xef) {
        len = 3, cp = b & 0x0f, min = 0x800;
    } else if (b >= 0xf0 && b <= 0xf4) {
        len = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return {0, 0};
    }
    // Since i is below the size, the subtraction cannot wrap; a sequence cut off by the end of the
    // text counts as malformed.
    if (text.size() - i < len) return {0, 0};
    for (size_t k = 1; k < len; k++) {
        unsigned char c = byte(i + k);
        if ((c & 0xc0) != 0x80) return {0, 0};
        cp = (cp << 6) | (c & 0x3f);
    }
    // The lead byte alone does not rule out every bad value: e0 80 80 decodes to 0, below its min
    // of 0x800, and f4 90 80 80 decodes to 0x110000.
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return {0, 0};
    return {cp, len};
}

bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f); }

// Characters that change how the following text is laid out.
bool is_layout_control(char32_t cp) {
    return cp == 0x200e || cp == 0x200f || cp == 0x061c || (cp >= 0x2028 && cp <= 0x202e) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

struct Range {
    char32_t lo, hi;
};

// Both bounds of a range are inclusive. in() tests the ranges one after another, so their order
// does not affect the result.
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
            // The cast keeps a byte above 0x7f from being sign-extended where char is signed. Only
            // this one byte is consumed, so decoding can pick up again at the next.
            append_hex(out, "\\x%02x", static_cast<unsigned char>(text[i]));
            i++;
            continue;
        }
        if (d.cp < 0x80 && is_control(d.cp))
            append_hex(out, "\\x%02x", static_cast<unsigned>(d.cp));
        else if (is_control(d.cp) || is_layout_control(d.cp))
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
    // Room is what remains for text once the marker is counted: "abcdefgh" at width 6 leaves 3 and
    // gives "abc...".
    size_t room = width > kMarker.size() ? width - kMarker.size() : 0;
    size_t used = 0, i = 0;
    while (i < shown_text.size()) {
        Decoded d = decode(shown_text, i);
        size_t len = d.len ? d.len : 1;
        size_t w = d.len ? width_of(d.cp) : 1;
        // A wide character that would straddle the limit is left out whole, so the result can be
        // one cell narrower than width.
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

// Backslashes are doubled only when something is escaped, so a reader needs the flag to interpret
// them. Quotes and control characters pass through unchanged; JSON quoting is not done here.
std::string json_safe(std::string_view text, bool &escaped) {
    escaped = !valid_utf8(text);
    if (!escaped) return std::string(text);
    std::string out;
    for (size_t i = 0; i < text.size();) {
        Decoded d = decode(text, i);
        if (d.len == 0) {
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
    // The walk only goes forward, so an earlier offset than the last one restarts from the
    // beginning of the text.
    if (offset < offset_) {
        offset_ = 0;
        pos_ = {1, 1};
    }
    // Skips a byte-order mark without counting a column; the min keeps offset_ from passing an
    // offset inside the mark.
    if (offset_ == 0 && text_.substr(0, 3) == "\xef\xbb\xbf") offset_ = std::min<size_t>(3, offset);
    while (offset_ < offset) {
        if (text_[offset_] == '\n') {
            pos_.line++;
            pos_.column = 1;
            offset_++;
            continue;
        }
        Decoded d = decode(text_, offset_);
        // When offset falls inside a multi-byte character, stepping one byte at a time makes the
        // walk stop exactly there instead of beyond it.
        offset_ += d.len && offset_ + d.len <= offset ? d.len : 1;
        pos_.column++;
    }
    return pos_;
}

// Equal texts also return true, so a caller looking for a real difference must rule out equality
// itself.
bool one_edit_apart(std::string_view a, std::string_view b) {
    if (a.size() < b.size()) std::swap(a, b);
    size_t diff = a.size() - b.size();
    if (diff > 1) return false;
    size_t i = 0;
    while (i < b.size() && a[i] == b[i]) i++;
    if (i == b.size()) return true;  // equal, or one byte added at the end
    // The longer text has one extra byte at i: for "cart" and "cat", i is 2 and both remainders
    // are "t".
    if (diff == 1) return a.substr(i + 1) == b.substr(i);
    if (a.substr(i + 1) == b.substr(i + 1)) return true;  // one byte replaced
    // Two neighbours swapped, as in "form" and "from" with i at 1. The bound on i + 1 comes first
    // because the indexing and the substr calls depend on it.
    return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] &&
           a.substr(i + 2) == b.substr(i + 2);
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    // The sizes must be compared first, since this form of std::equal takes no end for b and would
    // read past a shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return fold(x) == fold(y); });
}

}  // namespace tool
