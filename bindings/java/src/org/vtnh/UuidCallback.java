// SPDX-License-Identifier: MIT
package org.vtnh;

import javax.annotation.Nullable;

/** Makes a new connection identifier. */
@FunctionalInterface
public interface UuidCallback {
    /**
     * @return the identifier, at most 255 UTF-8 bytes; null, "", a longer text, one with a NUL or
     *     an unpaired surrogate, or an exception (kept on the result) give none
     */
    @Nullable
    String newId() throws Exception;
}
