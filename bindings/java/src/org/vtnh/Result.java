// SPDX-License-Identifier: MIT
package org.vtnh;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.CompletableFuture;
import javax.annotation.Nonnull;
import javax.annotation.Nullable;

/** Everything a run produced, copied out of the library when it ended. */
public final class Result {
    private final String handler;
    private final int code;
    private final int flags;
    private final String error, message, messageKey, newPage, item, selectedItem;
    private final List<String> settingsObjects, alerts, removed, warnings, changed;
    private final List<LogLine> log;
    private final Map<String, String> settings;
    private final Throwable handlerException;
    private final List<Throwable> callbackExceptions;
    // The summary, decoded when it is first asked for.
    private final byte[] bytes;
    private final int summaryOffset, summaryLength;
    private volatile String summaryJson;
    private final CompletableFuture<Result> finished;

    // The flags as the JNI library sets them.
    private static final int OK = 1, DISMISS = 2, GO_BACK = 4, RELOAD = 8, CLOSE = 16, HAS_RESULT = 32;

    /** A reader of the JNI library's layout: the UTF-8 bytes of every text one after the other,
     *  and ints that give the counts, the flags and each text's offset and length (-1: NULL). */
    private static final class Reader {
        final byte[] bytes;
        final int[] ints;
        int at;

        Reader(byte[] bytes, int[] ints) {
            this.bytes = bytes;
            this.ints = ints;
        }

        int next() {
            return ints[at++];
        }

        String text() {
            int offset = next(), length = next();
            return offset < 0 ? null : new String(bytes, offset, length, StandardCharsets.UTF_8);
        }

        List<String> texts(int n) {
            if (n == 0) return Collections.emptyList();
            String[] a = new String[n];
            for (int i = 0; i < n; i++) a[i] = text();
            return Vtnh.list(a);
        }
    }

    // Built by the JNI library, one call per run.
    Result(String handler, int code, byte[] bytes, int[] ints, RunState run) {
        this.handler = handler;
        this.code = code;
        Reader r = new Reader(bytes, ints);
        flags = r.next();
        int nSettingsObjects = r.next(), nLog = r.next(), nAlerts = r.next(), nSettings = r.next(),
            nRemoved = r.next(), nWarnings = r.next();
        error = r.text();
        message = r.text();
        messageKey = r.text();
        newPage = r.text();
        item = r.text();
        selectedItem = r.text();
        this.bytes = bytes;
        summaryOffset = r.next();
        summaryLength = r.next();
        settingsObjects = r.texts(nSettingsObjects);
        List<String> logKeys = r.texts(nLog), logTexts = r.texts(nLog);
        List<LogLine> lines = new ArrayList<>(nLog);
        for (int i = 0; i < nLog; i++) lines.add(new LogLine(logKeys.get(i), logTexts.get(i)));
        log = Collections.unmodifiableList(lines);
        alerts = r.texts(nAlerts);
        Map<String, String> s = new LinkedHashMap<>(nSettings * 2);
        List<String> c = new ArrayList<>(2);
        for (int i = 0; i < nSettings; i++) {
            String key = r.text();
            s.put(key, r.text());
            if (r.next() == 1) c.add(key);
        }
        settings = Collections.unmodifiableMap(s);
        changed = Collections.unmodifiableList(c);
        removed = r.texts(nRemoved);
        warnings = r.texts(nWarnings);
        handlerException = run.handlerException;
        callbackExceptions = Vtnh.copy(run.callbackExceptions);
        finished = CompletableFuture.completedFuture(this);
    }

    /** The result of a deferred run, whose own result finished gives. */
    Result(String handler, RunState run, CompletableFuture<Result> finished) {
        this.handler = handler;
        code = Status.PENDING.code();
        flags = 0;
        error = "";
        message = messageKey = newPage = item = selectedItem = null;
        settingsObjects = alerts = removed = warnings = changed = Collections.emptyList();
        log = Collections.emptyList();
        settings = Collections.emptyMap();
        bytes = null;
        summaryOffset = summaryLength = -1;
        handlerException = null;
        callbackExceptions = Vtnh.copy(run.callbackExceptions);
        this.finished = finished;
    }

