/* SPDX-License-Identifier: MIT */
#include "text.h"

#include <stdio.h>

/* A unit on its own gives at most three bytes and a surrogate pair gives four for its two units,
   so 3 * n + 1 bytes hold the text and its NUL. After a refusal, out still holds the terminated
   prefix before the bad unit; at is written only then. */
size_t text_to_utf8(const uint16_t *u, size_t n, char *out, enum text_problem *problem,
                    size_t *at) {
    unsigned char *o = (unsigned char *)out;
    *problem = TEXT_OK;
    for (size_t i = 0; i < n; i++) {
        uint32_t c = u[i];
        if (c == 0) {
            *problem = TEXT_NUL;
            *at = i;
            break;
        }
        if (c < 0x80) {
            *o++ = (unsigned char)c;
        } else if (c < 0x800) {
            *o++ = (unsigned char)(0xC0 | (c >> 6));
            *o++ = (unsigned char)(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            /* The test of i + 1 against n must precede the reads of u[i + 1], since a high
               surrogate may be the last unit. */
            if (c > 0xDBFF || i + 1 >= n || u[i + 1] < 0xDC00 || u[i + 1] > 0xDFFF) {
                *problem = TEXT_SURROGATE;
                *at = i;
                break;
            }
            /* For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98
               80. */
            c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00u);
            i++;
            *o++ = (unsigned char)(0xF0 | (c >> 18));
            *o++ = (unsigned char)(0x80 | ((c >> 12) & 0x3F));
            *o++ = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
            *o++ = (unsigned char)(0x80 | (c & 0x3F));
        } else {
            *o++ = (unsigned char)(0xE0 | (c >> 12));
            *o++ = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
            *o++ = (unsigned char)(0x80 | (c & 0x3F));
        }
    }
    *o = 0;
    return (size_t)(o - (unsigned char *)out);
}

static int continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

/* No sequence yields more units than it has bytes, so n units are enough. No terminator is added;
   the caller needs the returned length. */
size_t text_to_utf16(const unsigned char *s, size_t n, uint16_t *out) {
    size_t k = 0;
    size_t i = 0;
    while (i < n) {
        unsigned char b = s[i];
        if (b < 0x80) {
            out[k++] = b;
            i++;
            continue;
        }
        /* The length of the sequence b starts and the range of its second
         * byte; anything else is ill-formed at once. */
        size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        uint32_t c = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            c = b & 0x0F;
            /* A smaller second byte would be an overlong form of a character below 0x800. */
            if (b == 0xE0) lo = 0xA0;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            c = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            /* F4 90 and up would pass 0x10FFFF, the last code point. */
            if (b == 0xF4) hi = 0x8F;
        }
        size_t j = i + 1;
        int whole = len > 0;
        if (whole) {
            if (j < n && s[j] >= lo && s[j] <= hi) {
                c = (c << 6) | (s[j] & 0x3F);
                j++;
                /* Stops before the first byte that does not fit: E2 82 41 becomes one U+FFFD, and
                   41 is then read afresh as a letter. */
                while (j < i + len && j < n && continuation(s[j])) {
                    c = (c << 6) | (s[j] & 0x3F);
                    j++;
                }
                whole = j == i + len;
            } else {
                whole = 0;
            }
        }
        /* One replacement for the subpart read so far; a surrogate's
         * three-byte form (ED A0..BF ..) counts as one such part, as Java
         * reads it. */
        if (!whole || (b == 0xED && j > i + 1 && s[i + 1] >= 0xA0)) {
            out[k++] = 0xFFFD;
            /* j is at least i + 1 here, so the loop advances even on a stray byte. */
            i = j;
            continue;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out[k++] = (uint16_t)(0xD800 + (c >> 10));
            out[k++] = (uint16_t)(0xDC00 + (c & 0x3FF));
        } else {
            out[k++] = (uint16_t)c;
        }
        i = j;
    }
    return k;
}

/* Every problem but TEXT_NUL is worded as a surrogate, so call it only after a refusal. */
void text_problem_message(enum text_problem problem, size_t at, char *buf, size_t cap) {
    snprintf(buf, cap, "text contains %s at index %zu",
             problem == TEXT_NUL ? "a NUL character" : "an unpaired surrogate", at);
}
