/* SPDX-License-Identifier: MIT */
/* The JNI library of the Java binding: the native methods of org.vtnh.Native
 * (registered in JNI_OnLoad, so that nothing but JNI_OnLoad is exported), and
 * the entry points the library calls back, which hand over to
 * org.vtnh.Dispatch.
 *
 * Every library text crosses as real UTF-8 (jtext.h). Each entry point runs
 * in a local frame of its own, so that a thread calling the library in a
 * loop from native code keeps no local reference; a thread the JVM did not
 * start is attached on its first callback and detached when it ends. The
 * library holds a global reference to each Java handler (its user pointer)
 * and to each installed callback; this file creates and deletes them all and
 * counts them (Native.liveReferences). No Java exception is left pending
 * when the library regains control. */
#include <jni.h>
#include <pthread.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "jtext.h"
#include "vtnh.h"

static JavaVM *vm;
static pthread_key_t detach_key;
static jclass dispatch_class, result_class, scan_class, located_class, string_class;
/* Dispatch.DEFERRED: a validation callback's answer will come later. */
static jobject deferred_marker;
static jmethodID m_handler, m_alert, m_translate, m_indicator, m_uuid, m_validation, m_refused,
    m_failure, m_result_init, m_scan_init, m_located_init;
/* The global references made for the host's objects, changed under the
 * binding's lock only (every call that makes or deletes one holds it). */
static int live_refs;

/* Callbacks (and handlers) of this thread in progress: inside one, the
 * library refuses what changes it. */
static pthread_key_t depth_key;

/* A thread-specific value through a pthread key rather than compiler TLS,
 * which would tie the library to the C library's own TLS entry points. */
static int callback_depth(void) { return (int)(intptr_t)pthread_getspecific(depth_key); }

static void add_depth(int d) {
    pthread_setspecific(depth_key, (void *)(intptr_t)(callback_depth() + d));
}

/* ---- Global references ---------------------------------------------------- */

static jobject hold(JNIEnv *env, jobject obj) {
    if (!obj) return NULL;
    jobject ref = (*env)->NewGlobalRef(env, obj);
    if (ref) live_refs++;
    return ref;
}

static void let_go(JNIEnv *env, jobject ref) {
    if (!ref) return;
    (*env)->DeleteGlobalRef(env, ref);
    live_refs--;
}

/* ---- Failures --------------------------------------------------------------- */

/* Throws the VtnhException (VtnhBusyException for the busy status) of rc with
 * the library's last error. */
static void throw_status(JNIEnv *env, int rc) {
    jstring message = jtext_new(env, vtnh_last_error());
    if ((*env)->ExceptionCheck(env)) return;
    jthrowable e =
        (jthrowable)(*env)->CallStaticObjectMethod(env, dispatch_class, m_failure, rc, message);
    if (e && !(*env)->ExceptionCheck(env)) (*env)->Throw(env, e);
    (*env)->DeleteLocalRef(env, e);
    (*env)->DeleteLocalRef(env, message);
}

static void check(JNIEnv *env, int rc) {
    if (rc != VTNH_OK) throw_status(env, rc);
}

/* ---- Threads and frames of the entry points ------------------------------- */

static void detach_at_exit(void *env) {
    (void)env;
    (*vm)->DetachCurrentThread(vm);
}

/* The JNIEnv of this thread, attached (as a daemon, detached when the thread
 * ends) when the JVM did not start it, with a local frame pushed; NULL when
 * the thread cannot be attached. */
static JNIEnv *enter(jint locals) {
    JNIEnv *env = NULL;
    jint r = (*vm)->GetEnv(vm, (void **)&env, JNI_VERSION_1_6);
    if (r == JNI_EDETACHED) {
        JavaVMAttachArgs args = {JNI_VERSION_1_6, "vtnh native caller", NULL};
#ifdef __ANDROID__
        r = (*vm)->AttachCurrentThreadAsDaemon(vm, &env, &args);
#else
        r = (*vm)->AttachCurrentThreadAsDaemon(vm, (void **)&env, &args);
#endif
        if (r == JNI_OK && pthread_setspecific(detach_key, env) != 0) {
            (*vm)->DetachCurrentThread(vm);
            r = JNI_ERR;
        }
    }
    if (r != JNI_OK || !env) return NULL;
    if ((*env)->PushLocalFrame(env, locals) < 0) {
        (*env)->ExceptionClear(env);
        return NULL;
    }
    add_depth(1);
    return env;
}

/* Pops the frame; a Java exception that got this far is dropped (Dispatch
 * catches everything a host's code throws; this is only what Dispatch
 * itself could not help, such as a StackOverflowError). Returns whether one
 * was pending. */
static int leave(JNIEnv *env) {
    int thrown = (*env)->ExceptionCheck(env);
    if (thrown) (*env)->ExceptionClear(env);
    (*env)->PopLocalFrame(env, NULL);
    add_depth(-1);
    return thrown;
}

/* A host text refused: kept as the run's callback exception, and for the
 * validation answer also the run's failure. */
static void refuse(JNIEnv *env, const char *what, const char *quoted, enum text_problem problem,
                   size_t at, int fail_run) {
    char why[96];
    text_problem_message(problem, at, why, sizeof why);
    size_t cap = strlen(what) + (quoted ? strlen(quoted) : 0) + sizeof why + 32;
    char *message = malloc(cap);
    if (!message) return;
    if (quoted)
        snprintf(message, cap, "%s \"%s\" refused: %s", what, quoted, why);
    else
        snprintf(message, cap, "%s refused: %s", what, why);
    jstring text = jtext_new(env, message);
    if (text) (*env)->CallStaticVoidMethod(env, dispatch_class, m_refused, text);
    if (fail_run) (void)vtnh_handler_fail(message);
    free(message);
}

/* ---- Entry points the library calls ---------------------------------------- */

static int handler_entry(const char *name, void *user) {
    (void)name;
    JNIEnv *env = enter(16);
    if (!env)
        return vtnh_handler_fail("the Java handler's thread could not be attached to the JVM");
    int rc = (*env)->CallStaticIntMethod(env, dispatch_class, m_handler, (jobject)user);
    if (leave(env)) rc = vtnh_handler_fail("the Java handler failed in the binding");
    return rc;
}

