// SPDX-License-Identifier: MIT
package org.vtnh;

import java.util.Objects;
import javax.annotation.Nonnull;
import javax.annotation.Nullable;

/** One line of a run's log. */
public final class LogLine {
    private final String key;
    private final String text;

    /** A line of key (null for none) and translated text. */
    public LogLine(@Nullable String key, @Nonnull String text) {
        this.key = key;
        this.text = Objects.requireNonNull(text, "text");
    }

    /** The line's key, or null. */
    @Nullable
    public String key() {
        return key;
    }

    /** The line as translated. */
    @Nonnull
    public String text() {
        return text;
    }

    @Override
    public boolean equals(@Nullable Object o) {
        return o instanceof LogLine && Objects.equals(key, ((LogLine) o).key)
                && text.equals(((LogLine) o).text);
    }

    @Override
    public int hashCode() {
        return Objects.hashCode(key) * 31 + text.hashCode();
    }

    @Override
    @Nonnull
    public String toString() {
        return key + ": " + text;
    }
}
