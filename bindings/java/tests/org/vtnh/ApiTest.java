// SPDX-License-Identifier: MIT
package org.vtnh;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;

class ApiTest {
    @BeforeEach
    void fresh() {
        Vtnh.init();
    }

    @Test
    void failuresThrowWithStatusAndMessage() {
        Object[][] table = {
            {(Executable) () -> Vtnh.register("", c -> 0), Status.INVALID_ARG,
             "register: empty, NULL or over-long name"},
            {(Executable) () -> Vtnh.unregister("Nobody"), Status.NOT_REGISTERED,
             "\"Nobody\" is not registered"},
            {(Executable) () -> new Invocation("ResetAppSettings").args("[1]").run(), Status.INVALID_ARG,
             "settings: not a JSON object"},
            {(Executable) () -> new Invocation(Fixture.repeat("x", 1025)).run(), Status.INVALID_ARG, null},
            {(Executable) () -> Vtnh.scan("{"), Status.INVALID_ARG, null},
            {(Executable) () -> Vtnh.setContext("", "v"), Status.INVALID_ARG, null},
        };
        for (Object[] row : table) {
            VtnhException e = assertThrows(VtnhException.class, (Executable) row[0]);
            assertEquals(row[1], e.status());
            assertEquals(((Status) row[1]).code(), e.code());
            if (row[2] != null) assertEquals(row[2], e.getMessage());
            assertEquals(e.getMessage(), Vtnh.lastError(), "the exception carries the library's message");
        }
        assertEquals(Fixture.version(), Vtnh.version());
        assertEquals("ERR_OOM", Vtnh.statusName(-6));
        assertEquals("ERR_UNKNOWN", Vtnh.statusName(3));
        for (Status s : Status.values()) {
            if (s == Status.UNKNOWN) continue;
            assertEquals(s, Status.of(s.code()));
            String named = s == Status.OK || s == Status.PENDING ? s.name() : "ERR_" + s.name();
            assertEquals(named, Vtnh.statusName(s.code()), "the library's name");
        }
        assertEquals(Status.UNKNOWN, Status.of(-1000));
    }

    @Test
    void nullWhereTheLibraryRefusesItThrowsBeforeTheCall() {
        Map<String, Executable> refused = new LinkedHashMap<>();
        refused.put("register name", () -> Vtnh.register(null, c -> 0));
        refused.put("register handler", () -> Vtnh.register("H", null));
        refused.put("unregister", () -> Vtnh.unregister(null));
        refused.put("setContext", () -> Vtnh.setContext(null, "v"));
        refused.put("invocation", () -> new Invocation(null));
        refused.put("arg", () -> new Invocation("H").arg(null, "v"));
        refused.put("args", () -> new Invocation("H").args(null));
        refused.put("scan", () -> Vtnh.scan(null));
        for (Map.Entry<String, Executable> e : refused.entrySet())
            assertThrows(NullPointerException.class, e.getValue(), e.getKey());
        assertFalse(Vtnh.isRegistered("H"));
        assertEquals("", Vtnh.lastError(), "no call reached the library");

        // Where the library accepts NULL, null passes.
        assertFalse(Vtnh.isRegistered(null));
        assertFalse(Vtnh.isBuiltin(null));
        assertNull(Vtnh.context(null));
        assertNull(Vtnh.knownKind(null));
        assertEquals(0, Vtnh.requiredRefs(null));
        Vtnh.setContext("k", "v");
        Vtnh.setContext("k", null);
        assertNull(Vtnh.context("k"));
        Result r = new Invocation("CancelNewServer").arg("NoValue", null).item(null).run();
        assertEquals(Status.OK, r.status());
        assertEquals(Collections.singletonMap("NoValue", null), r.settings());
        assertNull(r.selectedItem());
    }