static void alert_entry(const char *text, void *user) {
    JNIEnv *env = enter(8);
    if (!env) return;
    jstring t = jtext_new(env, text ? text : "");
    if (t) (*env)->CallStaticVoidMethod(env, dispatch_class, m_alert, (jobject)user, t);
    leave(env);
}

/* The last translation handed out, valid until the next call. */
static char *translation;

static void drop_translation(void) {
    free(translation);
    translation = NULL;
}

/* Calls the Dispatch method m with the callback user and the texts a and b
 * (none when a is NULL) and copies its answer into t. Returns 1 with an
 * answer; 2 for a validation answer that comes later (the run deferred); 0
 * without one: null, an exception (Dispatch keeps it), or a text without a
 * UTF-8 form (problem and at say why; else problem is TEXT_OK). */
static int ask(JNIEnv *env, jmethodID m, void *user, const char *a, const char *b, struct jtext *t,
               enum text_problem *problem, size_t *at) {
    *problem = TEXT_OK;
    jstring answer = NULL;
    if (!a) {
        answer = (jstring)(*env)->CallStaticObjectMethod(env, dispatch_class, m, (jobject)user);
    } else {
        jstring x = jtext_new(env, a);
        jstring y = x ? jtext_new(env, b) : NULL;
        if (y)
            answer = (jstring)(*env)->CallStaticObjectMethod(env, dispatch_class, m, (jobject)user,
                                                             x, y);
    }
    if (!answer || (*env)->ExceptionCheck(env)) return 0;
    if ((*env)->IsSameObject(env, answer, deferred_marker)) return 2;
    return jtext_try(env, answer, t, problem, at) ? 1 : 0;
}

static const char *translate_entry(const char *key, const char *display, void *user) {
    drop_translation();
    JNIEnv *env = enter(8);
    if (!env) return NULL;
    struct jtext t;
    enum text_problem problem;
    size_t at = 0;
    if (!key) key = "";
    if (ask(env, m_translate, user, key, display ? display : "", &t, &problem, &at)) {
        translation = malloc(t.n + 1);
        if (translation) memcpy(translation, t.s, t.n + 1);
        jtext_free(&t);
    } else if (problem != TEXT_OK) {
        refuse(env, "the translation of", key, problem, at, 0);
    }
    leave(env);
    return translation;
}

static void indicator_entry(int on, void *user) {
    JNIEnv *env = enter(4);
    if (!env) return;
    (*env)->CallStaticVoidMethod(env, dispatch_class, m_indicator, (jobject)user,
                                 on ? JNI_TRUE : JNI_FALSE);
    leave(env);
}

static int uuid_entry(char *buf, size_t cap, void *user) {
    JNIEnv *env = enter(4);
    if (!env) return -1;
    int rc = -1;
    struct jtext t;
    enum text_problem problem;
    size_t at = 0;
    if (ask(env, m_uuid, user, NULL, NULL, &t, &problem, &at)) {
        if (t.n <= cap) {
            memcpy(buf, t.s, t.n);
            rc = 0;
        } else {
            char what[96];
            snprintf(what, sizeof what, "the identifier refused: %zu bytes; at most %zu fit", t.n,
                     cap);
            jstring text = jtext_new(env, what);
            if (text) (*env)->CallStaticVoidMethod(env, dispatch_class, m_refused, text);
        }
        jtext_free(&t);
    } else if (problem != TEXT_OK) {
        refuse(env, "the identifier", NULL, problem, at, 0);
    }
    if (leave(env)) rc = -1;
    return rc;
}

/* An answer larger than the library's first buffer, waiting for the second
 * call, which brings a buffer of exactly its size for the same request. */
static struct {
    char *answer, *service, *request;
    size_t n;
} pending;

static void drop_pending(void) {
    free(pending.answer);
    free(pending.service);
    free(pending.request);
    memset(&pending, 0, sizeof pending);
}

static char *copy(const char *s) {
    size_t n = strlen(s) + 1;
    char *c = malloc(n);
    if (c) memcpy(c, s, n);
    return c;
}

static int validation_entry(const char *service, const char *request, char *buf, int cap,
                            void *user) {
    if (!service) service = "";
    if (!request) request = "";
    if (pending.answer && cap >= 0 && pending.n == (size_t)cap &&
        strcmp(pending.service, service) == 0 && strcmp(pending.request, request) == 0) {
        memcpy(buf, pending.answer, pending.n);
        drop_pending();
        return 0;
    }
    drop_pending();
    JNIEnv *env = enter(8);
    if (!env) return -1;
    int rc = -1;
    struct jtext t;
    enum text_problem problem;
    size_t at = 0;
    int asked = ask(env, m_validation, user, service, request, &t, &problem, &at);
    if (asked == 2) {
        rc = VTNH_PENDING;
    } else if (asked) {
        if (cap >= 0 && t.n <= (size_t)cap) {
            memcpy(buf, t.s, t.n);
            rc = 0;
        } else if (t.n <= (size_t)VTNH_VALIDATION_MAX_CAP + 1) {
            /* Asks for the larger buffer; the library refuses a size over its
             * limit and fails the run saying so. */
            pending.answer = malloc(t.n);
            pending.service = copy(service);
            pending.request = copy(request);
            if (pending.answer && pending.service && pending.request) {
                memcpy(pending.answer, t.s, t.n);
                pending.n = t.n;
                rc = (int)t.n;
            } else {
                drop_pending();
            }
        } else {
            rc = VTNH_VALIDATION_MAX_CAP + 1;
        }
        jtext_free(&t);
    } else if (problem != TEXT_OK) {
        refuse(env, "the response of the validation service", service, problem, at, 1);
    }
    if (leave(env)) rc = -1;
    return rc;
}

/* What the callbacks of a run leave behind, dropped when it ends. */
static void run_finished(void) {
    drop_translation();
    drop_pending();
}

/* ---- Lists ------------------------------------------------------------------- */

