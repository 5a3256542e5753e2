// SPDX-License-Identifier: MIT
// The JSON documents the program prints: their owner, and the one way they
// reach standard output.
#pragma once

#include <yyjson.h>

namespace tool {

struct MutDocFree {
    void operator()(yyjson_mut_doc *doc) const { yyjson_mut_doc_free(doc); }
};

// Writes doc to standard output indented by two spaces, with a final
// newline. False, with nothing written, when it cannot be written or the
// written text is not valid UTF-8.
bool print_pretty(yyjson_mut_doc *doc);

}  // namespace tool
