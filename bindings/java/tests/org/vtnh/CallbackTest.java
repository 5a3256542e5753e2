// SPDX-License-Identifier: MIT
package org.vtnh;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

class CallbackTest {
    private List<String> alerts;
    private List<Boolean> indicator;

    @BeforeEach
    void fresh() {
        Vtnh.init();
        alerts = new ArrayList<>();
        indicator = new ArrayList<>();
        Vtnh.setAlertCallback(alerts::add);
        Vtnh.setIndicatorCallback(indicator::add);
    }

    @Test
    void alertAndTranslateReachTheHostOnTheRunsThread() {
        List<String> asked = new ArrayList<>();
        Thread[] seen = new Thread[1];
        Vtnh.setTranslateCallback((key, display) -> {
            asked.add(key + "|" + display);
            seen[0] = Thread.currentThread();
            return key.equals("VANTAROX_Code_UnableToSaveTest") ? "Bitte zuerst prüfen ✓ 🔌" : null;
        });
        Result r = new Invocation("SaveNewServer").run();
        assertSame(Thread.currentThread(), seen[0]);
        assertEquals(Collections.singletonList(
                "VANTAROX_Code_UnableToSaveTest|Unable to save, please test the connection first."), asked);
        assertEquals(Collections.singletonList("Bitte zuerst prüfen ✓ 🔌"), alerts);
        assertEquals(alerts, r.alerts());

        r = new Invocation("SaveNewServer").arg("ID", "1").arg("RuntimeType", "X").run();
        assertEquals("Save completed.", r.message(), "a null translation keeps the display text");

        Vtnh.setTranslateCallback(null);
        Vtnh.setAlertCallback(null);
        r = new Invocation("SaveNewServer").run();
        assertEquals(1, alerts.size(), "removed callbacks are not called");
        assertEquals(Collections.singletonList("Unable to save, please test the connection first."), r.alerts());
    }

    @Test
    void validationCarriesTheRequestAndTheAnswer() {
        String[] asked = new String[2];
        Vtnh.setContext("UserID", "anna");
        Vtnh.setUuidCallback(() -> "c0ffee");
        Vtnh.setValidationCallback((s, q) -> {
            asked[0] = s;
            asked[1] = q;
            return Fixture.example("validation", "accept.json");
        });
        Result r = Fixture.mediaServer().run();
        assertEquals(Status.OK, r.status(), r.error());
        assertEquals("mediaserver", asked[0]);
        assertEquals("{\"IsOK\":false,\"Message\":null,\"RuntimeSettings\":{\"RuntimeType\":\"MEDIASERVERSETTINGS\","
                + "\"DisplayName\":\"Living room\",\"URL\":\"http://media.example.org:8096\",\"UserName\":\"anna\","
                + "\"Password\":\"correct horse\",\"UserID\":\"anna\",\"ProfileID\":\"0\"}}", asked[1]);
        assertEquals("3f7a9c2e51d84b0f", r.setting("AccessToken"));
        assertEquals("c0ffee", r.setting("ID"));
        assertEquals(Collections.singletonList("Success"), alerts);
        assertEquals(Arrays.asList(true, false), indicator);

        Vtnh.setValidationCallback((s, q) -> Fixture.example("validation", "refuse.json"));
        r = Fixture.mediaServer().run();
        assertEquals(Status.HANDLER_FAILED, r.status());
        assertEquals("MEDIASERVERSETTINGS: validation refused", r.error());
    }