static jobjectArray texts(JNIEnv *env, int n, const char *(*at)(int)) {
    if (n < 0) n = 0;
    jobjectArray a = (*env)->NewObjectArray(env, n, string_class, NULL);
    for (int i = 0; a && i < n; i++) {
        jstring s = jtext_new(env, at(i));
        if ((*env)->ExceptionCheck(env)) return NULL;
        (*env)->SetObjectArrayElement(env, a, i, s);
        (*env)->DeleteLocalRef(env, s);
    }
    return a;
}

/* A list whose count is a status when the library could not build it, or
 * refused (another thread inside). */
static jobjectArray built(JNIEnv *env, int n, const char *(*at)(int)) {
    if (n < 0) {
        throw_status(env, n);
        return NULL;
    }
    return texts(env, n, at);
}

/* ---- Native methods: lifecycle, errors, warnings ---------------------------- */

static jobject callbacks[5];

static void let_go_of_callbacks(JNIEnv *env) {
    for (int i = 0; i < 5; i++) {
        let_go(env, callbacks[i]);
        callbacks[i] = NULL;
    }
    run_finished();
}

static jstring n_version(JNIEnv *env, jclass c) {
    (void)c;
    return jtext_new(env, vtnh_version());
}

static jstring n_last_error(JNIEnv *env, jclass c) {
    (void)c;
    return jtext_new(env, vtnh_last_error());
}

static jstring n_strerror(JNIEnv *env, jclass c, jint code) {
    (void)c;
    return jtext_new(env, vtnh_strerror(code));
}

/* The library's refusals of a call that changes its frame: inside a handler
 * (invalid argument) or while another thread is inside. */
static int refused_frame_change(int rc) {
    return rc == VTNH_ERR_INVALID_ARG || rc == VTNH_ERR_BUSY;
}

static jint n_init(JNIEnv *env, jclass c) {
    (void)c;
    int rc = vtnh_init();
    /* Whatever the library released, it no longer calls. */
    if (!refused_frame_change(rc)) let_go_of_callbacks(env);
    return rc;
}

/* VTNH_OK when the library released its state, else the refusal: inside a
 * handler or callback of this thread, or with another thread inside. */
static jint n_shutdown(JNIEnv *env, jclass c) {
    (void)c;
    vtnh_shutdown();
    if (callback_depth() > 0) return VTNH_ERR_INVALID_ARG;
    /* Uninitialised, the library counts no handler; a refused call answers
     * with the refusal. */
    int count = vtnh_count();
    if (count != 0) return count < 0 ? count : VTNH_ERR_INVALID_ARG;
    let_go_of_callbacks(env);
    return VTNH_OK;
}

static jobjectArray n_warnings(JNIEnv *env, jclass c) {
    (void)c;
    return built(env, vtnh_warning_count(), vtnh_warning);
}

static void n_warnings_clear(JNIEnv *env, jclass c) {
    (void)c;
    check(env, vtnh_warnings_clear());
}

static void n_set_busy_timeout(JNIEnv *env, jclass c, jint milliseconds) {
    (void)c;
    check(env, vtnh_set_busy_timeout(milliseconds));
}

static jint n_live_references(JNIEnv *env, jclass c) {
    (void)env;
    (void)c;
    return live_refs;
}

/* ---- Registry ----------------------------------------------------------------- */

static jlong n_register(JNIEnv *env, jclass c, jstring name, jobject registration) {
    (void)c;
    struct jtext n;
    if (!jtext_get(env, name, "name", &n)) return 0;
    jobject ref = hold(env, registration);
    jlong handle = 0;
    if (!ref) {
        if (!(*env)->ExceptionCheck(env)) throw_status(env, VTNH_ERR_OOM);
    } else {
        int rc = vtnh_register(n.s, handler_entry, ref);
        if (rc == VTNH_OK) {
            handle = (jlong)(intptr_t)ref;
        } else {
            let_go(env, ref);
            throw_status(env, rc);
        }
    }
    jtext_free(&n);
    return handle;
}

static void n_release(JNIEnv *env, jclass c, jlong handle) {
    (void)c;
    let_go(env, (jobject)(intptr_t)handle);
}

static void n_unregister(JNIEnv *env, jclass c, jstring name) {
    (void)c;
    struct jtext n;
    if (!jtext_get(env, name, "name", &n)) return;
    check(env, vtnh_unregister(n.s));
    jtext_free(&n);
}

/* A query of one text, such as vtnh_is_registered(name); a negative answer
 * is a refusal (another thread inside) and thrown. */
static jint query(JNIEnv *env, jstring arg, const char *what, int (*fn)(const char *)) {
    struct jtext t;
    if (!jtext_get(env, arg, what, &t)) return 0;
    int r = fn(t.s);
    jtext_free(&t);
    if (r < 0) throw_status(env, r);
    return r;
}

/* A count, thrown when it is a refusal. */
static jint counted(JNIEnv *env, int r) {
    if (r < 0) throw_status(env, r);
    return r;
}

/* A text getter of one text, such as vtnh_context_get(key). */
static jstring lookup(JNIEnv *env, jstring arg, const char *what, const char *(*fn)(const char *)) {
    struct jtext t;
    if (!jtext_get(env, arg, what, &t)) return NULL;
    jstring r = jtext_new(env, fn(t.s));
    jtext_free(&t);
    return r;
}

/* A status call of one or two texts. */
static void call1(JNIEnv *env, jstring a, const char *what, int (*fn)(const char *)) {
    struct jtext t;
    if (!jtext_get(env, a, what, &t)) return;
    check(env, fn(t.s));
    jtext_free(&t);
}

static int call2_status(JNIEnv *env, jstring a, const char *wa, jstring b, const char *wb,
                        int (*fn)(const char *, const char *), int *rc) {
    struct jtext x, y;
    if (!jtext_get(env, a, wa, &x)) return 0;
    if (!jtext_get(env, b, wb, &y)) {
        jtext_free(&x);
        return 0;
    }
    *rc = fn(x.s, y.s);
    jtext_free(&x);
    jtext_free(&y);
    return 1;
}

static void call2(JNIEnv *env, jstring a, const char *wa, jstring b, const char *wb,
                  int (*fn)(const char *, const char *)) {
    int rc;
    if (call2_status(env, a, wa, b, wb, fn, &rc)) check(env, rc);
}

