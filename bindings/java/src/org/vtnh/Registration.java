// SPDX-License-Identifier: MIT
package org.vtnh;

/** A Java handler as the library holds it: its user pointer is a global reference to this. */
final class Registration {
    final String name;
    final Handler handler;
    /** For a handler registered with registerAsync, else null. */
    final AsyncHandler async;
    /** The global reference, released when the library lets go of the handler. */
    long ref;

    Registration(String name, Handler handler) {
        this.name = name;
        this.handler = handler;
        this.async = null;
    }

    Registration(String name, AsyncHandler async) {
        this.name = name;
        this.handler = null;
        this.async = async;
    }
}