    @Test
    void textsWithoutAnExactUtf8FormAreRefused() {
        Vtnh.register("H", c -> 0);
        String[][] table = {
            {"a\0b", "text contains a NUL character at index 1"},
            {"\0", "text contains a NUL character at index 0"},
            {"x\uD800", "text contains an unpaired surrogate at index 1"},
            {"\uDC00y", "text contains an unpaired surrogate at index 0"},
            {"\uDBFF\uDBFF", "text contains an unpaired surrogate at index 0"},
        };
        for (String[] row : table) {
            String bad = row[0];
            List<Executable> calls = Arrays.asList(
                    () -> Vtnh.setContext("k", bad),
                    () -> Vtnh.setContext(bad, "v"),
                    () -> Vtnh.register(bad, c -> 0),
                    () -> new Invocation("H").arg("k", bad).run(),
                    () -> new Invocation("H").arg(bad, "v").run(),
                    () -> new Invocation(bad).run(),
                    () -> Vtnh.scan(bad));
            for (Executable call : calls) {
                IllegalArgumentException e = assertThrows(IllegalArgumentException.class, call);
                assertTrue(e.getMessage().endsWith(": " + row[1]), e.getMessage());
            }
        }
        assertNull(Vtnh.context("k"));
        assertNull(Vtnh.context("a"), "no key was cut at the NUL");
        assertEquals(10, Vtnh.handlers().size(), "nothing was registered");
        assertEquals("", Vtnh.lastError(), "no call reached the library");
    }

    @Test
    void textsOutsideTheBmpRoundTripAsUtf8() {
        String[] texts = {"é", "Grüße", "€ 5", "日本語のキー", "😀🎉", "\u00A0\u2028", "tab\tquote\"back\\",
                          "𝄞 clef", "\uD83D\uDC68\u200D\uD83D\uDC69\u200D\uD83D\uDC67"};
        Vtnh.register("Cöpy 😀", c -> {
            for (String t : texts) c.set("out:" + t, c.get(t) + "|" + c.context(t));
            c.itemSet(texts[3], c.itemGet(texts[1]));
            c.log(texts[4], texts[5]);
            c.setMessage(texts[0], texts[7]);
            c.addSetting("{\"" + texts[3] + "\":\"" + texts[4] + "\"}");
            c.set("name", c.name());
            return 0;
        });
        Invocation inv = new Invocation("Cöpy 😀").item("{\"Grüße\":\"ünïcödé 🙂\"}");
        for (String t : texts) {
            inv.arg(t, t + t);
            Vtnh.setContext(t, "ctx" + t);
            assertEquals("ctx" + t, Vtnh.context(t));
        }
        Result r = inv.run();
        assertEquals(Status.OK, r.status(), r.error());
        List<String> changed = new ArrayList<>();
        for (String t : texts) {
            assertEquals(t + t, r.setting(t));
            assertEquals(t + t + "|ctx" + t, r.setting("out:" + t));
            changed.add("out:" + t);
        }
        changed.add("name");
        assertEquals(changed, r.changed());
        assertEquals("Cöpy 😀", r.setting("name"));
        assertEquals("{\"Grüße\":\"ünïcödé 🙂\",\"日本語のキー\":\"ünïcödé 🙂\"}", r.selectedItem());
        assertEquals(new LogLine(texts[4], texts[5]), r.log().get(0));
        assertEquals(texts[0], r.messageKey());
        assertEquals(texts[7], r.message());
        assertEquals("{\"日本語のキー\":\"😀🎉\"}", r.settingsObjects().get(0));
        assertTrue(r.summaryJson().contains("\"𝄞 clef\":\"𝄞 clef𝄞 clef\""), r.summaryJson());
        assertTrue(Vtnh.isRegistered("Cöpy 😀"));
        assertEquals(Collections.singletonList("Cöpy 😀"), Vtnh.handlers().subList(9, 10));
    }

    @Test
    void aBuiltInRunsEndToEnd() {
        Result save = new Invocation("SaveNewServer").arg("ID", "abc").arg("RuntimeType", "MEDIASERVERSETTINGS").run();
        assertEquals(Status.OK, save.status());
        assertEquals("", save.error());
        assertTrue(save.hasResult() && save.ok() && save.dismiss());
        assertFalse(save.goBack() || save.reload() || save.close());
        assertTrue(save.intent("ok") && save.intent("dismiss") && !save.intent("close"));
        assertThrows(IllegalArgumentException.class, () -> save.intent("Dismiss"));
        assertEquals("VANTAROX_Code_SaveCompleted", save.messageKey());
        assertEquals("Save completed.", save.message());
        assertEquals("{\"Type\":\"NativeHandler\",\"DefaultValue\":\"NetworkPageReload\"}", save.item());
        assertTrue(save.changed().isEmpty());
        assertEquals("SaveNewServer", save.handler());

        Result failed = new Invocation("SaveNewServer").arg("RuntimeType", "X").run();
        assertEquals(Status.HANDLER_FAILED, failed.status());
        assertEquals("SaveNewServer: no ID (the connection was never tested)", failed.error());
        assertEquals(Collections.singletonList("Unable to save, please test the connection first."), failed.alerts());
        assertFalse(failed.hasResult());

        Result reset = new Invocation("ResetAppSettings").arg("a", "1").args("{\"b\":2,\"a\":\"3\"}").run();
        assertEquals(Status.OK, reset.status());
        assertTrue(reset.ok() && reset.reload());
        assertEquals(Arrays.asList("a", "b"), reset.removed());
        assertTrue(reset.settings().isEmpty());
        assertEquals(Collections.singletonList("settings: duplicate key \"a\" (last wins)"), reset.warnings());
    }

