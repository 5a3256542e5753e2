/* SPDX-License-Identifier: MIT */
/* The Java suite's native part (class org.vtnh.NativeHost): a C host inside
 * the JVM's process that calls the library itself, from threads the JVM did
 * not start, and the same calls a run through the binding makes, without
 * it, for the cost measurement. */
#include <jni.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "text.h"
#include "vtnh.h"

struct runs {
    pthread_t thread;
    char name[256];
    int times;
    int failed;   /* runs that did not return VTNH_OK */
    int last_rc;  /* the last failing status */
    int attached; /* the thread was a JVM thread before it ran (it never is) */
    JavaVM *vm;
};

static void *run_loop(void *arg) {
    struct runs *r = arg;
    JNIEnv *env = NULL;
    r->attached = (*r->vm)->GetEnv(r->vm, (void **)&env, JNI_VERSION_1_6) == JNI_OK;
    for (int i = 0; i < r->times; i++) {
        char n[16];
        snprintf(n, sizeof n, "%d", i);
        int rc = vtnh_invoke_begin(r->name);
        /* "n" twice: the run starts with a warning. */
        if (rc == VTNH_OK) rc = vtnh_arg_set("n", "-");
        if (rc == VTNH_OK) rc = vtnh_arg_set("n", n);
        /* What the built-in SaveNewServer needs to succeed. */
        if (rc == VTNH_OK) rc = vtnh_arg_set("ID", n);
        if (rc == VTNH_OK) rc = vtnh_arg_set("RuntimeType", "X");
        if (rc == VTNH_OK) rc = vtnh_invoke();
        if (rc != VTNH_OK) {
            r->failed++;
            r->last_rc = rc;
        }
    }
    return NULL;
}

static struct runs pending;

/* Starts a thread of its own that runs the handler name times times
 * (arguments "n" and "ID" = the round, "RuntimeType" = "X"; "n" set twice,
 * so that each run has a warning), and returns at once. */
JNIEXPORT jboolean JNICALL Java_org_vtnh_NativeHost_start(JNIEnv *env, jclass c, jstring name,
                                                          jint times) {
    (void)c;
    memset(&pending, 0, sizeof pending);
    (*env)->GetJavaVM(env, &pending.vm);
    jsize n = (*env)->GetStringLength(env, name);
    if (n >= (jsize)sizeof pending.name) return JNI_FALSE;
    /* Test names are ASCII. */
    for (jsize i = 0; i < n; i++) {
        jchar ch;
        (*env)->GetStringRegion(env, name, i, 1, &ch);
        pending.name[i] = (char)ch;
    }
    pending.times = times;
    return pthread_create(&pending.thread, NULL, run_loop, &pending) == 0;
}

/* Waits for that thread: {failed runs, last failing status, was attached before}. */
JNIEXPORT jintArray JNICALL Java_org_vtnh_NativeHost_join(JNIEnv *env, jclass c) {
    (void)c;
    pthread_join(pending.thread, NULL);
    jint out[3] = {pending.failed, pending.last_rc, pending.attached};
    jintArray a = (*env)->NewIntArray(env, 3);
    if (a) (*env)->SetIntArrayRegion(env, a, 0, 3, out);
    return a;
}

static int echo(const char *name, void *user) {
    (void)name;
    (void)user;
    return vtnh_set("echo", vtnh_in_get("n"));
}

static long long now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static size_t touch(const char *s) { return s ? strlen(s) : 0; }

static size_t touch_list(int n, const char *(*at)(int)) {
    size_t k = 0;
    for (int i = 0; i < n; i++) k += touch(at(i));
    return k;
}

/* times runs of a C handler that does what the suite's trivial Java handler
 * does (echo = n), each making the library calls that a run through the
 * binding makes and reading every text the binding copies; the nanoseconds
 * they took. */
JNIEXPORT jlong JNICALL Java_org_vtnh_NativeHost_cRuns(JNIEnv *env, jclass c, jint times) {
    (void)env;
    (void)c;
    if (vtnh_register("CEcho", echo, NULL) != VTNH_OK) return -1;
    volatile size_t sink = 0;
    long long t0 = now_ns();
    for (int i = 0; i < times; i++) {
        size_t k = 0;
        if (vtnh_invoke_begin("CEcho") != VTNH_OK || vtnh_arg_set("n", "1") != VTNH_OK) return -1;
        int rc = vtnh_invoke();
        if (rc != VTNH_OK) k += touch(vtnh_result_error());
        k += (size_t)(vtnh_result_ok() + vtnh_result_dismiss() + vtnh_result_go_back() +
                      vtnh_result_reload() + vtnh_result_close() + vtnh_result_has_result());
        k += touch(vtnh_result_message()) + touch(vtnh_result_message_key());
        k += touch(vtnh_result_new_page()) + touch(vtnh_result_item());
        k += touch_list(vtnh_result_setting_count(), vtnh_result_setting);
        k += touch_list(vtnh_log_count(), vtnh_log_key) +
             touch_list(vtnh_log_count(), vtnh_log_text);
        k += touch_list(vtnh_alert_count(), vtnh_alert);
        int n = vtnh_out_count();
        for (int j = 0; j < n; j++) {
            const char *key = vtnh_out_key(j);
            k += touch(key) + touch(vtnh_out_value(key)) + (size_t)vtnh_out_changed(key);
        }
        k += touch_list(vtnh_out_removed_count(), vtnh_out_removed);
        k += touch(vtnh_out_item_json()) + touch(vtnh_result_json());
        k += touch_list(vtnh_warning_count(), vtnh_warning);
        sink += k;
    }
    long long t1 = now_ns();
    (void)sink;
    vtnh_unregister("CEcho");
    return (jlong)(t1 - t0);
}

/* The binding's own conversions (jni/text.c, built in here too), for the
 * suite to hold against Java's UTF-8 coder. */
JNIEXPORT jstring JNICALL Java_org_vtnh_NativeHost_decode(JNIEnv *env, jclass c, jbyteArray bytes) {
    (void)c;
    jsize n = (*env)->GetArrayLength(env, bytes);
    unsigned char in[4096];
    uint16_t out[4096];
    if (n > (jsize)sizeof in) return NULL;
    (*env)->GetByteArrayRegion(env, bytes, 0, n, (jbyte *)in);
    size_t k = text_to_utf16(in, (size_t)n, out);
    return (*env)->NewString(env, out, (jsize)k);
}

/* The UTF-8 form of s, or null when it has none (a NUL, an unpaired surrogate). */
JNIEXPORT jbyteArray JNICALL Java_org_vtnh_NativeHost_encode(JNIEnv *env, jclass c, jstring s) {
    (void)c;
    jsize n = (*env)->GetStringLength(env, s);
    uint16_t in[1024];
    char out[3 * 1024 + 1];
    if (n > 1024) return NULL;
    (*env)->GetStringRegion(env, s, 0, n, in);
    enum text_problem problem;
    size_t at = 0;
    size_t k = text_to_utf8(in, (size_t)n, out, &problem, &at);
    if (problem != TEXT_OK) return NULL;
    jbyteArray a = (*env)->NewByteArray(env, (jsize)k);
    if (a) (*env)->SetByteArrayRegion(env, a, 0, (jsize)k, (const jbyte *)out);
    return a;
}
