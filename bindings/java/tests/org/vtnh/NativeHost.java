// SPDX-License-Identifier: MIT
package org.vtnh;

/** The suite's C host inside the JVM (tests/native/host.c). */
final class NativeHost {
    static {
        // After the binding's libraries, so that this one shares their libvtnh.so.
        Vtnh.version();
        System.loadLibrary("vtnh_jni_test");
    }

    private NativeHost() {}

    /** Starts a thread the JVM did not start that runs handler times times (arguments "n" and
     *  "ID" = the round, "RuntimeType" = "X"; "n" set twice, a warning). */
    static native boolean start(String handler, int times);

    /** Waits for it: {runs that failed, the last failing status, 1 if it was a JVM thread}. */
    static native int[] join();

    /** times runs of a C handler that does what {@link Fixture#echo} does, through the library's
     *  C interface alone, making the calls a run through the binding makes; nanoseconds. */
    static native long cRuns(int times);

    /** The binding's UTF-8 decoder (at most 4096 bytes). */
    static native String decode(byte[] utf8);

    /** The binding's UTF-8 encoder (at most 1024 chars); null for a text without a UTF-8 form. */
    static native byte[] encode(String s);
}
