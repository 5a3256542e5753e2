// SPDX-License-Identifier: MIT
package org.vtnh;

import java.util.concurrent.CancellationException;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.CompletionException;

/**
 * The Java side of the entry points the library calls (from libvtnh_jni). Nothing a host's
 * handler or callback throws leaves these methods: a handler's exception fails the run with its
 * message, a callback's gives the library the callback's "no answer", and both are kept for the
 * run's result.
 */
final class Dispatch {
    private Dispatch() {}

    static int handler(Registration registration) {
        HandlerContext context = new HandlerContext(registration.name);
        try {
            if (registration.async == null) return registration.handler.handle(context);
            CompletableFuture<? extends Handler> stage =
                    registration.async.start(context).toCompletableFuture();
            if (stage.isDone()) return next(stage).handle(context);
            // Deferred: the stage is watched once the run has left the library.
            Vtnh.deferred(Native.defer(), stage);
            return Status.PENDING.code();
        } catch (Throwable e) {
            if (e instanceof CompletionException && e.getCause() != null) e = e.getCause();
            Vtnh.caught(e, true);
            return Native.fail(messageOf(e));
        } finally {
            context.close();
        }
    }

    /** The handler a complete stage ends the run with; its failure as the cause. */
    static Handler next(CompletableFuture<? extends Handler> stage) throws Exception {
        Handler next;
        try {
            next = stage.join();
        } catch (CompletionException | CancellationException e) {
            Throwable cause = e.getCause();
            if (cause instanceof Exception) throw (Exception) cause;
            if (cause instanceof Error) throw (Error) cause;
            throw e;
        }
        if (next == null) throw new NullPointerException("the stage completed with no handler");
        return next;
    }

    static void alert(AlertCallback callback, String text) {
        try {
            callback.alert(text);
        } catch (Throwable e) {
            Vtnh.caught(e, false);
        }
    }

    static String translate(TranslateCallback callback, String key, String display) {
        try {
            return callback.translate(key, display);
        } catch (Throwable e) {
            Vtnh.caught(e, false);
            return null;
        }
    }

    static void indicator(IndicatorCallback callback, boolean on) {
        try {
            callback.indicator(on);
        } catch (Throwable e) {
            Vtnh.caught(e, false);
        }
    }

    static String uuid(UuidCallback callback) {
        try {
            return callback.newId();
        } catch (Throwable e) {
            Vtnh.caught(e, false);
            return null;
        }
    }

    /** What validation returns for an answer that comes later (the run is deferred). */
    static final String DEFERRED = new String("deferred");

    static String validation(Object callback, String service, String request) {
        try {
            if (callback instanceof ValidationCallback)
                return ((ValidationCallback) callback).validate(service, request);
            CompletableFuture<String> stage =
                    ((AsyncValidationCallback) callback).validate(service, request).toCompletableFuture();
            if (stage.isDone()) return stage.join();
            Vtnh.deferredAnswer(Native.defer(), stage);
            return DEFERRED;
        } catch (Throwable e) {
            if (e instanceof CompletionException && e.getCause() != null) e = e.getCause();
            Vtnh.caught(e, false);
            return null;
        }
    }

    /** A callback's text that the binding refused, with what and why. */
    static void refused(String message) {
        Vtnh.caught(new IllegalArgumentException(message), false);
    }

    /** The exception of a refused or failed library call. */
    static Throwable failure(int code, String message) {
        if (code == Status.BUSY.code()) return new VtnhBusyException(message);
        return new VtnhException(Status.of(code), code, message);
    }

    /** An exception's message as the library can keep it: its class name when it has none, a
     *  NUL as a space and an unpaired surrogate as U+FFFD. */
    static String messageOf(Throwable e) {
        String m = e.getMessage();
        if (m == null) m = e.getClass().getName();
        StringBuilder b = null;
        for (int i = 0; i < m.length(); i++) {
            char c = m.charAt(i);
            char r = c;
            if (c == 0) {
                r = ' ';
            } else if (Character.isHighSurrogate(c) && i + 1 < m.length()
                    && Character.isLowSurrogate(m.charAt(i + 1))) {
                if (b != null) b.append(c);
                c = m.charAt(++i);
                r = c;
            } else if (Character.isSurrogate(c)) {
                r = '\uFFFD';
            }
            if (r != c && b == null) b = new StringBuilder(m.length()).append(m, 0, i);
            if (b != null) b.append(r);
        }
        return b == null ? m : b.toString();
    }
}
