// SPDX-License-Identifier: MIT
package org.vtnh;

import javax.annotation.Nonnull;

/** A handler registered by name ({@link Vtnh#register}). */
@FunctionalInterface
public interface Handler {
    /**
     * Runs the handler on the thread of the run.
     *
     * @param context the handler services, valid until this returns
     * @return a status code ({@code 0}, or a {@link Status#code()}); any other value fails the run
     *     with {@link Status#HANDLER_FAILED}
     * @throws Exception anything: the run fails with {@link Status#HANDLER_FAILED} and the
     *     exception's message, and the result keeps the exception
     */
    int handle(@Nonnull HandlerContext context) throws Exception;
}
