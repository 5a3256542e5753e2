// SPDX-License-Identifier: MIT
// The yyjson the library is built against: the 0.12 series, whose reader,
// copies and writers the library's units rely on as they are.
#pragma once

#include <yyjson.h>

#if YYJSON_VERSION_MAJOR != 0 || YYJSON_VERSION_MINOR != 12
#error "vtnh is built against yyjson 0.12.x"
#endif
