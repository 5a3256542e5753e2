// SPDX-License-Identifier: MIT
package org.vtnh;

import java.util.concurrent.CompletionStage;
import javax.annotation.Nonnull;

/**
 * A handler that finishes later ({@link Vtnh#registerAsync}): it starts the work and returns a
 * stage that completes, on any thread, with the handler that ends the run. A stage already
 * complete ends the run at once; otherwise the run is deferred ({@link Status#PENDING}): the
 * thread leaves the library, other runs are refused until this one ends, and the completing
 * thread runs the returned handler with a fresh context (every service works) and ends the run
 * ({@link Result#finished}). A stage that completes exceptionally fails the run with its cause's
 * message. Cancelling the future of {@link Result#finished} cancels the run ({@link
 * Status#CANCELLED}).
 */
@FunctionalInterface
public interface AsyncHandler {
    /**
     * @param context the handler services, valid until this returns
     * @return the stage that completes with the handler that ends the run
     * @throws Exception fails the run at once, as a {@link Handler}'s does
     */
    @Nonnull
    CompletionStage<? extends Handler> start(@Nonnull HandlerContext context) throws Exception;
}
