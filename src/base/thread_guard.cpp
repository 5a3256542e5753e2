// SPDX-License-Identifier: MIT
// The claim of the thread inside the library.
#include "thread_guard.hpp"

namespace vtnh {

Inside g_inside;

}  // namespace vtnh
