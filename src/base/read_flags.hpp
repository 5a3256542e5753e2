// SPDX-License-Identifier: MIT
// The reader flags of host texts and templates, in a header of their own:
// the library reads with them, and the command-line host, the tests, the
// fuzzers and the benchmark read as the library does by including it.
#pragma once

#include "yyjson_pin.hpp"

namespace vtnh_impl {

// Trailing commas, comments, Infinity/NaN, numbers as raw text, invalid
// UTF-8 taken as is, a BOM.
constexpr yyjson_read_flag kHostReadFlags =
    YYJSON_READ_ALLOW_TRAILING_COMMAS | YYJSON_READ_ALLOW_COMMENTS | YYJSON_READ_ALLOW_INF_AND_NAN |
    YYJSON_READ_NUMBER_AS_RAW | YYJSON_READ_ALLOW_INVALID_UNICODE | YYJSON_READ_ALLOW_BOM;
static_assert(kHostReadFlags == 380);

}  // namespace vtnh_impl