static jboolean n_is_registered(JNIEnv *env, jclass c, jstring name) {
    (void)c;
    return query(env, name, "name", vtnh_is_registered) == 1;
}

static jboolean n_is_builtin(JNIEnv *env, jclass c, jstring name) {
    (void)c;
    return query(env, name, "name", vtnh_is_builtin) == 1;
}

static jobjectArray n_handlers(JNIEnv *env, jclass c) {
    (void)c;
    return built(env, vtnh_count(), vtnh_name);
}

/* ---- Context and callbacks ---------------------------------------------------- */

static void n_set_context(JNIEnv *env, jclass c, jstring key, jstring value) {
    (void)c;
    call2(env, key, "key", value, "value", vtnh_set_context);
}

static jstring n_context(JNIEnv *env, jclass c, jstring key) {
    (void)c;
    return lookup(env, key, "key", vtnh_context_get);
}

static int install(int which, jobject ref) {
    switch (which) {
        case 0:
            return vtnh_set_alert_cb(ref ? alert_entry : NULL, ref);
        case 1:
            return vtnh_set_translate_cb(ref ? translate_entry : NULL, ref);
        case 2:
            return vtnh_set_indicator_cb(ref ? indicator_entry : NULL, ref);
        case 3:
            return vtnh_set_uuid_cb(ref ? uuid_entry : NULL, ref);
        default:
            return vtnh_set_validation_cb(ref ? validation_entry : NULL, ref);
    }
}

/* Installs callback (null removes) as callback number which: alert,
 * translate, indicator, uuid, validation. */
static void n_set_callback(JNIEnv *env, jclass c, jint which, jobject callback) {
    (void)c;
    if (which < 0 || which > 4) return;
    jobject ref = hold(env, callback);
    if (callback && !ref) {
        if (!(*env)->ExceptionCheck(env)) throw_status(env, VTNH_ERR_OOM);
        return;
    }
    int rc = install(which, ref);
    if (rc != VTNH_OK) {
        let_go(env, ref);
        throw_status(env, rc);
        return;
    }
    let_go(env, callbacks[which]);
    callbacks[which] = ref;
    if (which == 4) drop_pending();
}

/* ---- Scans, lists, catalogue ----------------------------------------------------- */

/* Outside a run the warnings held are cleared first, so that they are then
 * this scan's alone; inside one (a handler or callback of this thread) the
 * run's stay and the scan's are those it adds. */
static jobject n_scan(JNIEnv *env, jclass c, jstring json) {
    (void)c;
    struct jtext t;
    if (!jtext_get(env, json, "templateJson", &t)) return NULL;
    int clear_first = callback_depth() == 0;
    if (clear_first) vtnh_warnings_clear();
    int before = clear_first ? 0 : vtnh_warning_count();
    int n = vtnh_scan_template(t.s);
    jtext_free(&t);
    if (n < 0) {
        throw_status(env, n);
        return NULL;
    }
    int after = vtnh_warning_count();
    if (before < 0) before = 0;
    jobjectArray warnings =
        (*env)->NewObjectArray(env, after > before ? after - before : 0, string_class, NULL);
    for (int i = before; warnings && i < after; i++) {
        jstring s = jtext_new(env, vtnh_warning(i));
        if ((*env)->ExceptionCheck(env)) return NULL;
        (*env)->SetObjectArrayElement(env, warnings, i - before, s);
        (*env)->DeleteLocalRef(env, s);
    }
    if (!warnings) return NULL;
    return (*env)->NewObject(env, scan_class, m_scan_init, n, warnings);
}

/* The UTF-16 index of each byte offset at[i] (-1 stays -1) of the UTF-8
 * text s: one pass over the text, in the offsets' order. */
struct spot {
    int offset;
    int *slot;
};

static int by_offset(const void *a, const void *b) {
    int x = ((const struct spot *)a)->offset, y = ((const struct spot *)b)->offset;
    return (x > y) - (x < y);
}

static int to_char_indices(const unsigned char *s, size_t n, int *at, size_t count) {
    struct spot *spots = malloc((count ? count : 1) * sizeof *spots);
    if (!spots) return 0;
    size_t k = 0;
    for (size_t i = 0; i < count; i++)
        if (at[i] >= 0) spots[k++] = (struct spot){at[i], &at[i]};
    qsort(spots, k, sizeof *spots, by_offset);
    size_t pos = 0;
    int units = 0;
    for (size_t i = 0; i < k; i++) {
        for (; pos < (size_t)spots[i].offset && pos < n; pos++)
            if ((s[pos] & 0xC0) != 0x80) units += s[pos] >= 0xF0 ? 2 : 1;
        *spots[i].slot = units;
    }
    free(spots);
    return 1;
}

typedef int (*located_fn)(const char *, size_t, const vtnh_scan_site **, int *);

/* A located (or structure) scan through scan: the count, and per site its
 * kind and four offsets (as indices into the Java string) and its text. The
 * warnings are cleared first as for n_scan. */