    @Test
    void aHandlerUsesEveryServiceThroughItsContext() {
        Vtnh.setUuidCallback(() -> "minted-1");
        Vtnh.setContext("Greeting", "hi");
        Vtnh.register("All", c -> {
            assertEquals("All", c.name());
            c.indicator(true);
            c.set("seen", c.get("in") + c.context("Greeting"));
            c.set("gone", null);
            c.commitConnection("SMB", "smb://nas");
            c.itemSet("DisplayName", c.itemGet("Nested.Name"));
            assertTrue(c.itemJson().contains("\"DisplayName\":\"deep\""));
            c.setOk(true);
            c.setIntent("close", true);
            c.setIntent("go_back", true);
            c.setNewPage("{ \"Type\": \"Page\", /* comment */ \"n\": 1.50, }");
            c.setItem("{\"k\":true}");
            c.addSetting("{\"s\":1}");
            c.addSetting("{\"s\":2}");
            VtnhException e = assertThrows(VtnhException.class, () -> c.setIntent("Reload", true));
            assertEquals(Status.INVALID_ARG, e.status());
            assertEquals("unknown intent \"Reload\" (ok dismiss go_back reload close)", e.getMessage());
            assertEquals("minted-1", c.mintId());
            c.indicator(false);
            return 0;
        });
        Result r = new Invocation("All").arg("in", "x").arg("gone", "was").item("{\"Nested\":{\"Name\":\"deep\"}}").run();
        assertEquals(Status.OK, r.status(), r.error());
        assertEquals("xhi", r.setting("seen"));
        assertEquals("SMB", r.setting("RuntimeType"));
        assertEquals("smb://nas", r.setting("URL"));
        assertEquals("minted-1", r.setting("ID"));
        assertEquals(Arrays.asList("gone", "seen", "RuntimeType", "URL", "ID"), r.changed());
        assertTrue(r.ok() && r.close() && r.goBack() && r.hasResult());
        assertEquals("{\"Type\":\"Page\",\"n\":1.50}", r.newPage());
        assertEquals("{\"k\":true}", r.item());
        assertEquals(Arrays.asList("{\"s\":1}", "{\"s\":2}"), r.settingsObjects());
        assertEquals("{\"Nested\":{\"Name\":\"deep\"},\"DisplayName\":\"deep\"}", r.selectedItem());
    }

