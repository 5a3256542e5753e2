// SPDX-License-Identifier: MIT
package org.vtnh;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;

/** The library's thread rules as Java sees them. */
class ThreadTest {
    private static final long LONG = 30;  // seconds; only a hang waits this long

    private final CountDownLatch entered = new CountDownLatch(1);
    private final CountDownLatch release = new CountDownLatch(1);
    private final ExecutorService pool = Executors.newCachedThreadPool();

    @BeforeEach
    void fresh() {
        Vtnh.init();
        Vtnh.setBusyTimeout(0);
        // A handler that holds the library until the test lets it go.
        Vtnh.register("Holds", c -> {
            entered.countDown();
            assertTrue(release.await(LONG, TimeUnit.SECONDS));
            c.set("held", "yes");
            return 0;
        });
    }

    @AfterEach
    void stop() {
        release.countDown();
        pool.shutdownNow();
        Vtnh.setBusyTimeout(0);
    }

    private Future<Result> holdOnAnotherThread() throws InterruptedException {
        Future<Result> run = pool.submit(() -> new Invocation("Holds").run());
        assertTrue(entered.await(LONG, TimeUnit.SECONDS), "the run started");
        return run;
    }

    @Test
    void anotherThreadIsRefusedAtOnceAndChangesNothing() throws Exception {
        Future<Result> run = holdOnAnotherThread();
        List<Executable> calls = new ArrayList<>();
        calls.add(() -> Vtnh.register("Late", c -> 0));
        calls.add(() -> Vtnh.isRegistered("Holds"));
        calls.add(() -> new Invocation("CancelNewServer").run());
        calls.add(() -> Vtnh.scan("{}"));
        calls.add(() -> Vtnh.setAlertCallback(t -> {}));
        calls.add(Vtnh::shutdown);
        calls.add(Vtnh::init);
        for (Executable call : calls) {
            VtnhBusyException e = assertThrows(VtnhBusyException.class, call);
            assertEquals(Status.BUSY, e.status());
            assertEquals(-7, e.code());
            assertEquals("library in use by another thread", e.getMessage());
        }
        // The constants answer any thread at any time.
        assertEquals(Fixture.version(), Vtnh.version());
        assertEquals("ERR_BAD_ARGS", Vtnh.statusName(-2));
        assertEquals(130, Vtnh.knownNames().size());
        assertEquals("builtin", Vtnh.knownKind("SaveNewServer"));
        release.countDown();
        Result r = run.get(LONG, TimeUnit.SECONDS);
        assertEquals(Status.OK, r.status(), r.error());
        assertEquals("yes", r.setting("held"));
        assertTrue(r.callbackExceptions().isEmpty());
        assertEquals(false, Vtnh.isRegistered("Late"), "the refused calls changed nothing");
    }

    @Test
    void theBoundedWaitServesAfterTheThreadInsideOrRefuses() throws Exception {
        Future<Result> run = holdOnAnotherThread();
        Vtnh.setBusyTimeout(50);
        long t0 = System.nanoTime();
        assertThrows(VtnhBusyException.class, () -> Vtnh.register("Late", c -> 0));
        assertTrue(System.nanoTime() - t0 >= TimeUnit.MILLISECONDS.toNanos(45), "it waited first");

        Vtnh.setBusyTimeout((int) TimeUnit.SECONDS.toMillis(LONG));
        Future<Boolean> waiting = pool.submit(() -> {
            Vtnh.register("Late", c -> 0);
            return Vtnh.isRegistered("Late");
        });
        release.countDown();
        assertEquals(Status.OK, run.get(LONG, TimeUnit.SECONDS).status());
        assertTrue(waiting.get(LONG, TimeUnit.SECONDS), "the waiting call was served once the run ended");
        assertThrows(IllegalArgumentException.class, () -> Vtnh.setBusyTimeout(-1));
    }

