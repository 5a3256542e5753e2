// SPDX-License-Identifier: MIT
package org.vtnh;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Objects;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.CompletionException;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.locks.ReentrantLock;
import javax.annotation.Nonnull;
import javax.annotation.Nullable;

/**
 * The library: lifecycle, errors and warnings, the handler registry, the host callbacks, the
 * context store, the template inventory and the catalogue of known names.
 *
 * <p><b>Threads.</b> The library keeps one process-wide state and serves one thread at a time.
 * The binding holds one lock for every call into it, and for a whole run ({@link Invocation#run})
 * from opening the invocation until its outcome is copied, its handler and callbacks included.
 * A thread that calls while another holds it is refused with {@link VtnhBusyException} and
 * changes nothing, at once by default, or after waiting at most {@link #setBusyTimeout} in
 * arrival order. Handlers and callbacks run on the thread of the run and may call the binding
 * again on that thread; a {@link HandlerContext} serves that thread only. The constants ({@link
 * #version}, {@link #statusName}, {@link #knownNames}, {@link #knownKind}) answer any thread at
 * any time.
 *
 * <p><b>Failures.</b> A refused or failed call throws {@link VtnhException} with the status and
 * the library's message. A text with a NUL or an unpaired surrogate, which has no UTF-8 form the
 * library reads whole, is refused with {@link IllegalArgumentException} before the library sees
 * it; a null where a text is required throws {@link NullPointerException}. A handler or callback
 * that throws is caught at the boundary (see {@link Handler}, {@link Result#handlerException},
 * {@link Result#callbackExceptions}).
 *
 * <p><b>First use.</b> The binding initialises the library on first use, and again after {@link
 * #shutdown}.
 */
public final class Vtnh {
    /** Handler names are 1 to this many UTF-8 bytes. */
    public static final int MAX_NAME_BYTES = 1024;
    /** Map and context keys are at most this many bytes. */
    public static final int MAX_KEY_BYTES = 65536;
    /** Values set one at a time are at most this many bytes. */
    public static final int MAX_VALUE_BYTES = 16777216;
    /** A map (the arguments and settings, the context) holds at most this many keys. */
    public static final int MAX_MAP_ENTRIES = 4096;
    /** JSON texts read are at most this many bytes. */
    public static final int MAX_JSON_BYTES = 67108864;
    /** The template scan walks values nested this deep. */
    public static final int MAX_SCAN_DEPTH = 512;
    /** At most this many warnings are held. */
    public static final int MAX_WARNINGS = 256;
    /** A warning keeps at most this many bytes. */
    public static final int MAX_WARNING_BYTES = 511;
    /** The last error keeps at most this many bytes. */
    public static final int MAX_ERROR_BYTES = 1023;
    /** A run keeps at most this many log lines. */
    public static final int MAX_LOG_LINES = 4096;
    /** A run records at most this many alerts. */
    public static final int MAX_ALERTS = 4096;
    /** A run keeps at most this many settings objects. */
    public static final int MAX_SETTINGS = 4096;
    /** A validation answer is at most this many UTF-8 bytes. */
    public static final int MAX_VALIDATION_BYTES = 16777216;

    static final String BUSY_MESSAGE = "library in use by another thread";

    private static final ReentrantLock LOCK = new ReentrantLock(true);
    private static volatile int busyTimeout;
    private static boolean initialised;
    private static final Map<String, Registration> handlers = new HashMap<>();
    private static volatile RunState currentRun;
    private static volatile Throwable lastHostException;
    private static volatile String version;
    // The deferred run's future, until it ends (one run at most is deferred).
    private static CompletableFuture<Result> deferredRun;
    private static String deferredName;

    private Vtnh() {}

    // ---- Threads

    /**
     * How long a call waits for another thread to leave the library before it is refused with
     * {@link VtnhBusyException}: 0 (the default) refuses at once; a positive value waits at most
     * that many milliseconds, in arrival order. The thread inside never waits for itself. It holds
     * for the whole process: for Java's threads, which wait for the binding's lock, and for the
     * library itself, where a Java thread waits so for a thread of native code that is inside.
     */
    public static void setBusyTimeout(int milliseconds) {
        if (milliseconds < 0) throw new IllegalArgumentException("milliseconds: " + milliseconds + " < 0");
        Native.setBusyTimeout(milliseconds);
        busyTimeout = milliseconds;
    }

    /** The wait that {@link #setBusyTimeout} set, in milliseconds. */
    public static int busyTimeout() {
        return busyTimeout;
    }

    /** Takes the lock every call holds, or refuses with VtnhBusyException. */
    static void enter() {
        if (LOCK.isHeldByCurrentThread()) {
            LOCK.lock();
            return;
        }
        int wait = busyTimeout;
        boolean got;
        if (wait == 0) {
            got = LOCK.tryLock();
        } else {
            try {
                got = LOCK.tryLock(wait, TimeUnit.MILLISECONDS);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                got = false;
            }
        }
        if (!got) throw new VtnhBusyException(BUSY_MESSAGE);
    }

