// SPDX-License-Identifier: MIT
package org.vtnh;

import javax.annotation.Nonnull;

/** Shows an alert; called on the thread of the run while a handler runs. */
@FunctionalInterface
public interface AlertCallback {
    /**
     * @param text the final, translated text (already recorded in the result)
     * @throws Exception kept on the result; the alert stays recorded
     */
    void alert(@Nonnull String text) throws Exception;
}