    @Test
    void threadsThatWaitTheirTurnGetTheirOwnResults() throws Exception {
        int threads = 8, rounds = 200;
        Vtnh.setBusyTimeout((int) TimeUnit.SECONDS.toMillis(LONG));
        Vtnh.setTranslateCallback((k, d) -> "t:" + d);
        Vtnh.register("Echo", c -> {
            String who = c.get("who");
            Thread.yield();
            c.set("echo", who);
            c.log("k", who);
            c.setMessage(null, who);
            return who.endsWith("7") ? Status.BAD_ARGS.code() : 0;
        });
        ConcurrentLinkedQueue<String> errors = new ConcurrentLinkedQueue<>();
        CyclicBarrier start = new CyclicBarrier(threads);
        List<Future<?>> workers = new ArrayList<>();
        for (int t = 0; t < threads; t++) {
            int me = t;
            workers.add(pool.submit(() -> {
                start.await();
                for (int i = 0; i < rounds; i++) {
                    String who = "thread " + me + " round " + i + " ünï 😀";
                    if (i % 3 == 0) {
                        String template = "{\"Type\":\"NativeHandler\",\"DefaultValue\":\"T" + me
                                + "\",\"Kids\":[{\"Type\":\"NativeHandler\",\"DefaultValue\":\"T" + me + "\"}]}";
                        if (Vtnh.scan(template).handlerNodes() != 2) errors.add("scan of " + who);
                        continue;
                    }
                    Result r = new Invocation("Echo").arg("who", who).run();
                    Status expected = who.endsWith("7") ? Status.BAD_ARGS : Status.OK;
                    if (r.status() != expected || !who.equals(r.setting("who")) || !who.equals(r.setting("echo"))
                            || !("t:" + who).equals(r.message()) || !("t:" + who).equals(r.log().get(0).text())
                            || !r.changed().equals(Collections.singletonList("echo")))
                        errors.add("run of " + who + ": " + r.summaryJson());
                }
                return null;
            }));
        }
        for (Future<?> w : workers) w.get(LONG * 2, TimeUnit.SECONDS);
        assertEquals(Collections.emptyList(), new ArrayList<>(errors));
        int scans = (rounds + 2) / 3;
        for (int t = 0; t < threads; t++) assertEquals(2 * scans, Vtnh.requiredRefs("T" + t));
        assertEquals(threads * 2 * scans, Vtnh.scanNodeCount());
    }

    @Test
    void aHandlersContextServesItsOwnThreadOnly() throws Exception {
        Throwable[] seen = new Throwable[1];
        Vtnh.register("Fans", c -> {
            Thread helper = new Thread(() -> {
                try {
                    c.set("from", "helper");
                } catch (Throwable e) {
                    seen[0] = e;
                }
            });
            helper.start();
            helper.join(TimeUnit.SECONDS.toMillis(LONG));
            c.set("from", "handler");
            return 0;
        });
        Result r = pool.submit(() -> new Invocation("Fans").run()).get(LONG, TimeUnit.SECONDS);
        assertEquals(Status.OK, r.status(), r.error());
        assertEquals("handler", r.setting("from"));
        assertInstanceOf(IllegalStateException.class, seen[0]);
        assertEquals("the context of the handler \"Fans\" serves the handler's own thread only", seen[0].getMessage());
    }

    @Test
    void aThreadTheJvmDidNotStartRunsJavaHandlersAndTheLibraryRefusesJavaMeanwhile() throws Exception {
        Thread[] ran = new Thread[1];
        IllegalStateException thrown = new IllegalStateException("from a native thread");
        Vtnh.register("Native", c -> {
            ran[0] = Thread.currentThread();
            entered.countDown();
            assertTrue(release.await(LONG, TimeUnit.SECONDS));
            throw thrown;
        });
        assertTrue(NativeHost.start("Native", 1));
        assertTrue(entered.await(LONG, TimeUnit.SECONDS));
        // The binding's lock is free; the library itself refuses the other thread: a status or
        // a count as the busy status, a flag as no.
        List<Executable> calls = new ArrayList<>();
        calls.add(() -> Vtnh.register("Late", c -> 0));
        calls.add(() -> Vtnh.handlers());
        calls.add(() -> Vtnh.scanNodeCount());
        calls.add(() -> Vtnh.requiredRefs("x"));
        calls.add(() -> Vtnh.missing());
        calls.add(() -> Vtnh.warnings());
        calls.add(() -> Vtnh.scan("{}"));
        calls.add(() -> new Invocation("CancelNewServer").run());
        calls.add(Vtnh::shutdown);
        calls.add(Vtnh::init);
        for (Executable call : calls) {
            VtnhBusyException e = assertThrows(VtnhBusyException.class, call);
            assertEquals("library in use by another thread", e.getMessage());
        }
        assertEquals(false, Vtnh.isRegistered("Native"));
        assertEquals(2, Vtnh.heldHandlers(), "the refused registration is not held");

        // The library's own bounded wait, for a thread of native code inside.
        Vtnh.setBusyTimeout(50);
        long t0 = System.nanoTime();
        assertThrows(VtnhBusyException.class, Vtnh::scanNodeCount);
        assertTrue(System.nanoTime() - t0 >= TimeUnit.MILLISECONDS.toNanos(45), "the library waited first");
        Vtnh.setBusyTimeout((int) TimeUnit.SECONDS.toMillis(LONG));
        Future<Boolean> waiting = pool.submit(() -> {
            Vtnh.register("Late", c -> 0);
            return Vtnh.isRegistered("Late");
        });
        release.countDown();
        assertTrue(waiting.get(LONG, TimeUnit.SECONDS), "served once the native thread left");

        int[] outcome = NativeHost.join();
        assertArrayEquals(new int[] {1, Status.HANDLER_FAILED.code(), 0}, outcome);
        assertEquals(thrown, Vtnh.lastHostException());
        assertEquals("vtnh native caller", ran[0].getName());
        assertNull(Vtnh.context("nothing"), "the library serves this thread again");
    }
}