    static void leave() {
        LOCK.unlock();
    }

    /** enter(), and the library initialised. */
    static void enterInitialised() {
        enter();
        try {
            if (!initialised) initialise();
        } catch (RuntimeException | Error e) {
            leave();
            throw e;
        }
    }

    // ---- Lifecycle

    /** The native library's version (the project's, such as "1.2.0"), a constant. */
    @Nonnull
    public static String version() {
        String v = version;
        if (v == null) version = v = Native.version();
        return v;
    }

    /**
     * Releases everything and initialises afresh with the built-in handlers; every handler and
     * callback the host installed is gone, and the binding holds none of them.
     *
     * @throws VtnhException INVALID_ARG inside a handler or callback (nothing changes)
     */
    public static void init() {
        enter();
        try {
            initialise();
        } finally {
            leave();
        }
    }

    private static void initialise() {
        int rc = Native.init();
        if (rc != Status.INVALID_ARG.code() && rc != Status.BUSY.code()) {
            forgetHandlers();
            endDeferred();
            lastHostException = null;
            initialised = rc == 0;
        }
        if (rc != 0) throw (RuntimeException) Dispatch.failure(rc, lastError());
    }

    /**
     * Releases everything and leaves the library uninitialised (the next use initialises it
     * again); the binding holds no handler or callback afterwards.
     *
     * @throws VtnhException INVALID_ARG inside a handler or callback, where the library refuses
     *     and keeps everything
     */
    public static void shutdown() {
        enter();
        try {
            int rc = Native.shutdown();
            if (rc != 0) throw (RuntimeException) Dispatch.failure(rc, lastError());
            forgetHandlers();
            endDeferred();
            initialised = false;
        } finally {
            leave();
        }
    }

    /** Registers r with the library, and lets go of the registration it replaces. */
    private static void hold(Registration r) {
        enterInitialised();
        try {
            r.ref = Native.register(r.name, r);
            Registration old = handlers.put(r.name, r);
            if (old != null) Native.release(old.ref);
        } finally {
            leave();
        }
    }

    /** A call into the library, made under the lock, the library initialised. */
    private interface Call<T> {
        T run();
    }

    private interface Action {
        void run();
    }

    private static <T> T locked(Call<T> call) {
        enterInitialised();
        try {
            return call.run();
        } finally {
            leave();
        }
    }

    private static void locked(Action call) {
        enterInitialised();
        try {
            call.run();
        } finally {
            leave();
        }
    }

    private static void forgetHandlers() {
        for (Registration r : handlers.values()) Native.release(r.ref);
        handlers.clear();
    }

    /** The message of this thread's latest failure; "" when none is held. Each thread has its
     *  own, so that another thread's calls never change it. */
    @Nonnull
    public static String lastError() {
        String e = Native.lastError();
        return e == null ? "" : e;
    }

    /** The name of a status code ("OK", "ERR_OOM", ..., "ERR_UNKNOWN"), a constant. */
    @Nonnull
    public static String statusName(int code) {
        String s = Native.statusName(code);
        return s == null ? "ERR_UNKNOWN" : s;
    }

    /** The warnings held, oldest first. */
    @Nonnull
    public static List<String> warnings() {
        return locked(() -> list(Native.warnings()));
    }

    /** Clears the warnings, and nothing else. */
    public static void clearWarnings() {
        locked(() -> Native.warningsClear());
    }

    /**
     * The last exception a handler or callback threw, caught at the boundary, since the last run
     * started or {@link #init}, also from a run that native code started; or null. Each run's own
     * are on its result.
     */
    @Nullable
    public static Throwable lastHostException() {
        return lastHostException;
    }

    // ---- Registry

    /**
     * Registers handler under name (1 to 1024 UTF-8 bytes), replacing an entry of that name; the
     * binding lets go of the handler it replaces.
     */
    public static void register(@Nonnull String name, @Nonnull Handler handler) {
        Objects.requireNonNull(name, "name");
        Objects.requireNonNull(handler, "handler");
        hold(new Registration(name, handler));
    }

    /**
     * Registers a handler that may finish later ({@link AsyncHandler}), as {@link #register}
     * does.
     */
    public static void registerAsync(@Nonnull String name, @Nonnull AsyncHandler handler) {
        Objects.requireNonNull(name, "name");
        Objects.requireNonNull(handler, "handler");
        hold(new Registration(name, handler));
    }

