// SPDX-License-Identifier: MIT
package org.vtnh;

import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import javax.annotation.Nonnull;

/** What one template scan found: its handler nodes and its own warnings. */
public final class TemplateScan {
    private final int handlerNodes;
    private final List<String> warnings;

    TemplateScan(int handlerNodes, String[] warnings) {
        this.handlerNodes = handlerNodes;
        this.warnings = Collections.unmodifiableList(Arrays.asList(warnings));
    }

    /** How many handler nodes the template holds. */
    public int handlerNodes() {
        return handlerNodes;
    }

    /** The warnings this scan gave, in order. */
    @Nonnull
    public List<String> warnings() {
        return warnings;
    }
}