static jobject scan_sites(JNIEnv *env, jstring json, located_fn scan) {
    struct jtext t;
    if (!jtext_get(env, json, "templateJson", &t)) return NULL;
    if (callback_depth() == 0) vtnh_warnings_clear();
    const vtnh_scan_site *sites = NULL;
    int count = 0;
    int n = scan(t.s, t.n, &sites, &count);
    jobject r = NULL;
    if (n < 0) {
        throw_status(env, n);
    } else {
        size_t k = count > 0 ? (size_t)count : 0;
        /* Per site its kind, then its four offsets, converted together. */
        jint *ints = malloc((5 * k + 1) * sizeof *ints);
        int *offsets = malloc((4 * k + 1) * sizeof *offsets);
        if (ints && offsets) {
            for (size_t i = 0; i < k; i++) {
                offsets[4 * i] = sites[i].offset;
                offsets[4 * i + 1] = sites[i].type_offset;
                offsets[4 * i + 2] = sites[i].member_offset;
                offsets[4 * i + 3] = sites[i].value_offset;
            }
        }
        jintArray layout = NULL;
        jobjectArray texts_out = NULL;
        if (ints && offsets && to_char_indices((const unsigned char *)t.s, t.n, offsets, 4 * k)) {
            for (size_t i = 0; i < k; i++) {
                ints[5 * i] = sites[i].kind;
                for (size_t j = 0; j < 4; j++) ints[5 * i + 1 + j] = offsets[4 * i + j];
            }
            layout = (*env)->NewIntArray(env, (jsize)(5 * k));
            texts_out = layout ? (*env)->NewObjectArray(env, (jsize)k, string_class, NULL) : NULL;
        }
        if (texts_out) {
            (*env)->SetIntArrayRegion(env, layout, 0, (jsize)(5 * k), ints);
            for (size_t i = 0; i < k && !(*env)->ExceptionCheck(env); i++) {
                jstring text = jtext_new(env, sites[i].text);
                (*env)->SetObjectArrayElement(env, texts_out, (jsize)i, text);
                (*env)->DeleteLocalRef(env, text);
            }
            if (!(*env)->ExceptionCheck(env))
                r = (*env)->NewObject(env, located_class, m_located_init, n, layout, texts_out);
        }
        if (!r && !(*env)->ExceptionCheck(env)) throw_status(env, VTNH_ERR_OOM);
        free(ints);
        free(offsets);
    }
    jtext_free(&t);
    return r;
}

static jobject n_scan_located(JNIEnv *env, jclass c, jstring json) {
    (void)c;
    return scan_sites(env, json, vtnh_scan_located);
}

static jobject n_scan_structure(JNIEnv *env, jclass c, jstring json) {
    (void)c;
    return scan_sites(env, json, vtnh_scan_structure);
}

static void n_scan_reset(JNIEnv *env, jclass c) {
    (void)env;
    (void)c;
    vtnh_scan_reset();
}

static jint n_scan_node_count(JNIEnv *env, jclass c) {
    (void)c;
    return counted(env, vtnh_scan_node_count());
}

static jint n_scan_empty_count(JNIEnv *env, jclass c) {
    (void)c;
    return counted(env, vtnh_scan_empty_count());
}

static jint n_required_refs(JNIEnv *env, jclass c, jstring name) {
    (void)c;
    return query(env, name, "name", vtnh_required_refs);
}

static jobjectArray n_required(JNIEnv *env, jclass c) {
    (void)c;
    return built(env, vtnh_required_count(), vtnh_required);
}

static jobjectArray n_missing(JNIEnv *env, jclass c) {
    (void)c;
    return built(env, vtnh_missing_count(), vtnh_missing);
}

static jobjectArray n_known_names(JNIEnv *env, jclass c) {
    (void)c;
    return texts(env, vtnh_known_count(), vtnh_known_name);
}

static jstring n_known_kind(JNIEnv *env, jclass c, jstring name) {
    (void)c;
    return lookup(env, name, "name", vtnh_known_kind);
}

/* ---- The run ------------------------------------------------------------------------ */

enum {
    FLAG_OK = 1,
    FLAG_DISMISS = 2,
    FLAG_GO_BACK = 4,
    FLAG_RELOAD = 8,
    FLAG_CLOSE = 16,
    FLAG_HAS_RESULT = 32
};

/* A run's outcome on its way to Java: every text's UTF-8 bytes one after
 * the other, and a layout of ints (counts, flags, each text's offset and
 * length, -1 for NULL), so that the whole result crosses in two arrays. */
struct outcome {
    char *bytes;
    size_t n, cap;
    jint *ints;
    size_t count, room;
    int failed;
    char small_bytes[2048];
    jint small_ints[128];
};

static void *grow(void *p, void *small, size_t *cap, size_t need, size_t size) {
    size_t c = *cap * 2;
    while (c < need) c *= 2;
    void *q = p == small ? malloc(c * size) : realloc(p, c * size);
    if (!q) return NULL;
    if (p == small) memcpy(q, small, *cap * size);
    *cap = c;
    return q;
}

static void put_int(struct outcome *o, jint v) {
    if (o->failed) return;
    if (o->count == o->room) {
        jint *q = grow(o->ints, o->small_ints, &o->room, o->count + 1, sizeof(jint));
        if (!q) {
            o->failed = 1;
            return;
        }
        o->ints = q;
    }
    o->ints[o->count++] = v;
}

static void put_text(struct outcome *o, const char *s) {
    size_t len = s ? strlen(s) : 0;
    if (!s || o->failed || o->n + len > 0x7FFFFFFF) {
        if (s) o->failed = 1;
        put_int(o, -1);
        put_int(o, -1);
        return;
    }
    if (o->n + len > o->cap) {
        char *q = grow(o->bytes, o->small_bytes, &o->cap, o->n + len, 1);
        if (!q) {
            o->failed = 1;
            return;
        }
        o->bytes = q;
    }
    memcpy(o->bytes + o->n, s, len);
    put_int(o, (jint)o->n);
    put_int(o, (jint)len);
    o->n += len;
}

static void put_texts(struct outcome *o, int n, const char *(*at)(int)) {
    for (int i = 0; i < n; i++) put_text(o, at(i));
}

static int count(int n) { return n < 0 ? 0 : n; }

/* The whole outcome of the run just made, as an org.vtnh.Result: texts in
 * the order the Result constructor reads them. */