    /**
     * Removes the handler of that name; the binding lets go of it.
     *
     * @throws VtnhException NOT_REGISTERED when there is none
     */
    public static void unregister(@Nonnull String name) {
        Objects.requireNonNull(name, "name");
        enterInitialised();
        try {
            Native.unregister(name);
            Registration old = handlers.remove(name);
            if (old != null) Native.release(old.ref);
        } finally {
            leave();
        }
    }

    /** True when a handler of exactly that name is registered. */
    public static boolean isRegistered(@Nullable String name) {
        return locked(() -> Native.isRegistered(name));
    }

    /** True when that handler is registered and still the built-in one. */
    public static boolean isBuiltin(@Nullable String name) {
        return locked(() -> Native.isBuiltin(name));
    }

    /** The registered handler names, in registration order. */
    @Nonnull
    public static List<String> handlers() {
        return locked(() -> list(Native.handlers()));
    }

    // ---- Context store

    /** Stores a context value; a null value removes the key. */
    public static void setContext(@Nonnull String key, @Nullable String value) {
        Objects.requireNonNull(key, "key");
        locked(() -> Native.setContext(key, value));
    }

    /** The context value of key, or null when it is not set. */
    @Nullable
    public static String context(@Nullable String key) {
        return locked(() -> Native.context(key));
    }

    // ---- Callbacks (null removes one); each is called on the thread of the run

    /** Shows an alert text: hand it to a UI thread without waiting for it. */
    public static void setAlertCallback(@Nullable AlertCallback callback) {
        install(Native.ALERT, callback);
    }

    /** Translates message keys; without one, texts stay as the handler gave them. */
    public static void setTranslateCallback(@Nullable TranslateCallback callback) {
        install(Native.TRANSLATE, callback);
    }

    /** Shows or hides the busy indicator. */
    public static void setIndicatorCallback(@Nullable IndicatorCallback callback) {
        install(Native.INDICATOR, callback);
    }

    /** Makes connection identifiers; without one, minting an ID fails with NO_CALLBACK. */
    public static void setUuidCallback(@Nullable UuidCallback callback) {
        install(Native.UUID, callback);
    }

    /** Calls the validation service; without one, the validation built-ins fail with NO_CALLBACK. */
    public static void setValidationCallback(@Nullable ValidationCallback callback) {
        install(Native.VALIDATION, callback);
    }

    /** As {@link #setValidationCallback}, for a service that answers later (it replaces the
     *  other kind). */
    public static void setAsyncValidationCallback(@Nullable AsyncValidationCallback callback) {
        install(Native.VALIDATION, callback);
    }

    private static void install(int which, Object callback) {
        locked(() -> Native.setCallback(which, callback));
    }

    // ---- Template inventory

    /**
     * Scans one JSON page template into the reference table. Outside a run the warnings held
     * before are cleared, so that {@link #warnings} then holds this scan's; inside a handler or
     * callback the run's warnings stay and the scan's are added to them.
     *
     * @throws VtnhException INVALID_ARG for a text that is not JSON or too long
     */
    @Nonnull
    public static TemplateScan scan(@Nonnull String templateJson) {
        Objects.requireNonNull(templateJson, "templateJson");
        return locked(() -> Native.scan(templateJson));
    }

    /**
     * Scans one template as {@link #scan} does (the same count, names and warnings), and says
     * where each handler node and each warning is, as indices into templateJson.
     *
     * @throws VtnhException INVALID_ARG for a text that is not JSON or too long
     */
    @Nonnull
    public static LocatedScan scanLocated(@Nonnull String templateJson) {
        Objects.requireNonNull(templateJson, "templateJson");
        return locked(() -> Native.scanLocated(templateJson));
    }

    /**
     * {@link #scanLocated}, and after the scan's own sites those of the template's objects, in
     * text order: each object that is no handler node and whose last "Type" is a string
     * ({@link ScanSite#TYPED}), each member that a later member of the same name replaces
     * ({@link ScanSite#REPLACED}), each handler node inside a replaced member
     * ({@link ScanSite#DEAD}).
     *
     * @throws VtnhException INVALID_ARG for a text that is not JSON or too long
     */
    @Nonnull
    public static LocatedScan scanStructure(@Nonnull String templateJson) {
        Objects.requireNonNull(templateJson, "templateJson");
        return locked(() -> Native.scanStructure(templateJson));
    }

    /** Forgets every scanned template and clears the warnings. */
    public static void scanReset() {
        locked(() -> Native.scanReset());
    }

    /** The handler nodes seen since the last reset. */
    public static int scanNodeCount() {
        return locked(() -> Native.scanNodeCount());
    }

    /** The handler nodes without a usable handler name since the last reset. */
    public static int scanEmptyCount() {
        return locked(() -> Native.scanEmptyCount());
    }

    /** How often the scanned templates refer to name (exact bytes). */
    public static int requiredRefs(@Nullable String name) {
        return locked(() -> Native.requiredRefs(name));
    }

