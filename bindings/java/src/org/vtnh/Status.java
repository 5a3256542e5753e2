// SPDX-License-Identifier: MIT
package org.vtnh;

import javax.annotation.Nonnull;

/** The library's status codes. */
public enum Status {
    /** Success. */
    OK(0),
    /** No handler of that name is registered. */
    NOT_REGISTERED(-1),
    /** The invocation's arguments or selected item do not allow the work. */
    BAD_ARGS(-2),
    /** A handler, or a host service it relies on, failed. */
    HANDLER_FAILED(-3),
    /** A callback or context value that the operation needs is not installed or gave no answer. */
    NO_CALLBACK(-4),
    /** An argument is invalid or over a limit, or the call is not allowed now. */
    INVALID_ARG(-5),
    /** Memory ran out. */
    OOM(-6),
    /** Refused because another thread is inside the library ({@link VtnhBusyException}). */
    BUSY(-7),
    /** The run was deferred and is not finished ({@link AsyncHandler}, {@link Result#finished}). */
    PENDING(-8),
    /** A pending run that was cancelled. */
    CANCELLED(-9),
    /** A code this binding does not know (from a newer library); {@code code()} of the exception
     *  or result that carries it gives the value. */
    UNKNOWN(Integer.MIN_VALUE);

    private final int code;

    Status(int code) {
        this.code = code;
    }

    /** The library's value of this status; {@link Integer#MIN_VALUE} for {@link #UNKNOWN}. */
    public int code() {
        return code;
    }

    /** The status of a library code; {@link #UNKNOWN} for any other value. */
    @Nonnull
    public static Status of(int code) {
        if (code <= 0 && code >= -9) return values()[-code];
        return UNKNOWN;
    }
}
