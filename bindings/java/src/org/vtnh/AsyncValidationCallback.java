// SPDX-License-Identifier: MIT
package org.vtnh;

import java.util.concurrent.CompletionStage;
import javax.annotation.Nonnull;

/**
 * A validation callback that answers later ({@link Vtnh#setAsyncValidationCallback}): a stage
 * already complete answers at once; otherwise the run is deferred ({@link Status#PENDING}) until
 * the stage completes, on any thread, which then delivers the answer and ends the run ({@link
 * Result#finished}). A null answer, a failed stage (kept on the result) and a text with a NUL or
 * an unpaired surrogate (refused) are no answer.
 */
@FunctionalInterface
public interface AsyncValidationCallback {
    /**
     * @param service "debrid" or "mediaserver"
     * @param request the request document (compact JSON)
     * @return the stage of the service's answer
     */
    @Nonnull
    CompletionStage<String> validate(@Nonnull String service, @Nonnull String request) throws Exception;
}
