// SPDX-License-Identifier: MIT
package org.vtnh;

import javax.annotation.Nonnull;
import javax.annotation.Nullable;

/**
 * A handler node or a warning of a located scan. Its offsets are indices of chars in the scanned
 * Java string (of a string, its opening quote); -1 where the site has none.
 */
public final class ScanSite {
    /** A handler node. */
    public static final int NODE = 0;
    /** "scan: template root is not an object (legacy cannot load it)" */
    public static final int ROOT_NOT_OBJECT = 1;
    /** "scan: nesting deeper than 512 skipped" */
    public static final int TOO_DEEP = 2;
    /** "scan: DefaultValue is an object/array (legacy throws)" */
    public static final int CONTAINER_NAME = 3;
    /** "scan: handler name with embedded NUL ignored" */
    public static final int NUL_NAME = 4;
    /** "scan: handler name over 1024 bytes cannot be registered" */
    public static final int LONG_NAME = 5;

    private final int kind, offset, typeOffset, memberOffset, valueOffset;
    private final String text;

    ScanSite(int kind, int offset, int typeOffset, int memberOffset, int valueOffset, String text) {
        this.kind = kind;
        this.offset = offset;
        this.typeOffset = typeOffset;
        this.memberOffset = memberOffset;
        this.valueOffset = valueOffset;
        this.text = text;
    }

    /** {@link #NODE} or the warning's kind. */
    public int kind() {
        return kind;
    }

    /** A node: its first member's key. A warning: the value it is about. */
    public int offset() {
        return offset;
    }

    /** A node: its "Type" value; else -1. */
    public int typeOffset() {
        return typeOffset;
    }

    /** A node: its "DefaultValue" member's key; -1 without one and for a warning. */
    public int memberOffset() {
        return memberOffset;
    }

    /** A node: that member's value; -1 without one and for a warning. */
    public int valueOffset() {
        return valueOffset;
    }

    /** A node: the handler name it counts, null when it counts none. A warning: its text. */
    @Nullable
    public String text() {
        return text;
    }

    @Override
    @Nonnull
    public String toString() {
        return kind + "@" + offset + ": " + text;
    }
}
