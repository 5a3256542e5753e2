// SPDX-License-Identifier: MIT
package org.vtnh;

/**
 * The JNI library's methods (libvtnh_jni, registered when it loads). Texts cross as UTF-8 both
 * ways; a text with a NUL or an unpaired surrogate is refused with IllegalArgumentException
 * before the library sees it. The methods that return nothing throw VtnhException for a status
 * other than OK.
 */
final class Native {
    static {
        // libvtnh first: an older Android loader finds a library's dependencies only among
        // those already loaded.
        System.loadLibrary("vtnh");
        System.loadLibrary("vtnh_jni");
    }

    private Native() {}

    static native String version();

    static native String lastError();

    static native String statusName(int code);

    static native int init();

    static native int shutdown();

    static native String[] warnings();

    static native void warningsClear();

    /** The global references the library holds now (handlers and callbacks). */
    static native int liveReferences();

    static native void setBusyTimeout(int milliseconds);

    static native long register(String name, Object registration);

    static native void release(long ref);

    static native void unregister(String name);

    static native boolean isRegistered(String name);

    static native boolean isBuiltin(String name);

    static native String[] handlers();

    static native void setContext(String key, String value);

    static native String context(String key);

    static final int ALERT = 0, TRANSLATE = 1, INDICATOR = 2, UUID = 3, VALIDATION = 4;

    static native void setCallback(int which, Object callback);

    static native TemplateScan scan(String json);

    static native LocatedScan scanLocated(String json);

    static native LocatedScan scanStructure(String json);

    static native void scanReset();

    static native int scanNodeCount();

    static native int scanEmptyCount();

    static native int requiredRefs(String name);

    static native String[] required();

    static native String[] missing();

    static native String[] knownNames();

    static native String knownKind(String name);

    static native Result run(String name, String[] keys, String[] values, String item, RunState run);

    static native String in(String key);

    static native void set(String key, String value);

    static native void log(String key, String display);

    static native void indicator(boolean on);

    static native String mintId();

    static native void commitConnection(String runtimeType, String url);

    static native String itemGet(String path);

    static native void itemSet(String name, String value);

    static native String itemJson();

    static native void setOk(boolean ok);

    static native void setMessage(String key, String display);

    static native void setIntent(String name, boolean on);

    static native void setNewPage(String json);

    static native void setItem(String json);

    static native void addSetting(String json);

    static native int fail(String message);

    /** Defers the run of the handler now running; its token. */
    static native long defer();

    /** Ends the pending run of token with registration's handler; null if it is pending again. */
    static native Result resume(long token, Object registration, String name, RunState run);

    static native void cancel(long token);

    /** Ends the pending run of token, which waits for a validation answer, with answer. */
    static native Result validationAnswer(long token, String answer, String name, RunState run);
}