    @Test
    void aHandlerThatThrowsFailsTheRunWithItsMessage() {
        IllegalStateException boom = new IllegalStateException("disk on fire: ünïcödé 🔥");
        Vtnh.register("Throws", c -> {
            c.set("before", "1");
            throw boom;
        });
        Result r = new Invocation("Throws").run();
        assertEquals(Status.HANDLER_FAILED, r.status());
        assertEquals("disk on fire: ünïcödé 🔥", r.error());
        assertEquals("disk on fire: ünïcödé 🔥", Vtnh.lastError());
        assertSame(boom, r.handlerException());
        assertSame(boom, Vtnh.lastHostException());
        assertEquals("1", r.setting("before"));
        assertTrue(r.summaryJson().contains("\"code\":-3,\"status\":\"ERR_HANDLER_FAILED\""), r.summaryJson());

        // A message the library cannot take whole, and none at all.
        Object[][] table = {
            {new RuntimeException("nul\0inside \uD800 lone"), "nul inside \uFFFD lone"},
            {new RuntimeException(), "java.lang.RuntimeException"},
            {new Exception("checked"), "checked"},
            {new StackOverflowError("deep"), "deep"},
        };
        for (Object[] row : table) {
            Throwable t = (Throwable) row[0];
            Vtnh.register("Odd", c -> {
                if (t instanceof Exception) throw (Exception) t;
                throw (Error) t;
            });
            r = new Invocation("Odd").run();
            assertEquals(Status.HANDLER_FAILED, r.status());
            assertEquals(row[1], r.error());
            assertSame(t, r.handlerException());
        }

        // A failing service call inside a handler that lets it escape.
        Vtnh.register("Escapes", c -> {
            c.setNewPage("[]");
            return 0;
        });
        r = new Invocation("Escapes").run();
        assertEquals(Status.HANDLER_FAILED, r.status());
        assertEquals("new_page: not a JSON object", r.error());
        assertInstanceOf(VtnhException.class, r.handlerException());

        Result ok = new Invocation("CancelNewServer").run();
        assertEquals("", ok.error());
        assertNull(ok.handlerException());
        assertNull(Vtnh.lastHostException(), "each run starts afresh");

        // Statuses outside the codes are the library's to normalise; fail() gives the message.
        Vtnh.register("Seven", c -> 7);
        r = new Invocation("Seven").run();
        assertEquals(Status.HANDLER_FAILED, r.status());
        assertEquals("handler \"Seven\" returned 7 (not a VTNH code)", r.error());
        Vtnh.register("Fails", c -> c.fail("no server answered"));
        r = new Invocation("Fails").run();
        assertEquals(Status.HANDLER_FAILED, r.status());
        assertEquals("no server answered", r.error());
        Vtnh.register("Bad", c -> Status.BAD_ARGS.code());
        assertEquals(Status.BAD_ARGS, new Invocation("Bad").run().status());

        // A result keeps its own error; the next run's failure has its own message.
        Result first = new Invocation("Throws").run();
        Vtnh.register("Throws", c -> Status.HANDLER_FAILED.code());
        Result second = new Invocation("Throws").run();
        assertEquals("disk on fire: ünïcödé 🔥", first.error());
        assertNull(second.handlerException());
        assertFalse(second.error().contains("disk on fire"), second.error());
        assertEquals(second.error(), Vtnh.lastError());
    }

    @Test
    void templatesScannedBeforeTheFirstSetterAreKept() {
        Vtnh.shutdown();
        assertEquals(1, Vtnh.scan("{\"Type\":\"NativeHandler\",\"DefaultValue\":\"Early\"}").handlerNodes());
        Vtnh.register("Other", c -> 0);
        Vtnh.setContext("k", "v");
        assertEquals(1, Vtnh.scanNodeCount());
        assertEquals(Collections.singletonList("Early"), Vtnh.missing());
        Vtnh.init();
        assertNull(Vtnh.lastHostException(), "init starts afresh");
        assertEquals(0, Vtnh.scanNodeCount());
    }

    @Test
    void theProcessHoldsOneLibraryLoadedFromTheLayout() throws Exception {
        List<String> mapped = new ArrayList<>();
        for (String line : java.nio.file.Files.readAllLines(java.nio.file.Paths.get("/proc/self/maps"))) {
            String path = line.substring(line.lastIndexOf(' ') + 1);
            String file = path.substring(path.lastIndexOf('/') + 1);
            if (file.startsWith("libvtnh") && !file.startsWith("libvtnh_jni_test") && !mapped.contains(path)) mapped.add(path);
        }
        Collections.sort(mapped);
        assertEquals(2, mapped.size(), mapped.toString());
        for (String path : mapped) assertTrue(path.contains("/android/lib/"), path);
        assertTrue(mapped.get(0).endsWith("/libvtnh.so") && mapped.get(1).endsWith("/libvtnh_jni.so"), mapped.toString());
    }

    @Test
    void handlersCallBackInUnderTheLibrarysGuards() {
        HandlerContext[] kept = new HandlerContext[1];
        VtnhException[] refused = new VtnhException[4];
        Vtnh.register("Reenters", c -> {
            kept[0] = c;
            refused[0] = assertThrows(VtnhException.class, () -> new Invocation("CancelNewServer").run());
            refused[1] = assertThrows(VtnhException.class, Vtnh::shutdown);
            refused[2] = assertThrows(VtnhException.class, () -> Vtnh.setAlertCallback(t -> {}));
            refused[3] = assertThrows(VtnhException.class, Vtnh::init);
            assertEquals(1, Vtnh.scan("{\"Type\":\"NativeHandler\",\"DefaultValue\":\"Inner\"}").handlerNodes());
            assertTrue(Vtnh.isRegistered("Reenters"));
            return 0;
        });
        Result r = new Invocation("Reenters").run();
        assertEquals(Status.OK, r.status(), r.error());
        assertEquals("", r.error(), "a successful run has no error, whatever its handler caught");
        assertEquals("vtnh_invoke_begin inside a handler", refused[0].getMessage());
        assertEquals("vtnh_shutdown inside a handler", refused[1].getMessage());
        assertEquals("callback change inside a handler", refused[2].getMessage());
        for (VtnhException e : refused) assertEquals(Status.INVALID_ARG, e.status());
        assertTrue(Vtnh.isRegistered("Reenters"), "the refused shutdown and init changed nothing");
        assertEquals(1, Vtnh.requiredRefs("Inner"));
        assertEquals(Status.OK, new Invocation("Reenters").run().status(), "the handler is still held");
        assertThrows(IllegalStateException.class, () -> kept[0].set("late", "x"));
        assertThrows(IllegalStateException.class, () -> kept[0].get("late"));
    }

