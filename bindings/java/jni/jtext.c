/* SPDX-License-Identifier: MIT */
#include "jtext.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static jclass argument_class;

bool jtext_load(JNIEnv *env) {
    jclass c = (*env)->FindClass(env, "java/lang/IllegalArgumentException");
    if (!c) return false;
    argument_class = (jclass)(*env)->NewGlobalRef(env, c);
    (*env)->DeleteLocalRef(env, c);
    return argument_class != NULL;
}

void jtext_unload(JNIEnv *env) {
    if (argument_class) (*env)->DeleteGlobalRef(env, argument_class);
    argument_class = NULL;
}

static void out_of_memory(JNIEnv *env) {
    jclass c = (*env)->FindClass(env, "java/lang/OutOfMemoryError");
    if (c) (*env)->ThrowNew(env, c, "vtnh: no memory for a text");
}

bool jtext_try(JNIEnv *env, jstring str, struct jtext *t, enum text_problem *problem, size_t *at) {
    t->s = NULL;
    t->n = 0;
    *problem = TEXT_OK;
    if (!str) return true;
    jsize len = (*env)->GetStringLength(env, str);
    size_t room = 3 * (size_t)len + 1;
    char *out = room <= sizeof t->buf ? t->buf : malloc(room);
    if (!out) {
        out_of_memory(env);
        return false;
    }
    /* A short text is copied out in one call; a long one is read in place. */
    jchar small[64];
    const jchar *u = small;
    if (len <= (jsize)(sizeof small / sizeof small[0])) {
        (*env)->GetStringRegion(env, str, 0, len, small);
    } else {
        u = (*env)->GetStringCritical(env, str, NULL);
        if (!u) {
            if (out != t->buf) free(out);
            if (!(*env)->ExceptionCheck(env)) out_of_memory(env);
            return false;
        }
    }
    t->n = text_to_utf8(u, (size_t)len, out, problem, at);
    if (u != small) (*env)->ReleaseStringCritical(env, str, u);
    t->s = out;
    if (*problem != TEXT_OK) {
        jtext_free(t);
        return false;
    }
    return true;
}

bool jtext_get(JNIEnv *env, jstring str, const char *what, struct jtext *t) {
    enum text_problem problem;
    size_t at = 0;
    if (jtext_try(env, str, t, &problem, &at)) return true;
    if (problem != TEXT_OK) {
        char why[96], message[160];
        text_problem_message(problem, at, why, sizeof why);
        snprintf(message, sizeof message, "%s: %s", what, why);
        jtext_throw_argument(env, message);
    }
    return false;
}

void jtext_free(struct jtext *t) {
    if (t->s && t->s != t->buf) free(t->s);
    t->s = NULL;
    t->n = 0;
}

jstring jtext_new(JNIEnv *env, const char *s) {
    if (!s) return NULL;
    size_t n = strlen(s);
    jchar small[256];
    jchar *u = n <= 256 ? small : malloc(n * sizeof(jchar));
    if (!u) {
        out_of_memory(env);
        return NULL;
    }
    size_t k = text_to_utf16((const unsigned char *)s, n, u);
    jstring str = (*env)->NewString(env, u, (jsize)k);
    if (u != small) free(u);
    return str;
}

void jtext_throw_argument(JNIEnv *env, const char *message) {
    jstring text = jtext_new(env, message);
    if (!text) return;
    jmethodID init = (*env)->GetMethodID(env, argument_class, "<init>", "(Ljava/lang/String;)V");
    jthrowable e = init ? (jthrowable)(*env)->NewObject(env, argument_class, init, text) : NULL;
    if (e) (*env)->Throw(env, e);
    (*env)->DeleteLocalRef(env, e);
    (*env)->DeleteLocalRef(env, text);
}
