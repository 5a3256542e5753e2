// SPDX-License-Identifier: MIT
package org.vtnh;

import java.util.Objects;
import javax.annotation.Nonnull;
import javax.annotation.Nullable;

/**
 * What a running handler can do: the handler services, the selected item, the context store and
 * the result setters. Valid only while the handler runs, and only on its thread: afterwards, or
 * from another thread, every call throws {@link IllegalStateException} at once. A failing
 * service throws {@link VtnhException}; a handler that lets it escape fails the run with
 * HANDLER_FAILED and that message.
 */
public final class HandlerContext {
    private final String name;
    private final Thread thread = Thread.currentThread();
    private volatile boolean closed;

    HandlerContext(String name) {
        this.name = name;
    }

    void close() {
        closed = true;
    }

    private void open() {
        if (closed) throw new IllegalStateException("the handler \"" + name + "\" has returned");
        // The run's thread is inside the library until the handler returns.
        if (Thread.currentThread() != thread)
            throw new IllegalStateException(
                    "the context of the handler \"" + name + "\" serves the handler's own thread only");
    }

    /** The handler name the invocation was opened for. */
    @Nonnull
    public String name() {
        return name;
    }

    // ---- Settings and services

    /** The current value of an argument or setting; null when absent or without a value. */
    @Nullable
    public String get(@Nullable String key) {
        open();
        return Native.in(key);
    }

    /** Writes a setting; a null value keeps the key without a value. */
    public void set(@Nonnull String key, @Nullable String value) {
        Objects.requireNonNull(key, "key");
        open();
        Native.set(key, value);
    }

    /** Adds a translated log line; either text may be null, not both. */
    public void log(@Nullable String key, @Nullable String display) {
        if (key == null && display == null) throw new NullPointerException("key and display are both null");
        open();
        Native.log(key, display);
    }

    /** Shows or hides the host's busy indicator. */
    public void indicator(boolean on) {
        open();
        Native.indicator(on);
    }

    /** The connection ID: the "ID" setting, or a new one from the uuid callback, stored as "ID";
     *  null when none could be had ({@link Vtnh#lastError} says why). */
    @Nullable
    public String mintId() {
        open();
        return Native.mintId();
    }

    /** Stores "RuntimeType", "URL" (when not null) and an "ID". */
    public void commitConnection(@Nonnull String runtimeType, @Nullable String url) {
        Objects.requireNonNull(runtimeType, "runtimeType");
        open();
        Native.commitConnection(runtimeType, url);
    }

    /** A context value of the host, or null. */
    @Nullable
    public String context(@Nullable String key) {
        open();
        return Native.context(key);
    }

    /**
     * Fails the run with this message: when the handler returns, whatever it returns, the run's
     * status is HANDLER_FAILED and its error this message.
     *
     * @return {@link Status#HANDLER_FAILED}'s code, for {@code return context.fail("...")}
     */
    public int fail(@Nullable String message) {
        open();
        return Native.fail(message);
    }

    // ---- Selected item

    /** The value at a dotted path of the selected item as text (objects and arrays as compact
     *  JSON), or null. */
    @Nullable
    public String itemGet(@Nullable String path) {
        open();
        return Native.itemGet(path);
    }

    /** Replaces a top-level member of the selected item with a string (null: JSON null). */
    public void itemSet(@Nonnull String name, @Nullable String value) {
        Objects.requireNonNull(name, "name");
        open();
        Native.itemSet(name, value);
    }

    /** The whole selected item as compact JSON, or null when there is none. */
    @Nullable
    public String itemJson() {
        open();
        return Native.itemJson();
    }

    // ---- Result record

    /** Sets the result's "ok" outcome. */
    public void setOk(boolean ok) {
        open();
        Native.setOk(ok);
    }

    /** Sets the translated result message; both null clears it. */
    public void setMessage(@Nullable String key, @Nullable String display) {
        open();
        Native.setMessage(key, display);
    }

    /** Sets an intent: "ok", "dismiss", "go_back", "reload" or "close". */
    public void setIntent(@Nonnull String name, boolean on) {
        Objects.requireNonNull(name, "name");
        open();
        Native.setIntent(name, on);
    }

    /** The new page, the JSON text of an object. */
    public void setNewPage(@Nonnull String json) {
        Objects.requireNonNull(json, "json");
        open();
        Native.setNewPage(json);
    }

    /** The result item, the JSON text of an object. */
    public void setItem(@Nonnull String json) {
        Objects.requireNonNull(json, "json");
        open();
        Native.setItem(json);
    }

    /** Adds a settings object, the JSON text of an object. */
    public void addSetting(@Nonnull String json) {
        Objects.requireNonNull(json, "json");
        open();
        Native.addSetting(json);
    }
}
