// SPDX-License-Identifier: MIT
// The process-wide variables of the library, defined here together (those
// of the base layer excepted, which no higher unit may define for it: the
// last error text g_err in src/base/status.cpp, the thread claim g_inside in
// src/base/thread_guard.cpp, the string maps' key_changes counter in
// src/base/strmap.cpp; and the scan's slot_hint table, private to
// src/inventory/scan.cpp, a hint cache that holds no state of its own).
#include "state.hpp"

namespace vtnh {

// The one state record, composed of the layers' records: zeroed at load,
// replaced by initialisation, freed and zeroed by vtnh_shutdown.
State G;

// Which host callbacks run at this moment, so that none is re-entered. It
// lies outside G, so that an initialisation from inside a callback does not
// forget it.
CallbacksRunning running_callbacks;

// The failure message of the latest run: the last error text as vtnh_invoke
// left it when the run failed, else empty. vtnh_handler_fail writes the
// handler's message into it while the handler runs. It lies outside G, as
// the last error text does, and is emptied with the result record.
char g_run_err[kErrBuf];

}  // namespace vtnh
