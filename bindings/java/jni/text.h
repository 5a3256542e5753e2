/* SPDX-License-Identifier: MIT */
/* Texts between Java's UTF-16 strings and the library's UTF-8, exactly:
 * characters outside the BMP as their four UTF-8 bytes, and no text that the
 * library would read differently (a NUL would end it, an unpaired surrogate
 * has no UTF-8 form) ever reaches it. */
#ifndef VTNH_JNI_TEXT_H
#define VTNH_JNI_TEXT_H

#include <stddef.h>
#include <stdint.h>

enum text_problem { TEXT_OK, TEXT_NUL, TEXT_SURROGATE };

/* The UTF-8 form of the n UTF-16 units u, NUL-terminated, in out (room for
 * 3 * n + 1 bytes); returns its length in bytes. Stops at the first unit that
 * has no exact form (a NUL or an unpaired surrogate) and says which and at
 * what index. */
size_t text_to_utf8(const uint16_t *u, size_t n, char *out, enum text_problem *problem, size_t *at);

/* The UTF-16 form of the n UTF-8 bytes s in out (room for n units); returns
 * its length in units. Each ill-formed sequence becomes one U+FFFD per
 * maximal subpart, exactly as Java's own decoder makes it (which reads a
 * surrogate's three-byte form, whole or cut short, as one part). */
size_t text_to_utf16(const unsigned char *s, size_t n, uint16_t *out);

/* "text contains a NUL character at index 3" and the like, into buf. */
void text_problem_message(enum text_problem problem, size_t at, char *buf, size_t cap);

#endif
