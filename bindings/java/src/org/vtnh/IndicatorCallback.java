// SPDX-License-Identifier: MIT
package org.vtnh;

/** Shows or hides the host's busy indicator. */
@FunctionalInterface
public interface IndicatorCallback {
    /**
     * @param on true to show, false to hide
     * @throws Exception kept on the result
     */
    void indicator(boolean on) throws Exception;
}
