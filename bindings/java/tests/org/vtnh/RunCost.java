// SPDX-License-Identifier: MIT
package org.vtnh;

import java.util.Arrays;

/**
 * The cost of a trivial run through the binding against the same library calls made from C in
 * the same process (NativeHost.cRuns), in alternating batches, medians of each: a ratio read in
 * one run, which a loaded machine shifts for both sides alike. Not a test; the target
 * vtnh_java_cost runs it. Arguments: [rounds] [runs per batch].
 */
public final class RunCost {
    private RunCost() {}

    public static void main(String[] args) {
        int rounds = args.length > 0 ? Integer.parseInt(args[0]) : 21;
        int runs = args.length > 1 ? Integer.parseInt(args[1]) : 50_000;
        Vtnh.init();
        Vtnh.register("Echo", Fixture::echo);
        long[] java = new long[rounds], c = new long[rounds];
        batch(runs);
        NativeHost.cRuns(runs);
        for (int r = 0; r < rounds; r++) {
            java[r] = batch(runs);
            c[r] = NativeHost.cRuns(runs);
            if (c[r] < 0) throw new IllegalStateException("the C runs failed: " + Vtnh.lastError());
        }
        double j = median(java) / (double) runs, n = median(c) / (double) runs;
        System.out.printf("trivial run (one argument; the handler reads it and writes a setting; the "
                + "whole result copied):%n  through the Java binding %.0f ns, the same C calls %.0f ns, "
                + "ratio %.2f (median of %d batches of %d runs)%n", j, n, j / n, rounds, runs);
    }

    private static long batch(int runs) {
        long t0 = System.nanoTime();
        for (int i = 0; i < runs; i++) {
            Result r = new Invocation("Echo").arg("n", "1").run();
            if (r.status() != Status.OK || !"1".equals(r.setting("echo")))
                throw new IllegalStateException("run failed: " + r);
        }
        return System.nanoTime() - t0;
    }

    private static long median(long[] a) {
        long[] s = a.clone();
        Arrays.sort(s);
        return s[s.length / 2];
    }
}