static jobject result(JNIEnv *env, jstring handler, int rc, jobject run) {
    struct outcome o;
    memset(&o, 0, offsetof(struct outcome, small_bytes));
    o.bytes = o.small_bytes;
    o.cap = sizeof o.small_bytes;
    o.ints = o.small_ints;
    o.room = sizeof o.small_ints / sizeof o.small_ints[0];
    const char *error = NULL;
    if (rc != VTNH_OK) {
        error = vtnh_result_error();
        if (!error) error = vtnh_last_error();
    }
    int settings_objects = count(vtnh_result_setting_count()), log = count(vtnh_log_count()),
        alerts = count(vtnh_alert_count()), settings = count(vtnh_out_count()),
        removed = count(vtnh_out_removed_count()), warnings = count(vtnh_warning_count());
    put_int(&o, (vtnh_result_ok() == 1 ? FLAG_OK : 0) |
                    (vtnh_result_dismiss() == 1 ? FLAG_DISMISS : 0) |
                    (vtnh_result_go_back() == 1 ? FLAG_GO_BACK : 0) |
                    (vtnh_result_reload() == 1 ? FLAG_RELOAD : 0) |
                    (vtnh_result_close() == 1 ? FLAG_CLOSE : 0) |
                    (vtnh_result_has_result() == 1 ? FLAG_HAS_RESULT : 0));
    put_int(&o, settings_objects);
    put_int(&o, log);
    put_int(&o, alerts);
    put_int(&o, settings);
    put_int(&o, removed);
    put_int(&o, warnings);
    put_text(&o, error ? error : "");
    put_text(&o, vtnh_result_message());
    put_text(&o, vtnh_result_message_key());
    put_text(&o, vtnh_result_new_page());
    put_text(&o, vtnh_result_item());
    put_text(&o, vtnh_out_item_json());
    put_text(&o, vtnh_result_json());
    put_texts(&o, settings_objects, vtnh_result_setting);
    put_texts(&o, log, vtnh_log_key);
    put_texts(&o, log, vtnh_log_text);
    put_texts(&o, alerts, vtnh_alert);
    for (int i = 0; i < settings; i++) {
        const char *key = vtnh_out_key(i);
        put_text(&o, key);
        put_text(&o, vtnh_out_value(key));
        put_int(&o, vtnh_out_changed(key) == 1);
    }
    put_texts(&o, removed, vtnh_out_removed);
    put_texts(&o, warnings, vtnh_warning);
    jobject r = NULL;
    if (o.failed) {
        (*env)->ThrowNew(env, (*env)->FindClass(env, "java/lang/OutOfMemoryError"),
                         "vtnh: no memory for a run's result");
    } else {
        jbyteArray bytes = (*env)->NewByteArray(env, (jsize)o.n);
        jintArray ints = bytes ? (*env)->NewIntArray(env, (jsize)o.count) : NULL;
        if (ints) {
            (*env)->SetByteArrayRegion(env, bytes, 0, (jsize)o.n, (const jbyte *)o.bytes);
            (*env)->SetIntArrayRegion(env, ints, 0, (jsize)o.count, o.ints);
            r = (*env)->NewObject(env, result_class, m_result_init, handler, rc, bytes, ints, run);
        }
        (*env)->DeleteLocalRef(env, bytes);
        (*env)->DeleteLocalRef(env, ints);
    }
    if (o.bytes != o.small_bytes) free(o.bytes);
    if (o.ints != o.small_ints) free(o.ints);
    return r;
}

/* keys[i] null: values[i] is a JSON settings object to merge. */
static jobject n_run(JNIEnv *env, jclass c, jstring name, jobjectArray keys, jobjectArray values,
                     jstring item, jobject run) {
    (void)c;
    jsize n = keys ? (*env)->GetArrayLength(env, keys) : 0;
    struct jtext small[8];
    struct jtext *texts_in =
        2 * (size_t)n + 2 <= 8 ? small : malloc((2 * (size_t)n + 2) * sizeof *texts_in);
    if (!texts_in) {
        throw_status(env, VTNH_ERR_OOM);
        return NULL;
    }
    /* Every text is copied and checked before the library sees any. */
    jsize got = 0;
    int ok = jtext_get(env, name, "handler", &texts_in[0]) &&
             jtext_get(env, item, "itemJson", &texts_in[1]);
    got = ok ? 2 : (texts_in[0].s ? 1 : 0);
    for (jsize i = 0; ok && i < n; i++) {
        jstring k = (jstring)(*env)->GetObjectArrayElement(env, keys, i);
        jstring v = (jstring)(*env)->GetObjectArrayElement(env, values, i);
        ok = jtext_get(env, k, k ? "key" : "settingsJson", &texts_in[got]);
        if (ok) {
            got++;
            ok = jtext_get(env, v, k ? "value" : "settingsJson", &texts_in[got]);
            if (ok) got++;
        }
        (*env)->DeleteLocalRef(env, k);
        (*env)->DeleteLocalRef(env, v);
    }
    jobject r = NULL;
    if (ok) {
        int rc = vtnh_invoke_begin(texts_in[0].s);
        for (jsize i = 0; rc == VTNH_OK && i < n; i++) {
            const struct jtext *k = &texts_in[2 + 2 * i], *v = k + 1;
            rc = k->s ? vtnh_arg_set(k->s, v->s) : vtnh_arg_set_json(v->s);
        }
        if (rc == VTNH_OK && texts_in[1].s) rc = vtnh_arg_set_item(texts_in[1].s);
        if (rc != VTNH_OK) {
            throw_status(env, rc);
        } else {
            rc = vtnh_invoke();
            run_finished();
            /* A deferred run has no result yet: Java stands in for it. */
            if (rc != VTNH_PENDING) r = result(env, name, rc, run);
        }
    }
    for (jsize i = 0; i < got; i++) jtext_free(&texts_in[i]);
    if (texts_in != small) free(texts_in);
    return r;
}

/* ---- Handler services ----------------------------------------------------------------- */

static jstring n_in(JNIEnv *env, jclass c, jstring key) {
    (void)c;
    return lookup(env, key, "key", vtnh_in_get);
}

static void n_set(JNIEnv *env, jclass c, jstring key, jstring value) {
    (void)c;
    call2(env, key, "key", value, "value", vtnh_set);
}

static void n_log(JNIEnv *env, jclass c, jstring key, jstring display) {
    (void)c;
    call2(env, key, "key", display, "display", vtnh_log_add);
}

static void n_indicator(JNIEnv *env, jclass c, jboolean on) {
    (void)c;
    check(env, vtnh_indicator(on ? 1 : 0));
}

static jstring n_mint_id(JNIEnv *env, jclass c) {
    (void)c;
    return jtext_new(env, vtnh_mint_id());
}

static void n_commit_connection(JNIEnv *env, jclass c, jstring runtime_type, jstring url) {
    (void)c;
    call2(env, runtime_type, "runtimeType", url, "url", vtnh_commit_connection);
}

static jstring n_item_get(JNIEnv *env, jclass c, jstring path) {
    (void)c;
    return lookup(env, path, "path", vtnh_item_get);
}