    @Test
    void aValidationAnswerLargerThanTheFirstBufferArrivesWhole() {
        // Three bytes per character: the byte count, not the character count, decides; and
        // four for a character outside the BMP (two Java chars).
        String[][] table = {{"€", "21824"}, {"€", "65536"}, {"😀", "600000"}, {"€", "700000"}};
        for (String[] row : table) {
            Vtnh.init();
            int[] calls = {0};
            String token = Fixture.repeat(row[0], Integer.parseInt(row[1]));
            String answer = "{\"IsOK\":true,\"RuntimeSettings\":{\"Token\":\"" + token + "\",\"ID\":\"x\"}}";
            Vtnh.setValidationCallback((s, q) -> {
                calls[0]++;
                return answer;
            });
            Result r = new Invocation("ValidateDebridServiceSettings").arg("ID", "kept").run();
            assertEquals(Status.OK, r.status(), r.error());
            assertEquals(1, calls[0], "the host answers once");
            assertEquals(token, r.setting("Token"));
            assertEquals("kept", r.setting("ID"));
        }
    }

    @Test
    void anAnswerOverTheLibrarysLimitFailsCleanly() {
        String answer = "{\"IsOK\":true,\"Pad\":\"" + Fixture.repeat("x", Vtnh.MAX_VALIDATION_BYTES) + "\"}";
        Vtnh.setValidationCallback((s, q) -> answer);
        Result r = Fixture.mediaServer().run();
        assertEquals(Status.HANDLER_FAILED, r.status());
        assertTrue(r.error().startsWith("validation callback asked for "), r.error());
        Vtnh.setValidationCallback((s, q) -> "{\"IsOK\":1}");
        Vtnh.setUuidCallback(() -> "id");
        assertEquals(Status.OK, Fixture.mediaServer().run().status(), "no stale answer is served");
    }

    @Test
    void aCallbackThatThrowsGivesNoAnswerAndIsKept() {
        Exception thrown = new Exception("callback broke");
        Vtnh.setValidationCallback((s, q) -> {
            throw thrown;
        });
        Result r = Fixture.mediaServer().run();
        assertEquals(Status.HANDLER_FAILED, r.status());
        assertEquals("MEDIASERVERSETTINGS: validation service returned nothing", r.error());
        assertEquals(Collections.singletonList("Failed."), r.alerts());
        assertEquals(Collections.singletonList(thrown), r.callbackExceptions());
        assertSame(thrown, Vtnh.lastHostException());
        assertNull(r.handlerException());

        Vtnh.setValidationCallback((s, q) -> null);
        r = Fixture.mediaServer().run();
        assertEquals("MEDIASERVERSETTINGS: validation service returned nothing", r.error());
        assertTrue(r.callbackExceptions().isEmpty(), "each run carries its own");

        Vtnh.setTranslateCallback((k, d) -> {
            throw new IllegalStateException("translate broke");
        });
        Vtnh.setAlertCallback(t -> {
            throw new IllegalStateException("alert broke");
        });
        Vtnh.setIndicatorCallback(on -> {
            throw new IllegalStateException("indicator broke");
        });
        Vtnh.setValidationCallback((s, q) -> "{\"IsOK\":true}");
        Vtnh.setUuidCallback(() -> {
            throw new IllegalStateException("uuid broke");
        });
        r = Fixture.mediaServer().run();
        assertEquals(Status.NO_CALLBACK, r.status());
        assertEquals("mint_id: uuid callback failed (-1)", r.error());

        Vtnh.setUuidCallback(() -> "id-1");
        r = Fixture.mediaServer().run();
        assertEquals(Status.OK, r.status(), r.error());
        assertEquals(Collections.singletonList("Success"), r.alerts(), "a failed translation keeps the text");
        List<String> messages = new ArrayList<>();
        for (Throwable t : r.callbackExceptions()) messages.add(t.getMessage());
        assertEquals(Arrays.asList("indicator broke", "translate broke", "alert broke", "indicator broke"), messages);
        assertEquals("indicator broke", Vtnh.lastHostException().getMessage());
    }

