// SPDX-License-Identifier: MIT
/**
 * The Java binding of vtnh, the native handler runtime: {@link org.vtnh.Vtnh} for the library,
 * {@link org.vtnh.Invocation} and {@link org.vtnh.Result} for runs, {@link org.vtnh.Handler} and
 * its {@link org.vtnh.HandlerContext}, and the five host callbacks. Every public member carries a
 * nullability annotation, which Kotlin reads as its own types.
 */
package org.vtnh;
