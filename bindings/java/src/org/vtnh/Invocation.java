// SPDX-License-Identifier: MIT
package org.vtnh;

import java.util.ArrayList;
import java.util.List;
import java.util.Objects;
import java.util.concurrent.CompletableFuture;
import javax.annotation.Nonnull;
import javax.annotation.Nullable;

/**
 * One run of a named handler: its arguments and selected item, gathered here and handed to the
 * library by {@link #run}, which opens the invocation, passes them in the order given, runs the
 * handler and copies the whole outcome, all under one hold of the binding's lock. An Invocation
 * can be run again; each run starts a fresh invocation. Not for use by several threads at once.
 */
public final class Invocation {
    private static final String[] NONE = new String[0];

    private final String handler;
    private final List<String> keys = new ArrayList<>(4);
    private final List<String> values = new ArrayList<>(4);
    private String item;

    /** A run of the handler of that name. */
    public Invocation(@Nonnull String handler) {
        this.handler = Objects.requireNonNull(handler, "handler");
    }

    /** The handler name the run is for. */
    @Nonnull
    public String handler() {
        return handler;
    }

    /** One argument; a null value stores the key without a value. */
    @Nonnull
    public Invocation arg(@Nonnull String key, @Nullable String value) {
        keys.add(Objects.requireNonNull(key, "key"));
        values.add(value);
        return this;
    }

    /** The members of a JSON settings object, merged into the arguments in order. */
    @Nonnull
    public Invocation args(@Nonnull String settingsJson) {
        keys.add(null);
        values.add(Objects.requireNonNull(settingsJson, "settingsJson"));
        return this;
    }

    /** The selected item, the JSON text of an object; null for none. */
    @Nonnull
    public Invocation item(@Nullable String itemJson) {
        item = itemJson;
        return this;
    }

    /**
     * Runs the handler on the calling thread. What the handler decided, its failure included, is
     * in the result; for an {@link AsyncHandler} that deferred the run, a result of status {@link
     * Status#PENDING} whose {@link Result#finished} completes with the run's own.
     *
     * @throws VtnhException when the invocation cannot be opened or an argument is refused (a bad
     *     name, JSON that is not an object, a limit; INVALID_ARG inside a running handler)
     * @throws VtnhBusyException while another thread is inside the library
     * @throws IllegalArgumentException for a text with a NUL or an unpaired surrogate
     */
    @Nonnull
    public Result run() {
        return start();
    }

    /**
     * Runs the handler as {@link #run} does, and completes with the run's result when the run has
     * ended: at once for a {@link Handler}, later for an {@link AsyncHandler} that deferred it
     * (cancelling the future cancels the run).
     */
    @Nonnull
    public CompletableFuture<Result> runAsync() {
        return start().finished();
    }

    private Result start() {
        String[] k = keys.isEmpty() ? NONE : keys.toArray(NONE);
        String[] v = values.isEmpty() ? NONE : values.toArray(NONE);
        Vtnh.enterInitialised();
        try {
            RunState run = new RunState();
            boolean mine = Vtnh.runStarting(run);
            Result r;
            try {
                r = Native.run(handler, k, v, item, run);
            } finally {
                if (mine) Vtnh.runFinished();
            }
            // Deferred: ended by the thread that completes its stage.
            return r != null ? r : Vtnh.watch(handler, run);
        } finally {
            Vtnh.leave();
        }
    }
}
