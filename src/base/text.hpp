// SPDX-License-Identifier: MIT
// Text helpers: copies, the UTF-8 check, cuts on character boundaries,
// member-name matching and the replacement of a cached text.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdlib>

namespace vtnh_impl {

// A copy of exactly len bytes of text, terminated; NULL for lack of memory.
char *xstrndup(const char *text, size_t len);
// A copy of text; NULL for NULL or for lack of memory.
char *xstrdup(const char *text);

// Frees a text the library owns and forgets it.
inline void free_text(char *&text) {
    if (!text) return;
    free(text);
    text = nullptr;
}

// Replaces a getter's cached text (the one it returned last) by text, which
// may be NULL; the old text is freed.
inline void replace_text(char *&cache, char *text) {
    free(cache);
    cache = text;
}

// What a caching getter returns after building text (may be NULL): the
// text it returned last when text is the same, so that a host still holding
// that one keeps it (text is freed); else text, which replaces the old one.
const char *cache_text(char *&cache, char *text);

// The len bytes at text are well-formed UTF-8.
bool utf8_valid(const char *text, size_t len);

// Writes the len bytes at text to out (when out is not NULL) with each
// invalid sequence replaced by U+FFFD: a byte that cannot begin a character
// alone, else the longest start of a character that breaks off. Returns the
// length written; out needs room for that many bytes.
size_t utf8_replace(const char *text, size_t len, char *out);

// The length of the longest start of text (len bytes) that holds at most cap
// bytes and ends on a whole UTF-8 character; len itself when it fits.
size_t utf8_prefix(const char *text, size_t len, size_t cap);

// Formats into buf of cap + 1 bytes: at most cap bytes, cut back to a whole
// UTF-8 character, and terminated. The length, or -1 when formatting fails.
long format_cut(char *buf, size_t cap, const char *fmt, va_list ap);

// JSON member names match when they have the same length in bytes and equal
// bytes after A-Z are folded to a-z; other bytes compare unchanged.
inline bool name_matches(const char *a, size_t alen, const char *b, size_t blen) {
    if (alen != blen) return false;
    for (size_t i = 0; i < alen; i++) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace vtnh_impl