    @Test
    void identifiersMustFitTheLibrarysBuffer() {
        String[] id = new String[1];
        Vtnh.setUuidCallback(() -> id[0]);
        Vtnh.register("Mint", c -> {
            c.set("minted", c.mintId());
            c.set("why", Vtnh.lastError());
            return 0;
        });
        String e127 = Fixture.repeat("é", 127);
        String[][] table = {
            // identifier, minted, refusal
            {e127 + "x", e127 + "x", null}, // 255 bytes
            {Fixture.repeat("😀", 63) + "abc", Fixture.repeat("😀", 63) + "abc", null}, // 255 bytes
            {Fixture.repeat("é", 128), null, "the identifier refused: 256 bytes; at most 255 fit"},
            {"", null, null},
            {null, null, null},
            {"a\0b", null, "the identifier refused: text contains a NUL character at index 1"},
            {"ab\uDFFF", null, "the identifier refused: text contains an unpaired surrogate at index 2"},
        };
        for (String[] row : table) {
            id[0] = row[0];
            Result r = new Invocation("Mint").run();
            assertEquals(row[1], r.setting("minted"), String.valueOf(row[0]));
            if (row[1] == null) assertTrue(r.setting("why").startsWith("mint_id: uuid callback failed"), r.setting("why"));
            if (row[2] != null) {
                assertEquals(1, r.callbackExceptions().size());
                assertEquals(row[2], r.callbackExceptions().get(0).getMessage());
            } else {
                assertTrue(r.callbackExceptions().isEmpty());
            }
        }
    }

    @Test
    void refusedCallbackTextsSayWhatWasRefusedAndWhy() {
        Fixture.acceptEverything();
        Vtnh.setValidationCallback((s, q) -> "{\"IsOK\":true}\0");
        Result r = Fixture.mediaServer().run();
        String refusal = "the response of the validation service \"mediaserver\" refused: "
                + "text contains a NUL character at index 13";
        assertEquals(Status.HANDLER_FAILED, r.status());
        assertEquals(refusal, r.error());
        assertEquals(refusal, r.callbackExceptions().get(0).getMessage());

        Fixture.acceptEverything();
        String[][] table = {
            {"Erfolg\0!", "text contains a NUL character at index 6"},
            {"Erfolg \uD83D", "text contains an unpaired surrogate at index 7"},
            {"\uDE00Erfolg", "text contains an unpaired surrogate at index 0"},
        };
        for (String[] row : table) {
            alerts.clear();
            Vtnh.setTranslateCallback((key, display) -> key.equals("Success") ? row[0] : null);
            r = Fixture.mediaServer().run();
            assertEquals(Status.OK, r.status(), r.error());
            assertEquals(Collections.singletonList("Success"), alerts, "the display text is kept");
            assertEquals(1, r.callbackExceptions().size());
            assertEquals("the translation of \"Success\" refused: " + row[1],
                    r.callbackExceptions().get(0).getMessage());
        }
    }

    @Test
    void shutdownInsideACallbackOfARunThrowsAndKeepsEverything() {
        VtnhException[] refused = new VtnhException[1];
        Vtnh.register("Mine", c -> {
            c.set("mine", "yes");
            return 0;
        });
        Fixture.acceptEverything();
        Vtnh.setAlertCallback(text -> {
            alerts.add(text);
            if (refused[0] == null) {
                try {
                    Vtnh.shutdown();
                } catch (VtnhException e) {
                    refused[0] = e;
                }
            }
        });
        // A built-in handler calls the alert callback.
        Result r = new Invocation("SaveNewServer").run();
        assertEquals(Status.HANDLER_FAILED, r.status());
        assertEquals(Status.INVALID_ARG, refused[0].status());
        assertEquals("vtnh_shutdown inside a handler", refused[0].getMessage());
        Result mine = new Invocation("Mine").run();
        assertEquals("yes", mine.setting("mine"), "nothing of the host's was forgotten");
        assertEquals(Status.OK, Fixture.mediaServer().run().status());
        assertEquals(Arrays.asList("Unable to save, please test the connection first.", "Success"), alerts);
    }
}
