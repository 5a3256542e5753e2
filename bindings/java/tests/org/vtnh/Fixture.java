// SPDX-License-Identifier: MIT
package org.vtnh;

import static org.junit.jupiter.api.Assertions.fail;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

final class Fixture {
    private Fixture() {}

    /** The trivial handler of the cost measurement and the loops: echo = n. */
    static int echo(HandlerContext c) {
        c.set("echo", c.get("n"));
        return 0;
    }

    static String env(String name) {
        String v = System.getenv(name);
        if (v == null || v.isEmpty()) fail(name + " is not set (the CTest registration sets it)");
        return v;
    }

    static String version() {
        return env("VTNH_VERSION");
    }

    /** A file of the repository's examples/ folder. */
    static String example(String... parts) {
        Path p = Paths.get(env("VTNH_SOURCE_DIR"), "examples");
        for (String part : parts) p = p.resolve(part);
        try {
            return new String(Files.readAllBytes(p), StandardCharsets.UTF_8);
        } catch (IOException e) {
            throw new AssertionError("cannot read " + p, e);
        }
    }

    static Invocation mediaServer() {
        return new Invocation("ValidateMediaServerSettings").args(example("mediaserver-settings.json"));
    }

    /** The uuid and validation callbacks of a service that accepts everything. */
    static void acceptEverything() {
        Vtnh.setUuidCallback(() -> "id-1");
        Vtnh.setValidationCallback((s, q) -> example("validation", "accept.json"));
    }

    static String repeat(String s, int n) {
        StringBuilder b = new StringBuilder(s.length() * n);
        for (int i = 0; i < n; i++) b.append(s);
        return b.toString();
    }
}
