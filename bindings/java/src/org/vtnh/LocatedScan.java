// SPDX-License-Identifier: MIT
package org.vtnh;

import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import javax.annotation.Nonnull;

/** A template scan with where each handler node and each warning is ({@link Vtnh#scanLocated}). */
public final class LocatedScan {
    private final int handlerNodes;
    private final List<ScanSite> sites;

    LocatedScan(int handlerNodes, int[] layout, String[] texts) {
        this.handlerNodes = handlerNodes;
        List<ScanSite> s = new ArrayList<>(texts.length);
        for (int i = 0; i < texts.length; i++)
            s.add(new ScanSite(layout[5 * i], layout[5 * i + 1], layout[5 * i + 2], layout[5 * i + 3],
                    layout[5 * i + 4], texts[i]));
        this.sites = Collections.unmodifiableList(s);
    }

    /** How many handler nodes the template holds. */
    public int handlerNodes() {
        return handlerNodes;
    }

    /** Every handler node and every warning of the scan, in the order the scan meets them (the
     *  nodes in text order, each node's warning right after it), also warnings the library's
     *  warning list had no room for. */
    @Nonnull
    public List<ScanSite> sites() {
        return sites;
    }
}
