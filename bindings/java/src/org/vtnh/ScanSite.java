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
    /** {@link Vtnh#scanStructure} only: an object with a "Type" text that is no handler node. */
    public static final int TYPED = 6;
    /** {@link Vtnh#scanStructure} only: a member that a later member of that name replaces. */
    public static final int REPLACED = 7;
    /** {@link Vtnh#scanStructure} only: a handler node inside a replaced member. */
    public static final int DEAD = 8;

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

    /** {@link #NODE}, the warning's kind, or {@link #TYPED}, {@link #REPLACED}, {@link #DEAD}. */
    public int kind() {
        return kind;
    }

    /** A node: its first member's key. A warning: the value it is about. Typed: the object's first
     *  key. Replaced: the replaced member's key. Dead: the node's first key. */
    public int offset() {
        return offset;
    }

    /** A node or typed: its "Type" value. Replaced: the last member's value. Else -1. */
    public int typeOffset() {
        return typeOffset;
    }

    /** A node: its "DefaultValue" member's key; -1 without one. Replaced: the last member's key.
     *  Dead: the key of the outermost replaced member that holds it. Else -1. */
    public int memberOffset() {
        return memberOffset;
    }

    /** A node: that member's value; -1 without one. Replaced: its own value. Else -1. */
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
