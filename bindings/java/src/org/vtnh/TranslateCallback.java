// SPDX-License-Identifier: MIT
package org.vtnh;

import javax.annotation.Nonnull;
import javax.annotation.Nullable;

/** Translates a message key for log lines, alerts and the result message. */
@FunctionalInterface
public interface TranslateCallback {
    /**
     * @param key the message key, or "" when there is none
     * @param display the display text, else the key, else ""
     * @return the text to use, or null to keep display (as does an exception, which the result
     *     keeps, and a text with a NUL or an unpaired surrogate, refused)
     */
    @Nullable
    String translate(@Nonnull String key, @Nonnull String display) throws Exception;
}
