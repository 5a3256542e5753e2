// SPDX-License-Identifier: MIT
package org.vtnh;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

/** Handlers that return a CompletableFuture: deferred runs ended by another thread. */
class AsyncTest {
    private static final long LONG = 30;
    private final ExecutorService pool = Executors.newSingleThreadExecutor();
    private CompletableFuture<Handler> stage;

    @BeforeEach
    void fresh() {
        Vtnh.init();
        stage = new CompletableFuture<>();
        Vtnh.registerAsync("Later", c -> {
            c.set("started", c.get("in"));
            return stage;
        });
    }

    @AfterEach
    void stop() {
        pool.shutdownNow();
    }

    @Test
    void aCompleteStageEndsTheRunAtOnce() {
        stage.complete(c -> {
            c.set("done", "now");
            return 0;
        });
        Result r = new Invocation("Later").arg("in", "x").run();
        assertEquals(Status.OK, r.status(), r.error());
        assertEquals("x", r.setting("started"));
        assertEquals("now", r.setting("done"));
        assertSame(r, r.finished().join());
    }

    @Test
    void aDeferredRunIsEndedByTheThreadThatCompletesItsStage() throws Exception {
        Vtnh.setTranslateCallback((k, d) -> d + " @" + Thread.currentThread().getName());
        int held = Native.liveReferences();
        Result pending = new Invocation("Later").arg("in", "x").run();
        assertEquals(Status.PENDING, pending.status());
        assertFalse(pending.finished().isDone());
        // Other runs wait for it: the library refuses them meanwhile.
        VtnhException e = assertThrows(VtnhException.class, () -> new Invocation("CancelNewServer").run());
        assertTrue(e.getMessage().contains("is pending"), e.getMessage());

        String[] thread = new String[1];
        pool.submit(() -> {
            thread[0] = Thread.currentThread().getName();
            stage.complete(c -> {
                c.set("done", c.get("started") + "!");
                c.log("k", "finished");
                return 0;
            });
        }).get(LONG, TimeUnit.SECONDS);
        Result r = pending.finished().get(LONG, TimeUnit.SECONDS);
        assertEquals(Status.OK, r.status(), r.error());
        assertEquals("x!", r.setting("done"));
        assertEquals("finished @" + thread[0], r.log().get(0).text(), "the callbacks run on the thread that ends the run");
        assertEquals(held, Native.liveReferences(), "the ending handler is not held afterwards");
        assertEquals(Status.OK, new Invocation("CancelNewServer").run().status());
    }

    @Test
    void aStageThatFailsFailsTheRunWithItsCause() throws Exception {
        Result pending = new Invocation("Later").run();
        IllegalStateException boom = new IllegalStateException("no server answered 🔌");
        pool.submit(() -> stage.completeExceptionally(boom)).get(LONG, TimeUnit.SECONDS);
        Result r = pending.finished().get(LONG, TimeUnit.SECONDS);
        assertEquals(Status.HANDLER_FAILED, r.status());
        assertEquals("no server answered 🔌", r.error());
        assertSame(boom, r.handlerException());
    }

    @Test
    void initAndShutdownEndADeferredRun() throws Exception {
        for (Runnable end : new Runnable[] {Vtnh::init, Vtnh::shutdown}) {
            fresh();
            CompletableFuture<Result> finished = new Invocation("Later").runAsync();
            end.run();
            ExecutionException e = assertThrows(ExecutionException.class, () -> finished.get(LONG, TimeUnit.SECONDS));
            assertEquals(Status.CANCELLED, ((VtnhException) e.getCause()).status());
            assertEquals("handler \"Later\": run cancelled", e.getCause().getMessage());
            stage.complete(c -> 0);  // too late: nothing happens
            assertEquals(Status.OK, new Invocation("CancelNewServer").run().status());
        }
    }

    @Test
    void aValidationServiceAnswersLater() throws Exception {
        Fixture.acceptEverything();
        List<CompletableFuture<String>> answer = new ArrayList<>();
        Vtnh.setAsyncValidationCallback((service, request) -> {
            answer.add(0, new CompletableFuture<>());
            return answer.get(0);
        });
        Result pending = Fixture.mediaServer().run();
        assertEquals(Status.PENDING, pending.status());
        pool.submit(() -> answer.get(0).complete(Fixture.example("validation", "accept.json"))).get(LONG, TimeUnit.SECONDS);
        Result r = pending.finished().get(LONG, TimeUnit.SECONDS);
        assertEquals(Status.OK, r.status(), r.error());
        assertEquals("3f7a9c2e51d84b0f", r.setting("AccessToken"));

        // A failed stage is no answer, and kept; a stage already complete answers at once.
        IllegalStateException offline = new IllegalStateException("offline");
        pending = Fixture.mediaServer().run();
        answer.get(0).completeExceptionally(offline);
        r = pending.finished().get(LONG, TimeUnit.SECONDS);
        assertEquals(Status.HANDLER_FAILED, r.status());
        assertEquals("MEDIASERVERSETTINGS: validation service returned nothing", r.error());
        assertEquals(Collections.singletonList(offline), r.callbackExceptions());
        Vtnh.setAsyncValidationCallback((s, q) -> CompletableFuture.completedFuture(Fixture.example("validation", "accept.json")));
        assertEquals(Status.OK, Fixture.mediaServer().run().status());
    }

    @Test
    void cancellingTheFutureCancelsTheRun() throws Exception {
        CompletableFuture<Result> finished = new Invocation("Later").runAsync();
        assertTrue(finished.cancel(false));
        assertEquals(Status.OK, new Invocation("CancelNewServer").run().status(), "the run no longer blocks others");
        stage.complete(c -> 0);  // too late: nothing happens
        assertTrue(finished.isCancelled());
        assertEquals(Status.OK, new Invocation("CancelNewServer").runAsync().get(LONG, TimeUnit.SECONDS).status());
    }
}
