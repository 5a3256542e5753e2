// SPDX-License-Identifier: MIT
// The process-wide variables of the library. Each layer defines its own, so
// that no unit refers to a layer above or beside it; this list says which
// exist and what each holds.
//
// The state layer, defined below:
//   g_registry         the handler registry.
//   g_hooks            the host callbacks with their user pointers, and the
//                      context store.
//   g_warnings         the warning list.
//   running_callbacks  which host callbacks run at this moment, so that none
//                      is re-entered.
// The inventory, in src/inventory/scan.cpp:
//   g_inventory        the reference table and the required and missing
//                      lists built from it.
// The invocation, in src/invocation/frame.cpp:
//   g_invocation       the invocation frame, its maps, the selected item and
//                      the texts its getters handed out.
//   g_result           the result record of the latest run.
//   g_run_err          the failure message of the latest run: the last error
//                      text as vtnh_invoke left it when the run failed, else
//                      empty. vtnh_handler_fail writes the handler's message
//                      into it while the handler runs. It is emptied with the
//                      result record.
// The lifecycle, in src/lifecycle/lifecycle.cpp:
//   g_initialized      vtnh_init or an implicit initialisation has run.
// Together g_initialized and the records g_registry, g_hooks, g_warnings,
// g_inventory, g_invocation and g_result are the one process-wide state,
// which the lifecycle layer composes (State, src/lifecycle/lifecycle.hpp):
// zeroed at load, replaced by initialisation, freed and zeroed by
// vtnh_shutdown. running_callbacks and g_run_err lie outside it, as the last
// error text does, so that an initialisation from inside a callback does not
// forget which callbacks run.
// The base layer's, which no higher unit may define for it:
//   the last error     one text for each thread (src/base/last_error.cpp).
//   g_inside           the thread claim (src/base/thread_guard.cpp).
//   key_changes        the string maps' key set counter
//                      (src/base/strmap.cpp).
// And the scan's slot_hint table, private to src/inventory/scan.cpp, a hint
// cache that holds no state of its own.
#include "state.hpp"

namespace vtnh {

Registry g_registry;
Hooks g_hooks;
Warnings g_warnings;
CallbacksRunning running_callbacks;

}  // namespace vtnh
