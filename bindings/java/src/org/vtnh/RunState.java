// SPDX-License-Identifier: MIT
package org.vtnh;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CompletableFuture;

/** What the binding keeps of one run while it is in progress. */
final class RunState {
    /** The thread the run is on: the one that started it, then the one that ends it. */
    Thread thread = Thread.currentThread();
    Throwable handlerException;
    final List<Throwable> callbackExceptions = new ArrayList<>(0);
    /** A deferred run: its token and the stage that ends it. */
    long token;
    CompletableFuture<? extends Handler> deferred;
    /** A run deferred by a validation callback: the stage of its answer. */
    CompletableFuture<String> deferredAnswer;
}
