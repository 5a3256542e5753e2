// SPDX-License-Identifier: MIT
package org.vtnh;

import java.util.Objects;
import javax.annotation.Nonnull;

/** A call the library refused or failed: its status and the library's message. */
public class VtnhException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    private final Status status;
    private final int code;

    /** A failure with its status and message. */
    public VtnhException(@Nonnull Status status, @Nonnull String message) {
        this(status, status.code(), message);
    }

    VtnhException(@Nonnull Status status, int code, @Nonnull String message) {
        super(Objects.requireNonNull(message, "message"));
        this.status = Objects.requireNonNull(status, "status");
        this.code = code;
    }

    /** The status; {@link Status#UNKNOWN} for a code this binding does not know. */
    @Nonnull
    public Status status() {
        return status;
    }

    /** The library's status code as it returned it. */
    public int code() {
        return code;
    }
}
