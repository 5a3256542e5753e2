// SPDX-License-Identifier: MIT
package org.vtnh;

import java.util.ArrayList;
import java.util.List;

/** What the binding keeps of one run while it is in progress. */
final class RunState {
    final Thread thread = Thread.currentThread();
    Throwable handlerException;
    final List<Throwable> callbackExceptions = new ArrayList<>(0);
}
