// The limits every layer shares, and the compiler checks the library relies on.
#pragma once

#include <cstddef>

#include <yyjson.h>

#if YYJSON_VERSION_MAJOR != 0 || YYJSON_VERSION_MINOR != 12
#error "vtnh is built against yyjson 0.12.x"
#endif

// printf-style checking of a format argument and its arguments.
#define VTNH_PRINTF(f, a) __attribute__((format(printf, f, a)))

namespace vtnh {

constexpr size_t kMaxName = 1024;       // handler names
constexpr size_t kMaxKey = 65536;       // map and context keys
constexpr size_t kMaxValue = 16777216;  // values set one at a time
constexpr int kMaxEntries = 4096;       // entries of a map, result lists
constexpr size_t kMaxJson = 67108864;   // JSON texts read
constexpr int kMaxWarnings = 256;
constexpr size_t kWarningBuf = 512;  // a warning keeps 511 bytes
constexpr size_t kErrBuf = 1024;     // the last error keeps 1023 bytes

}  // namespace vtnh
