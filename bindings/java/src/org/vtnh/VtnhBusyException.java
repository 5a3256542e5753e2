// SPDX-License-Identifier: MIT
package org.vtnh;

import javax.annotation.Nonnull;

/**
 * A call refused because another thread is inside the library (a run, its handler or a callback
 * included). Nothing was changed; the call may be made again once that thread is out. {@link
 * Vtnh#setBusyTimeout} makes calls wait a bounded time first.
 */
public final class VtnhBusyException extends VtnhException {
    private static final long serialVersionUID = 1L;

    /** A refusal with the library's message. */
    public VtnhBusyException(@Nonnull String message) {
        super(Status.BUSY, message);
    }
}
