// SPDX-License-Identifier: MIT
// The state layer's process-wide variables. Each layer defines its own, so
// that no unit refers to a layer above or beside it; docs/internals.md lists
// every process-wide variable of the library, its owner and what it holds.
#include "state.hpp"

namespace vtnh_impl {

Registry g_registry;
Hooks g_hooks;
Warnings g_warnings;
CallbacksRunning g_running_callbacks;

}  // namespace vtnh_impl