    /** The distinct handler names the templates require, in byte order. */
    @Nonnull
    public static List<String> required() {
        return locked(() -> list(Native.required()));
    }

    /** The required names that no registered handler covers, in byte order. */
    @Nonnull
    public static List<String> missing() {
        return locked(() -> list(Native.missing()));
    }

    // ---- Catalogue (constants)

    /** The known handler names, in byte order. */
    @Nonnull
    public static List<String> knownNames() {
        return list(Native.knownNames());
    }

    /** "builtin", "connection", "service" or "shell" for a known name, else null. */
    @Nullable
    public static String knownKind(@Nullable String name) {
        return Native.knownKind(name);
    }

    // ---- Inside the binding

    static List<String> list(String[] a) {
        return Collections.unmodifiableList(Arrays.asList(a));
    }

    /** Makes run the one in progress (the lock is held); false inside another run. */
    static boolean runStarting(RunState run) {
        if (currentRun != null) return false;
        lastHostException = null;
        currentRun = run;
        return true;
    }

    static void runFinished() {
        currentRun = null;
    }

    /** Inside a handler: the run is deferred with token until stage completes. */
    static void deferred(long token, CompletableFuture<? extends Handler> stage) {
        RunState run = currentRun;
        if (run == null || run.thread != Thread.currentThread())
            throw new IllegalStateException("an asynchronous handler deferred a run the binding did not start");
        run.token = token;
        run.deferred = stage;
    }

    /** Inside a validation callback: the run is deferred with token until its answer comes. */
    static void deferredAnswer(long token, CompletableFuture<String> stage) {
        RunState run = currentRun;
        if (run == null || run.thread != Thread.currentThread())
            throw new IllegalStateException("an asynchronous validation deferred a run the binding did not start");
        run.token = token;
        run.deferredAnswer = stage;
    }

    /** After a run was deferred: the result that stands for it, ended when its stage completes. */
    static Result watch(String name, RunState run) {
        CompletableFuture<Result> finished = new CompletableFuture<>();
        Result pending = new Result(name, run, finished);
        deferredName = name;
        deferredRun = finished;
        finished.whenComplete((r, e) -> {
            if (finished.isCancelled()) cancel(run.token);
        });
        if (run.deferredAnswer != null)
            run.deferredAnswer.whenComplete((answer, e) -> resume(name, run, finished, answer, e));
        else
            run.deferred.whenComplete((next, e) -> resume(name, run, finished, null, null));
        return pending;
    }

    /** init and shutdown end a deferred run: its future fails with the library's cancel. */
    private static void endDeferred() {
        CompletableFuture<Result> f = deferredRun;
        deferredRun = null;
        if (f != null)
            f.completeExceptionally(new VtnhException(Status.CANCELLED, "handler \"" + deferredName + "\": run cancelled"));
    }

    /** Ends a deferred run: with the handler its stage gave, or with the validation answer. */
    private static void resume(String name, RunState run, CompletableFuture<Result> finished,
            String answer, Throwable failed) {
        if (finished.isDone()) return;
        // The thread that completes the stage waits its turn: it holds nothing another waits for.
        LOCK.lock();
        try {
            run.thread = Thread.currentThread();
            currentRun = run;
            Result result;
            if (run.deferredAnswer != null) {
                if (failed != null) caught(failed instanceof CompletionException && failed.getCause() != null
                        ? failed.getCause() : failed, false);
                result = Native.validationAnswer(run.token, failed != null ? null : answer, name, run);
            } else {
                Handler next = c -> Dispatch.next(run.deferred).handle(c);
                result = Native.resume(run.token, new Registration(name, next), name, run);
            }
            finished.complete(result);
            if (deferredRun == finished) deferredRun = null;
        } catch (Throwable e) {
            finished.completeExceptionally(e);
        } finally {
            currentRun = null;
            LOCK.unlock();
        }
    }

    private static void cancel(long token) {
        LOCK.lock();
        try {
            Native.cancel(token);
        } catch (VtnhException e) {
            // Ended meanwhile (resumed, or by init or shutdown): nothing to cancel.
        } finally {
            LOCK.unlock();
        }
    }

    /** Keeps an exception a handler or callback threw for the run's result. */
    static void caught(Throwable e, boolean fromHandler) {
        lastHostException = e;
        RunState run = currentRun;
        if (run == null || run.thread != Thread.currentThread()) return;
        if (fromHandler) {
            run.handlerException = e;
        } else {
            run.callbackExceptions.add(e);
        }
    }

    /** The registrations the binding holds (for tests). */
    static int heldHandlers() {
        return handlers.size();
    }

    static List<Throwable> copy(List<Throwable> l) {
        return l.isEmpty() ? Collections.<Throwable>emptyList()
                           : Collections.unmodifiableList(new ArrayList<>(l));
    }
}
