// SPDX-License-Identifier: MIT
package org.vtnh;

import javax.annotation.Nonnull;
import javax.annotation.Nullable;

/**
 * Calls the settings-validation service on the library's behalf. The binding serves the
 * library's buffer protocol: an answer of any size up to the library's limit (16777216 UTF-8
 * bytes) reaches it whole, and the callback is called once per request.
 */
@FunctionalInterface
public interface ValidationCallback {
    /**
     * @param service "debrid" or "mediaserver"
     * @param request the request document (compact JSON)
     * @return the service's answer, or null for no answer (as does an exception, which the result
     *     keeps); an answer with a NUL or an unpaired surrogate fails the run saying so
     */
    @Nullable
    String validate(@Nonnull String service, @Nonnull String request) throws Exception;
}