static void n_item_set(JNIEnv *env, jclass c, jstring name, jstring value) {
    (void)c;
    call2(env, name, "name", value, "value", vtnh_item_set);
}

static jstring n_item_json(JNIEnv *env, jclass c) {
    (void)c;
    return jtext_new(env, vtnh_out_item_json());
}

static void n_set_ok(JNIEnv *env, jclass c, jboolean ok) {
    (void)c;
    check(env, vtnh_result_set_ok(ok ? 1 : 0));
}

static void n_set_message(JNIEnv *env, jclass c, jstring key, jstring display) {
    (void)c;
    call2(env, key, "key", display, "display", vtnh_result_set_message);
}

static void n_set_intent(JNIEnv *env, jclass c, jstring name, jboolean on) {
    (void)c;
    struct jtext t;
    if (!jtext_get(env, name, "name", &t)) return;
    check(env, vtnh_result_set_intent(t.s, on ? 1 : 0));
    jtext_free(&t);
}

static void n_set_new_page(JNIEnv *env, jclass c, jstring json) {
    (void)c;
    call1(env, json, "json", vtnh_result_set_new_page);
}

static void n_set_item(JNIEnv *env, jclass c, jstring json) {
    (void)c;
    call1(env, json, "json", vtnh_result_set_item);
}

static void n_add_setting(JNIEnv *env, jclass c, jstring json) {
    (void)c;
    call1(env, json, "json", vtnh_result_add_setting);
}

static jint n_fail(JNIEnv *env, jclass c, jstring message) {
    (void)c;
    struct jtext t;
    if (!jtext_get(env, message, "message", &t)) return VTNH_ERR_INVALID_ARG;
    int rc = vtnh_handler_fail(t.s);
    jtext_free(&t);
    return rc;
}

/* ---- Deferred runs ---------------------------------------------------------------------- */

static jlong n_defer(JNIEnv *env, jclass c) {
    (void)c;
    vtnh_token token = 0;
    int rc = vtnh_defer(&token);
    if (rc != VTNH_PENDING) {
        throw_status(env, rc);
        return 0;
    }
    return (jlong)token;
}

/* Throws when token is not the pending run's (it was cancelled, or ended by
 * init or shutdown). */
static int no_longer_pending(JNIEnv *env, jlong token) {
    if (vtnh_pending() == (vtnh_token)token) return 0;
    jstring m =
        jtext_new(env, "the run is no longer pending (cancelled, or ended by init or shutdown)");
    jthrowable e = m ? (jthrowable)(*env)->CallStaticObjectMethod(env, dispatch_class, m_failure,
                                                                  VTNH_ERR_CANCELLED, m)
                     : NULL;
    if (e && !(*env)->ExceptionCheck(env)) (*env)->Throw(env, e);
    return 1;
}

/* Ends the pending run of token with the handler of registration (held for
 * the call only); its result, or NULL when the handler deferred it again. */
static jobject n_resume(JNIEnv *env, jclass c, jlong token, jobject registration, jstring name,
                        jobject run) {
    (void)c;
    if (no_longer_pending(env, token)) return NULL;
    jobject ref = hold(env, registration);
    if (!ref) {
        if (!(*env)->ExceptionCheck(env)) throw_status(env, VTNH_ERR_OOM);
        return NULL;
    }
    int rc = vtnh_resume((vtnh_token)token, handler_entry, ref);
    run_finished();
    let_go(env, ref);
    /* The handler that ends a run is a Handler, which never defers again. */
    return rc == VTNH_PENDING ? NULL : result(env, name, rc, run);
}

/* The whole answer of a deferred validation (null: none; a text without a
 * UTF-8 form is refused, and none); the run's result. */
static jobject n_validation_answer(JNIEnv *env, jclass c, jlong token, jstring answer, jstring name,
                                   jobject run) {
    (void)c;
    if (no_longer_pending(env, token)) return NULL;
    struct jtext t;
    enum text_problem problem;
    size_t at = 0;
    if (!jtext_try(env, answer, &t, &problem, &at)) {
        if (problem == TEXT_OK) return NULL;
        refuse(env, "the late response of the validation service", NULL, problem, at, 0);
    }
    int rc = vtnh_validation_answer((vtnh_token)token, t.s);
    jtext_free(&t);
    run_finished();
    return rc == VTNH_PENDING ? NULL : result(env, name, rc, run);
}

static void n_cancel(JNIEnv *env, jclass c, jlong token) {
    (void)c;
    check(env, vtnh_cancel((vtnh_token)token));
}

/* ---- Loading --------------------------------------------------------------------------- */

#define STR "Ljava/lang/String;"
#define STRS "[Ljava/lang/String;"

