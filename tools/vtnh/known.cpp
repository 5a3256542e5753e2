// SPDX-License-Identifier: MIT
// vtnh known: the library's catalogue of known handler names and kinds.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "tool.hpp"
#include "vtnh.h"

namespace tool {

// Prints the catalogue, one "NAME  KIND" line per name in catalogue order,
// only the rows of one kind when kind is not empty.
int known(const std::string &kind) {
    size_t width = 0;
    for (int i = 0; i < vtnh_known_count(); i++)
        if (kind.empty() || kind == vtnh_known_kind(vtnh_known_name(i)))
            width = std::max(width, std::strlen(vtnh_known_name(i)));
    for (int i = 0; i < vtnh_known_count(); i++) {
        const char *name = vtnh_known_name(i);
        const char *k = vtnh_known_kind(name);
        if (!kind.empty() && kind != k) continue;
        std::printf("%-*s  %s\n", static_cast<int>(width), name, k);
    }
    return kExitOk;
}

}  // namespace tool
