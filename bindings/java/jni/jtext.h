/* SPDX-License-Identifier: MIT */
/* Java strings to and from the library's texts, with their JNI calls. */
#ifndef VTNH_JNI_JTEXT_H
#define VTNH_JNI_JTEXT_H

#include <jni.h>
#include <stdbool.h>

#include "text.h"

/* A Java string's UTF-8 copy: s is NULL for a null string; short texts live
 * in buf, longer ones in memory of their own. */
struct jtext {
    char *s;
    size_t n;
    char buf[192];
};

/* Copies str into t. false with a Java exception pending: an
 * IllegalArgumentException naming what and why for a text without an exact
 * UTF-8 form, an OutOfMemoryError when no memory is left. */
bool jtext_get(JNIEnv *env, jstring str, const char *what, struct jtext *t);
/* As jtext_get, without an exception for a refused text: problem and at say
 * why (problem is TEXT_OK for an OutOfMemoryError, which is pending). */
bool jtext_try(JNIEnv *env, jstring str, struct jtext *t, enum text_problem *problem, size_t *at);
void jtext_free(struct jtext *t);

/* A new Java string of the UTF-8 text s, or NULL for NULL (also, with an
 * OutOfMemoryError pending, when none can be made). */
jstring jtext_new(JNIEnv *env, const char *s);

/* Throws IllegalArgumentException (message is UTF-8). */
void jtext_throw_argument(JNIEnv *env, const char *message);

/* The classes these helpers use, looked up once; false with an exception
 * pending when one is missing. */
bool jtext_load(JNIEnv *env);
void jtext_unload(JNIEnv *env);

#endif
