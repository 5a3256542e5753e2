// SPDX-License-Identifier: MIT
package org.vtnh;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.ref.WeakReference;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

/** A million runs keep no JNI local reference and no heap; the library holds no global
 *  reference to what it let go of. Run under -Xcheck:jni, which reports a frame's local
 *  references past its capacity. */
class LeakTest {
    private static final int RUNS = 1_000_000;
    /** What a million runs may leave on the heap: a reference kept per run would pin far more. */
    private static final long SLACK = 8L << 20;

    @BeforeEach
    void fresh() {
        Vtnh.init();
        Vtnh.register("Echo", Fixture::echo);
    }

    private static long usedHeap() {
        Runtime rt = Runtime.getRuntime();
        long used = Long.MAX_VALUE;
        // The least of a few collections: a collector may leave some garbage once.
        for (int i = 0; i < 4; i++) {
            System.gc();
            used = Math.min(used, rt.totalMemory() - rt.freeMemory());
        }
        return used;
    }

    @Test
    void aMillionRunsThroughTheBindingKeepNoReference() {
        Invocation inv = new Invocation("Echo").arg("n", "7");
        for (int i = 0; i < 20_000; i++) inv.run();
        long before = usedHeap();
        int ok = 0;
        for (int i = 0; i < RUNS; i++) {
            Result r = inv.run();
            if (r.status() == Status.OK && "7".equals(r.setting("echo"))) ok++;
        }
        long grown = usedHeap() - before;
        assertEquals(RUNS, ok);
        assertTrue(grown < SLACK, "the heap grew by " + grown + " bytes over " + RUNS + " runs");
    }

    @Test
    void aMillionRunsFromAThreadTheJvmDidNotStartKeepNoReference() {
        String[] thread = new String[2];
        int[] translated = {0};
        Vtnh.setTranslateCallback((key, display) -> {
            translated[0]++;
            return key.isEmpty() ? null : display;
        });
        Vtnh.register("Echo", c -> {
            if (thread[0] == null) {
                thread[0] = Thread.currentThread().getName();
                thread[1] = String.valueOf(Thread.currentThread().isDaemon());
            }
            return Fixture.echo(c);
        });
        // Each loop is one native call on that thread, so a local reference an entry point kept
        // would stay until the thread ends: the Java handler's entry, and the translation that
        // the built-in SaveNewServer asks for its message, straight from native code.
        for (String handler : new String[] {"Echo", "SaveNewServer"}) {
            assertTrue(NativeHost.start(handler, 20_000));
            assertArrayEquals(new int[] {0, 0, 0}, NativeHost.join());
            long before = usedHeap();
            translated[0] = 0;
            assertTrue(NativeHost.start(handler, RUNS));
            int[] outcome = NativeHost.join();
            long grown = usedHeap() - before;
            assertArrayEquals(new int[] {0, 0, 0}, outcome, "no run failed; the thread was not the JVM's");
            assertTrue(grown < SLACK, handler + ": the heap grew by " + grown + " bytes over " + RUNS + " runs");
        }
        assertEquals(RUNS, translated[0], "the built-in's message was translated on every run");
        assertEquals("vtnh native caller", thread[0], "the handler ran on the native thread, attached");
        assertEquals("true", thread[1], "attached as a daemon, so that it never holds the JVM up");
    }

    @Test
    void noGlobalReferenceIsKeptAfterUnregisterOrShutdown() {
        Vtnh.unregister("Echo");
        assertEquals(0, Native.liveReferences());
        List<WeakReference<Object>> handlers = registerHeavy(16);
        List<WeakReference<Object>> callbacks = installHeavyCallbacks();
        assertEquals(21, Native.liveReferences());
        assertEquals(Status.OK, new Invocation("Held0").run().status());

        // Replacing one lets go of the old one; a refused registration keeps none.
        Vtnh.register("Held0", c -> 0);
        assertEquals(21, Native.liveReferences());
        try {
            Vtnh.register(Fixture.repeat("n", Vtnh.MAX_NAME_BYTES + 1), c -> 0);
        } catch (VtnhException expected) {
            assertEquals(Status.INVALID_ARG, expected.status());
        }
        assertEquals(21, Native.liveReferences());

        for (int i = 0; i < 16; i++) Vtnh.unregister("Held" + i);
        assertEquals(5, Native.liveReferences(), "the callbacks alone");
        assertEquals(0, Vtnh.heldHandlers());
        collected(handlers, "unregistered handlers");

        Vtnh.shutdown();
        assertEquals(0, Native.liveReferences());
        collected(callbacks, "callbacks after shutdown");

        installHeavyCallbacks();
        registerHeavy(2);
        Vtnh.init();
        assertEquals(0, Native.liveReferences(), "init lets go of everything too");
        assertEquals(0, Vtnh.heldHandlers());
    }

    private static void collected(List<WeakReference<Object>> refs, String what) {
        for (int i = 0; i < 10 && refs.stream().anyMatch(r -> r.get() != null); i++) System.gc();
        long alive = refs.stream().filter(r -> r.get() != null).count();
        assertEquals(0, alive, alive + " " + what + " are still reachable");
    }

    // Each closure holds a large array, reachable afterwards only through the binding.
    private static List<WeakReference<Object>> registerHeavy(int count) {
        List<WeakReference<Object>> weak = new ArrayList<>();
        for (int i = 0; i < count; i++) {
            byte[] payload = new byte[1 << 20];
            Handler h = c -> payload.length > 0 ? 0 : -3;
            Vtnh.register("Held" + i, h);
            weak.add(new WeakReference<>(h));
        }
        return weak;
    }

    private static List<WeakReference<Object>> installHeavyCallbacks() {
        byte[] payload = new byte[1 << 20];
        AlertCallback a = t -> payload[0]++;
        TranslateCallback t = (k, d) -> payload.length + d;
        IndicatorCallback i = on -> payload[1]++;
        UuidCallback u = () -> "id" + payload.length;
        ValidationCallback v = (s, q) -> "{\"IsOK\":" + (payload.length > 0) + "}";
        Vtnh.setAlertCallback(a);
        Vtnh.setTranslateCallback(t);
        Vtnh.setIndicatorCallback(i);
        Vtnh.setUuidCallback(u);
        Vtnh.setValidationCallback(v);
        List<WeakReference<Object>> weak = new ArrayList<>();
        for (Object o : new Object[] {a, t, i, u, v}) weak.add(new WeakReference<>(o));
        return weak;
    }
}
