// SPDX-License-Identifier: MIT
package org.vtnh;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;

import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.Random;
import org.junit.jupiter.api.Test;

/** The binding's UTF-8 coder against Java's own: the same characters both ways, and the same
 *  replacement for bytes that are not UTF-8 (which the library may hold, say from a JSON text's
 *  lone surrogate escape). Never modified UTF-8. */
class TextTest {
    private static void decodesAsJava(byte[] b) {
        assertEquals(new String(b, StandardCharsets.UTF_8), NativeHost.decode(b), () -> Arrays.toString(b));
    }

    @Test
    void illFormedBytesBecomeWhatJavaMakesOfThem() {
        int[][] table = {
            {0x80}, {0xBF, 0x41}, {0xC0, 0x80}, {0xC1, 0xBF}, {0xC2}, {0xE0, 0x80, 0x80}, {0xE0, 0xA0},
            {0xED, 0xA0, 0x80}, {0xED, 0xBF, 0xBF, 0x41}, {0xEF, 0xBF}, {0xF0, 0x80, 0x80, 0x80},
            {0xF0, 0x9F, 0x98}, {0xF0, 0x9F, 0x98, 0x41}, {0xF4, 0x90, 0x80, 0x80}, {0xF5, 0x80},
            {0xF8, 0x88, 0x80, 0x80, 0x80}, {0xFE}, {0xFF, 0xFE}, {0x41, 0xE2, 0x82}, {0xE2, 0x41, 0x82},
        };
        for (int[] row : table) {
            byte[] b = new byte[row.length];
            for (int i = 0; i < row.length; i++) b[i] = (byte) row[i];
            decodesAsJava(b);
        }
        Random random = new Random(39);
        int[] bytes = {0x00, 0x41, 0x7F, 0x80, 0x9F, 0xA0, 0xBF, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
        for (int round = 0; round < 20000; round++) {
            byte[] b = new byte[random.nextInt(16)];
            for (int i = 0; i < b.length; i++)
                b[i] = (byte) (random.nextInt(4) == 0 ? random.nextInt(256) : bytes[random.nextInt(bytes.length)]);
            decodesAsJava(b);
        }
    }

    @Test
    void everyCharacterCrossesExactly() {
        int[] edges = {0x01, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF};
        StringBuilder all = new StringBuilder();
        for (int cp : edges) all.appendCodePoint(cp);
        Random random = new Random(39);
        for (int round = 0; round < 5000; round++) {
            StringBuilder b = new StringBuilder();
            if (round == 0) b.append(all);
            for (int i = random.nextInt(12); i > 0; i--) {
                int cp = 1 + random.nextInt(0x10FFFF);
                if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0x41;
                b.appendCodePoint(cp);
            }
            String s = b.toString();
            byte[] utf8 = s.getBytes(StandardCharsets.UTF_8);
            assertArrayEquals(utf8, NativeHost.encode(s), s);
            assertEquals(s, NativeHost.decode(utf8));
        }
        for (String bad : new String[] {"\0", "a\0", "\uD800", "\uDC00\uD800", "x\uDBFFy"}) assertNull(NativeHost.encode(bad));
    }
}
