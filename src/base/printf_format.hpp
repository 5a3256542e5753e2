// SPDX-License-Identifier: MIT
// printf-style checking of a format argument and its arguments, for the
// library's own formatting functions: the compiler checks every format
// written in the sources, and no outside text is ever a format.
#pragma once

// Argument f is the format, the arguments from a on are formatted.
#define VTNH_PRINTF(f, a) __attribute__((format(printf, f, a)))