    /**
     * The result of the run once it has ended: this result, complete, for a run that ended;
     * for a deferred run ({@link Status#PENDING}) the future that the thread ending it completes.
     * Cancelling that future cancels the run.
     */
    @Nonnull
    public CompletableFuture<Result> finished() {
        return finished;
    }

    /** The handler name the run was for. */
    @Nonnull
    public String handler() {
        return handler;
    }

    /** The run's status: the handler's, or the library's own failure. */
    @Nonnull
    public Status status() {
        return Status.of(code);
    }

    /** The run's status code as the library returned it. */
    public int code() {
        return code;
    }

    /** Why the run failed ("" when it succeeded); for a handler that threw, its message. */
    @Nonnull
    public String error() {
        return error;
    }

    /** The exception the handler threw, or null. */
    @Nullable
    public Throwable handlerException() {
        return handlerException;
    }

    /** The exceptions the callbacks threw during this run, in order, texts the binding refused
     *  included (each message says what was refused and why). */
    @Nonnull
    public List<Throwable> callbackExceptions() {
        return callbackExceptions;
    }

    /** True when the handler set anything in the result record. */
    public boolean hasResult() {
        return (flags & HAS_RESULT) != 0;
    }

    /** The "ok" outcome. */
    public boolean ok() {
        return (flags & OK) != 0;
    }

    /** The "dismiss" intent. */
    public boolean dismiss() {
        return (flags & DISMISS) != 0;
    }

    /** The "go_back" intent. */
    public boolean goBack() {
        return (flags & GO_BACK) != 0;
    }

    /** The "reload" intent. */
    public boolean reload() {
        return (flags & RELOAD) != 0;
    }

    /** The "close" intent. */
    public boolean close() {
        return (flags & CLOSE) != 0;
    }

    /**
     * The named intent: "ok", "dismiss", "go_back", "reload" or "close".
     *
     * @throws IllegalArgumentException for any other name
     */
    public boolean intent(@Nonnull String name) {
        switch (name) {
            case "ok": return ok();
            case "dismiss": return dismiss();
            case "go_back": return goBack();
            case "reload": return reload();
            case "close": return close();
            default:
                throw new IllegalArgumentException(
                        "unknown intent \"" + name + "\" (ok dismiss go_back reload close)");
        }
    }

    /** The result message as translated, or null. */
    @Nullable
    public String message() {
        return message;
    }

    /** The result message's key, or null. */
    @Nullable
    public String messageKey() {
        return messageKey;
    }

    /** The new page as the compact JSON text stored, or null. */
    @Nullable
    public String newPage() {
        return newPage;
    }

    /** The result item as the compact JSON text stored, or null. */
    @Nullable
    public String item() {
        return item;
    }

    /** The settings objects added, as compact JSON texts. */
    @Nonnull
    public List<String> settingsObjects() {
        return settingsObjects;
    }

    /** The run's log lines, in order. */
    @Nonnull
    public List<LogLine> log() {
        return log;
    }

    /** The alert texts the run recorded, as shown. */
    @Nonnull
    public List<String> alerts() {
        return alerts;
    }

    /** The settings as the handler left them, in order; a value may be null (a key without one). */
    @Nonnull
    public Map<String, String> settings() {
        return settings;
    }

    /** The value of a setting; null when absent or without a value. */
    @Nullable
    public String setting(@Nonnull String key) {
        return settings.get(key);
    }

    /** The settings the run added or changed, in order. */
    @Nonnull
    public List<String> changed() {
        return changed;
    }

    /** The settings the run removed, in the order they were passed. */
    @Nonnull
    public List<String> removed() {
        return removed;
    }

    /** The selected item as the handler left it (compact JSON), or null. */
    @Nullable
    public String selectedItem() {
        return selectedItem;
    }

    /** The library's summary of the run as one JSON text, or null when it could not be built. */
    @Nullable
    public String summaryJson() {
        String j = summaryJson;
        if (j == null && summaryOffset >= 0)
            summaryJson = j = new String(bytes, summaryOffset, summaryLength, StandardCharsets.UTF_8);
        return j;
    }

    /** The warnings of the run, its arguments' included, in order. */
    @Nonnull
    public List<String> warnings() {
        return warnings;
    }

    @Override
    @Nonnull
    public String toString() {
        return handler + ": " + Vtnh.statusName(code) + (error.isEmpty() ? "" : " (" + error + ")");
    }
}