    @Test
    void initAndShutdownForgetTheHostsHandlers() {
        Vtnh.register("Mine", c -> 0);
        Vtnh.register("ResetAppSettings", c -> 0);
        assertFalse(Vtnh.isBuiltin("ResetAppSettings"));
        assertEquals(10, Vtnh.handlers().size());
        Vtnh.init();
        assertFalse(Vtnh.isRegistered("Mine"));
        assertTrue(Vtnh.isBuiltin("ResetAppSettings"));
        assertEquals(Status.NOT_REGISTERED, new Invocation("Mine").run().status());
        Vtnh.register("Mine", c -> 0);
        Vtnh.shutdown();
        // The next use initialises afresh: the built-ins only.
        assertEquals(9, Vtnh.handlers().size());
        assertFalse(Vtnh.isRegistered("Mine"));
        assertEquals(Status.NOT_REGISTERED, new Invocation("Mine").run().status());
    }

    @Test
    void inventoryAndCatalogue() {
        assertEquals(9, Vtnh.scan(Fixture.example("pages", "settings.json")).handlerNodes());
        assertEquals(6, Vtnh.scan(Fixture.example("pages", "newserver.json")).handlerNodes());
        assertEquals(15, Vtnh.scanNodeCount());
        assertEquals(2, Vtnh.requiredRefs("ValidateDebridServiceSettings"));
        assertEquals(1, Vtnh.scanEmptyCount());
        List<String> required = Vtnh.required();
        List<String> sorted = new ArrayList<>(required);
        Collections.sort(sorted);
        assertEquals(sorted, required);
        assertTrue(required.contains("TestSMBConnection"));
        assertTrue(Vtnh.missing().contains("TestSMBConnection"));
        assertFalse(Vtnh.missing().contains("SaveNewServer"));
        Vtnh.register("TestSMBConnection", c -> 0);
        assertFalse(Vtnh.missing().contains("TestSMBConnection"));
        TemplateScan odd = Vtnh.scan("[{\"Type\":\"NativeHandler\",\"DefaultValue\":\"S\"}]");
        assertEquals(Collections.singletonList("scan: template root is not an object (legacy cannot load it)"),
                odd.warnings());
        assertEquals(odd.warnings(), Vtnh.warnings());
        Vtnh.clearWarnings();
        assertTrue(Vtnh.warnings().isEmpty());
        Vtnh.scanReset();
        assertTrue(Vtnh.required().isEmpty());
        assertEquals(0, Vtnh.scanNodeCount());

        List<String> names = Vtnh.knownNames();
        assertEquals(130, names.size());
        assertEquals("builtin", Vtnh.knownKind("SaveNewServer"));
        assertNull(Vtnh.knownKind("savenewserver"));
    }

    @Test
    void aScanInsideAHandlerKeepsTheRunsWarnings() {
        TemplateScan[] inner = new TemplateScan[1];
        Vtnh.register("Scans", c -> {
            inner[0] = Vtnh.scan("[{\"Type\":\"NativeHandler\",\"DefaultValue\":\"In\"}]");
            return 0;
        });
        String rootWarning = "scan: template root is not an object (legacy cannot load it)";
        for (int round = 0; round < 2; round++) {
            Result r = new Invocation("Scans").arg("a", "1").arg("a", "2").run();
            assertEquals(Status.OK, r.status(), r.error());
            assertEquals(Collections.singletonList(rootWarning), inner[0].warnings());
            assertEquals(Arrays.asList("arg_set: duplicate key \"a\" (last wins)", rootWarning), r.warnings());
            // From a thread the JVM did not start, too.
            assertTrue(NativeHost.start("Scans", 1));
            assertArrayEquals(new int[] {0, 0, 0}, NativeHost.join());
            assertEquals(Collections.singletonList(rootWarning), inner[0].warnings());
            assertEquals(Arrays.asList("arg_set: duplicate key \"n\" (last wins)", rootWarning), Vtnh.warnings());
        }
    }

