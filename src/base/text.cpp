// SPDX-License-Identifier: MIT
// Text helpers.
#include "text.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace vtnh_impl {

// Copies bytes, not a string, so NULs inside the len bytes are kept. With len 0 the result is an
// allocated empty string, so NULL only ever means lack of memory.
char *xstrndup(const char *text, size_t len) {
    char *copy = static_cast<char *>(malloc(len + 1));
    if (!copy) return nullptr;
    memcpy(copy, text, len);
    copy[len] = '\0';
    return copy;
}

// NULL has two causes here; a caller that must tell them apart tests text first, as kv_set does.
char *xstrdup(const char *text) {
    if (!text) return nullptr;
    return xstrndup(text, strlen(text));
}

const char *cache_text(char *&cache, char *text) {
    if (text && cache && strcmp(cache, text) == 0) {
        free(text);
        return cache;
    }
    // Reached when text is NULL, differs, or nothing was cached. The old text is freed, so
    // pointers returned earlier for this cache end here.
    replace_text(cache, text);
    return text;
}

namespace {

// What a byte that begins a character of more than one byte promises: how
// many bytes continue it, and the range the first of them must lie in (no
// overlong forms, no surrogates, nothing above U+10FFFF). ASCII and the
// bytes that cannot begin a character continue nothing.
struct Utf8Lead {
    unsigned char more, lo, hi;
};

constexpr Utf8Lead utf8_lead(int c) {
    if (c >= 0xC2 && c <= 0xDF) return {1, 0x80, 0xBF};
    if (c == 0xE0) return {2, 0xA0, 0xBF};
    if (c == 0xED) return {2, 0x80, 0x9F};
    if (c >= 0xE1 && c <= 0xEF) return {2, 0x80, 0xBF};
    if (c == 0xF0) return {3, 0x90, 0xBF};
    if (c == 0xF4) return {3, 0x80, 0x8F};
    if (c >= 0xF1 && c <= 0xF3) return {3, 0x80, 0xBF};
    return {0, 0, 0};
}

struct Utf8Leads {
    Utf8Lead byte[256];
    constexpr Utf8Leads() : byte() {
        for (int c = 0; c < 256; c++) byte[c] = utf8_lead(c);
    }
};
constexpr Utf8Leads kUtf8Leads;

// One character of UTF-8 at s, of which avail > 0 bytes remain: its length
// and whether it is whole and well-formed. An ill-formed one is the longest
// start of a character that breaks off, or one byte that cannot begin a
// character; the next character begins after it.
struct Utf8Step {
    size_t len;
    bool valid;
};

// Inlined into both loops, which run it for every byte that is not ASCII.
[[gnu::always_inline]] inline Utf8Step utf8_step(const unsigned char *s, size_t avail) {
    if (s[0] < 0x80) return {1, true};
    Utf8Lead lead = kUtf8Leads.byte[s[0]];
    // The bytes that continue the character, as far as they do.
    if (lead.more == 0 || avail < 2 || s[1] < lead.lo || s[1] > lead.hi) return {1, false};
    if (lead.more == 1) return {2, true};
    if (avail < 3 || (s[2] & 0xC0) != 0x80) return {2, false};
    if (lead.more == 2) return {3, true};
    if (avail < 4 || (s[3] & 0xC0) != 0x80) return {3, false};
    return {4, true};
}

}  // namespace

bool utf8_valid(const char *text, size_t len) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    size_t i = 0;
    while (i < len) {
        // Runs of ASCII, by far the most text, are passed over a word at a time.
        uint64_t w;
        while (len - i >= 8) {
            memcpy(&w, s + i, sizeof w);
            if (w & 0x8080808080808080u) break;
            i += 8;
        }
        // Less than a word left: the text's last word covers it (and bytes
        // already passed), so one test finds an ASCII end; else byte by byte.
        if (len - i < 8 && len >= 8) {
            memcpy(&w, s + len - 8, sizeof w);
            if (!(w & 0x8080808080808080u)) break;
        }
        while (i < len && s[i] < 0x80) i++;
        if (i == len) break;
        Utf8Step step = utf8_step(s + i, len - i);
        if (!step.valid) return false;
        i += step.len;
    }
    return true;
}

size_t utf8_replace(const char *text, size_t len, char *out) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    size_t i = 0, n = 0;
    auto put = [&](const void *bytes, size_t count) {
        if (out) memcpy(out + n, bytes, count);
        n += count;
    };
    while (i < len) {
        Utf8Step step = utf8_step(s + i, len - i);
        if (step.valid)
            put(s + i, step.len);
        else
            put(kReplacement, 3);
        i += step.len;
    }
    return n;
}

size_t utf8_prefix(const char *text, size_t len, size_t cap) {
    if (len <= cap) return len;
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    // Step back over the continuation bytes that end what is kept (a
    // character has at most three) to the byte that may lead them.
    size_t i = cap;
    while (i > 0 && cap - i < 3 && (s[i - 1] & 0xC0) == 0x80) i--;
    // Nothing is kept, or only continuation bytes are, so there is no lead to cut before.
    if (i == 0) return cap;
    unsigned char lead = s[i - 1];
    size_t need = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    // With E2 82 AC and cap 2, i stops at 1 and the lead needs 3 bytes but has 2, so 0 is
    // returned. ASCII or a stray byte needs 0 and leaves cap as it is.
    return need > cap - (i - 1) ? i - 1 : cap;
}

long format_cut(char *buf, size_t cap, const char *fmt, va_list ap) {
    // n is the full length before truncation, so n above cap tells utf8_prefix that text was cut;
    // it then looks only at the cap bytes in buf.
    int n = vsnprintf(buf, cap + 1, fmt, ap);
    if (n < 0) return -1;
    size_t len = utf8_prefix(buf, static_cast<size_t>(n), cap);
    buf[len] = '\0';
    return static_cast<long>(len);
}

}  // namespace vtnh_impl
