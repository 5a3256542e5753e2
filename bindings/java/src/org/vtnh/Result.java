// SPDX-License-Identifier: MIT
package org.vtnh;

import java.util.ArrayList;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import javax.annotation.Nonnull;
import javax.annotation.Nullable;

/** Everything a run produced, copied out of the library when it ended. */
public final class Result {
    private final String handler;
    private final int code;
    private final String error;
    private final int flags;
    private final String message, messageKey, newPage, item, selectedItem, summaryJson;
    private final List<String> settingsObjects, alerts, removed, warnings, changed;
    private final List<LogLine> log;
    private final Map<String, String> settings;
    private final Throwable handlerException;
    private final List<Throwable> callbackExceptions;

    // Built by the JNI library (one call per run); flags as it sets them.
    private static final int OK = 1, DISMISS = 2, GO_BACK = 4, RELOAD = 8, CLOSE = 16, HAS_RESULT = 32;

    Result(String handler, int code, String error, int flags, String message, String messageKey,
            String newPage, String item, String[] settingsObjects, String[] logKeys,
            String[] logTexts, String[] alerts, String[] settingKeys, String[] settingValues,
            boolean[] changed, String[] removed, String selectedItem, String summaryJson,
            String[] warnings, RunState run) {
        this.handler = handler;
        this.code = code;
        this.error = error;
        this.flags = flags;
        this.message = message;
        this.messageKey = messageKey;
        this.newPage = newPage;
        this.item = item;
        this.settingsObjects = Vtnh.list(settingsObjects);
        List<LogLine> lines = new ArrayList<>(logKeys.length);
        for (int i = 0; i < logKeys.length; i++) lines.add(new LogLine(logKeys[i], logTexts[i]));
        this.log = Collections.unmodifiableList(lines);
        this.alerts = Vtnh.list(alerts);
        Map<String, String> s = new LinkedHashMap<>(settingKeys.length * 2);
        List<String> c = new ArrayList<>(2);
        for (int i = 0; i < settingKeys.length; i++) {
            s.put(settingKeys[i], settingValues[i]);
            if (changed[i]) c.add(settingKeys[i]);
        }
        this.settings = Collections.unmodifiableMap(s);
        this.changed = Collections.unmodifiableList(c);
        this.removed = Vtnh.list(removed);
        this.selectedItem = selectedItem;
        this.summaryJson = summaryJson;
        this.warnings = Vtnh.list(warnings);
        this.handlerException = run.handlerException;
        this.callbackExceptions = Vtnh.copy(run.callbackExceptions);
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
        return summaryJson;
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