    @Test
    void aLocatedScanSaysWhereInTheJavaStringEachSiteIs() {
        String json = "{\"Title\":\"😀 Grüße\",\"Kids\":[{\"Type\":\"NativeHandler\",\"DefaultValue\":\"Échö 𝄞\"},"
                + "{\"Type\":\"NativeHandler\",\"DefaultValue\":{\"x\":1}}]}";
        LocatedScan scan = Vtnh.scanLocated(json);
        assertEquals(2, scan.handlerNodes());
        List<ScanSite> sites = scan.sites();
        assertEquals(3, sites.size(), sites.toString());
        int first = json.indexOf("{\"Type\"") + 1, second = json.indexOf("{\"Type\"", first) + 1;
        ScanSite node = sites.get(0);
        assertEquals(ScanSite.NODE, node.kind());
        assertEquals("Échö 𝄞", node.text());
        assertEquals(first, node.offset());
        assertEquals(json.indexOf("\"NativeHandler\""), node.typeOffset());
        assertEquals(json.indexOf("\"DefaultValue\""), node.memberOffset());
        assertEquals(json.indexOf("\"Échö"), node.valueOffset());
        assertEquals(ScanSite.NODE, sites.get(1).kind());
        assertEquals(second, sites.get(1).offset());
        assertNull(sites.get(1).text());
        ScanSite warning = sites.get(2);
        assertEquals(ScanSite.CONTAINER_NAME, warning.kind());
        assertEquals("scan: DefaultValue is an object/array (legacy throws)", warning.text());
        assertEquals(json.indexOf("{\"x\""), warning.offset());
        assertEquals(-1, warning.typeOffset());
        assertEquals(Collections.singletonList(warning.text()), Vtnh.warnings());
        assertEquals(1, Vtnh.requiredRefs("Échö 𝄞"));
        assertThrows(VtnhException.class, () -> Vtnh.scanLocated("{"));
    }

    @Test
    void aStructureScanAddsTheObjectsSitesAfterTheScansOwn() {
        String json = "{\"😀\":{\"Type\":\"NativeHandler\",\"DefaultValue\":\"Old\"},\"Type\":\"Page\","
                + "\"😀\":1}";
        LocatedScan scan = Vtnh.scanStructure(json);
        assertEquals(1, scan.handlerNodes());
        List<ScanSite> sites = scan.sites();
        assertEquals(4, sites.size(), sites.toString());
        assertEquals(ScanSite.NODE, sites.get(0).kind());
        ScanSite typed = sites.get(1), replaced = sites.get(2), dead = sites.get(3);
        assertEquals(ScanSite.TYPED, typed.kind());
        assertEquals(1, typed.offset());
        assertEquals(json.indexOf("\"Page\""), typed.typeOffset());
        assertEquals(ScanSite.REPLACED, replaced.kind());
        assertEquals(1, replaced.offset());
        assertEquals(json.lastIndexOf("\"😀\""), replaced.memberOffset());
        assertEquals(json.lastIndexOf('1'), replaced.typeOffset());
        assertEquals(json.indexOf("{\"Type\""), replaced.valueOffset());
        assertEquals(ScanSite.DEAD, dead.kind());
        assertEquals(sites.get(0).offset(), dead.offset());
        assertEquals(1, dead.memberOffset());
        assertNull(dead.text());
        assertEquals(1, Vtnh.scanLocated(json).sites().size());
        assertThrows(VtnhException.class, () -> Vtnh.scanStructure("{"));
    }

    @Test
    void deeplyNestedStoredJsonDoesNotExhaustTheReader() {
        int depth = 200000;
        String page = "{\"p\":" + Fixture.repeat("[", depth) + Fixture.repeat("]", depth) + "}";
        Vtnh.register("Deep", c -> {
            c.setNewPage(page);
            c.set("x", "y");
            return 0;
        });
        Result r = new Invocation("Deep").arg("x", "z").run();
        assertEquals(Status.OK, r.status(), r.error());
        assertEquals(page, r.newPage());
        assertEquals(Collections.singletonList("x"), r.changed());
    }
}