static const JNINativeMethod methods[] = {
    {"version", "()" STR, (void *)n_version},
    {"lastError", "()" STR, (void *)n_last_error},
    {"statusName", "(I)" STR, (void *)n_strerror},
    {"init", "()I", (void *)n_init},
    {"shutdown", "()I", (void *)n_shutdown},
    {"warnings", "()" STRS, (void *)n_warnings},
    {"warningsClear", "()V", (void *)n_warnings_clear},
    {"liveReferences", "()I", (void *)n_live_references},
    {"setBusyTimeout", "(I)V", (void *)n_set_busy_timeout},
    {"register", "(" STR "Ljava/lang/Object;)J", (void *)n_register},
    {"release", "(J)V", (void *)n_release},
    {"unregister", "(" STR ")V", (void *)n_unregister},
    {"isRegistered", "(" STR ")Z", (void *)n_is_registered},
    {"isBuiltin", "(" STR ")Z", (void *)n_is_builtin},
    {"handlers", "()" STRS, (void *)n_handlers},
    {"setContext", "(" STR STR ")V", (void *)n_set_context},
    {"context", "(" STR ")" STR, (void *)n_context},
    {"setCallback", "(ILjava/lang/Object;)V", (void *)n_set_callback},
    {"scan", "(" STR ")Lorg/vtnh/TemplateScan;", (void *)n_scan},
    {"scanLocated", "(" STR ")Lorg/vtnh/LocatedScan;", (void *)n_scan_located},
    {"scanStructure", "(" STR ")Lorg/vtnh/LocatedScan;", (void *)n_scan_structure},
    {"scanReset", "()V", (void *)n_scan_reset},
    {"scanNodeCount", "()I", (void *)n_scan_node_count},
    {"scanEmptyCount", "()I", (void *)n_scan_empty_count},
    {"requiredRefs", "(" STR ")I", (void *)n_required_refs},
    {"required", "()" STRS, (void *)n_required},
    {"missing", "()" STRS, (void *)n_missing},
    {"knownNames", "()" STRS, (void *)n_known_names},
    {"knownKind", "(" STR ")" STR, (void *)n_known_kind},
    {"run", "(" STR STRS STRS STR "Lorg/vtnh/RunState;)Lorg/vtnh/Result;", (void *)n_run},
    {"in", "(" STR ")" STR, (void *)n_in},
    {"set", "(" STR STR ")V", (void *)n_set},
    {"log", "(" STR STR ")V", (void *)n_log},
    {"indicator", "(Z)V", (void *)n_indicator},
    {"mintId", "()" STR, (void *)n_mint_id},
    {"commitConnection", "(" STR STR ")V", (void *)n_commit_connection},
    {"itemGet", "(" STR ")" STR, (void *)n_item_get},
    {"itemSet", "(" STR STR ")V", (void *)n_item_set},
    {"itemJson", "()" STR, (void *)n_item_json},
    {"setOk", "(Z)V", (void *)n_set_ok},
    {"setMessage", "(" STR STR ")V", (void *)n_set_message},
    {"setIntent", "(" STR "Z)V", (void *)n_set_intent},
    {"setNewPage", "(" STR ")V", (void *)n_set_new_page},
    {"setItem", "(" STR ")V", (void *)n_set_item},
    {"addSetting", "(" STR ")V", (void *)n_add_setting},
    {"fail", "(" STR ")I", (void *)n_fail},
    {"defer", "()J", (void *)n_defer},
    {"resume", "(JLjava/lang/Object;" STR "Lorg/vtnh/RunState;)Lorg/vtnh/Result;",
     (void *)n_resume},
    {"cancel", "(J)V", (void *)n_cancel},
    {"validationAnswer", "(J" STR STR "Lorg/vtnh/RunState;)Lorg/vtnh/Result;",
     (void *)n_validation_answer},
};

static jclass global_class(JNIEnv *env, const char *name) {
    jclass local = (*env)->FindClass(env, name);
    if (!local) return NULL;
    jclass g = (jclass)(*env)->NewGlobalRef(env, local);
    (*env)->DeleteLocalRef(env, local);
    return g;
}

JNIEXPORT jint JNI_OnLoad(JavaVM *jvm, void *reserved) {
    (void)reserved;
    vm = jvm;
    JNIEnv *env = NULL;
    if ((*jvm)->GetEnv(jvm, (void **)&env, JNI_VERSION_1_6) != JNI_OK) return JNI_ERR;
    if (pthread_key_create(&detach_key, detach_at_exit) != 0 ||
        pthread_key_create(&depth_key, NULL) != 0)
        return JNI_ERR;
    if (!jtext_load(env)) return JNI_ERR;
    jclass native_class = (*env)->FindClass(env, "org/vtnh/Native");
    dispatch_class = global_class(env, "org/vtnh/Dispatch");
    result_class = global_class(env, "org/vtnh/Result");
    scan_class = global_class(env, "org/vtnh/TemplateScan");
    located_class = global_class(env, "org/vtnh/LocatedScan");
    string_class = global_class(env, "java/lang/String");
    if (!native_class || !dispatch_class || !result_class || !scan_class || !located_class ||
        !string_class)
        return JNI_ERR;
    if ((*env)->RegisterNatives(env, native_class, methods,
                                (jint)(sizeof methods / sizeof methods[0])) != 0)
        return JNI_ERR;
    (*env)->DeleteLocalRef(env, native_class);
    struct {
        jmethodID *id;
        jclass cls;
        const char *name, *sig;
        int is_static;
    } ids[] = {
        {&m_handler, dispatch_class, "handler", "(Lorg/vtnh/Registration;)I", 1},
        {&m_alert, dispatch_class, "alert", "(Lorg/vtnh/AlertCallback;" STR ")V", 1},
        {&m_translate, dispatch_class, "translate", "(Lorg/vtnh/TranslateCallback;" STR STR ")" STR,
         1},
        {&m_indicator, dispatch_class, "indicator", "(Lorg/vtnh/IndicatorCallback;Z)V", 1},
        {&m_uuid, dispatch_class, "uuid", "(Lorg/vtnh/UuidCallback;)" STR, 1},
        {&m_validation, dispatch_class, "validation", "(Ljava/lang/Object;" STR STR ")" STR, 1},
        {&m_refused, dispatch_class, "refused", "(" STR ")V", 1},
        {&m_failure, dispatch_class, "failure", "(I" STR ")Ljava/lang/Throwable;", 1},
        {&m_result_init, result_class, "<init>", "(" STR "I[B[ILorg/vtnh/RunState;)V", 0},
        {&m_scan_init, scan_class, "<init>", "(I" STRS ")V", 0},
        {&m_located_init, located_class, "<init>", "(I[I" STRS ")V", 0},
    };
    for (size_t i = 0; i < sizeof ids / sizeof ids[0]; i++) {
        *ids[i].id = ids[i].is_static
                         ? (*env)->GetStaticMethodID(env, ids[i].cls, ids[i].name, ids[i].sig)
                         : (*env)->GetMethodID(env, ids[i].cls, ids[i].name, ids[i].sig);
        if (!*ids[i].id) return JNI_ERR;
    }
    jfieldID marker = (*env)->GetStaticFieldID(env, dispatch_class, "DEFERRED", STR);
    jobject local = marker ? (*env)->GetStaticObjectField(env, dispatch_class, marker) : NULL;
    deferred_marker = local ? (*env)->NewGlobalRef(env, local) : NULL;
    if (!deferred_marker) return JNI_ERR;
    (*env)->DeleteLocalRef(env, local);
    return JNI_VERSION_1_6;
}
