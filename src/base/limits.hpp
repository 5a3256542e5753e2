// SPDX-License-Identifier: MIT
// The limits every layer shares, taken from the public header's macros.
#pragma once

#include <cstddef>

#include "vtnh.h"

namespace vtnh_impl {

// The public limits, as the header states them to hosts.
constexpr size_t kMaxName = VTNH_MAX_NAME_BYTES;    // handler names
constexpr size_t kMaxKey = VTNH_MAX_KEY_BYTES;      // map and context keys
constexpr size_t kMaxValue = VTNH_MAX_VALUE_BYTES;  // values set one at a time
constexpr int kMaxEntries = VTNH_MAX_MAP_ENTRIES;   // entries of a map
constexpr int kMaxLogLines = VTNH_MAX_LOG_LINES;    // log lines of a run
constexpr int kMaxAlerts = VTNH_MAX_ALERTS;         // alerts recorded in a run
constexpr int kMaxSettings = VTNH_MAX_SETTINGS;     // settings objects of a run
constexpr size_t kMaxJson = VTNH_MAX_JSON_BYTES;    // JSON texts read
constexpr int kMaxScanDepth = VTNH_MAX_SCAN_DEPTH;  // nesting the template scan walks
constexpr int kMaxWarnings = VTNH_MAX_WARNINGS;
constexpr size_t kWarningBuf = VTNH_MAX_WARNING_BYTES + 1;  // a warning keeps 511 bytes
constexpr size_t kErrBuf = VTNH_MAX_ERROR_BYTES + 1;        // the last error keeps 1023 bytes
constexpr size_t kUuidBuf = VTNH_UUID_BUFFER_BYTES;         // the uuid callback's buffer
constexpr int kValidationFirstCap = VTNH_VALIDATION_FIRST_CAP;
constexpr int kValidationMaxCap = VTNH_VALIDATION_MAX_CAP;

static_assert(kMaxName == 1024 && kMaxKey == 65536 && kMaxValue == 16777216 &&
              kMaxEntries == 4096 && kMaxLogLines == 4096 && kMaxAlerts == 4096 &&
              kMaxSettings == 4096 && kMaxJson == 67108864 && kMaxScanDepth == 512 &&
              kMaxWarnings == 256 && kWarningBuf == 512 && kErrBuf == 1024 && kUuidBuf == 256 &&
              kValidationFirstCap == 65536 && kValidationMaxCap == 16777216);

}  // namespace vtnh_impl
