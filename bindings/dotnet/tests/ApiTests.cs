// SPDX-License-Identifier: MIT
using System;
using System.Collections.Generic;
using System.Linq;
using System.Text;
using NUnit.Framework;

namespace Vtnh.Tests
{
    [TestFixture]
    public class ApiTests
    {
        [SetUp]
        public void Fresh()
        {
            Library.Initialize();
        }

        [Test]
        public void FailuresThrowWithStatusAndMessage()
        {
            var e = Assert.Throws<VtnhException>(() => Library.Register("", c => VtnhStatus.Ok));
            Assert.AreEqual(VtnhStatus.InvalidArg, e.Status);
            Assert.AreEqual("Library.Register: empty, null or over-long name (over Limits.MaxNameBytes bytes)", e.Message);

            e = Assert.Throws<VtnhException>(() => Library.Unregister("Nobody"));
            Assert.AreEqual(VtnhStatus.NotRegistered, e.Status);
            Assert.AreEqual("\"Nobody\" is not registered", e.Message);
            Assert.AreEqual(e.Message, Library.LastError);

            e = Assert.Throws<VtnhException>(() => new Invocation("ResetAppSettings").Args("[1]").Run());
            Assert.AreEqual(VtnhStatus.InvalidArg, e.Status);
            Assert.AreEqual("settings: not a JSON object", e.Message);

            e = Assert.Throws<VtnhException>(() => Inventory.Scan("{"));
            Assert.AreEqual(VtnhStatus.InvalidArg, e.Status);
            StringAssert.StartsWith("scan", e.Message);

            Assert.AreEqual(Fixture.Version, Library.Version);
            Assert.AreEqual("ERR_OOM", Library.StatusName(-6));
        }

        [Test]
        public void NullWhereTheLibraryRefusesItThrowsBeforeTheCall()
        {
            var refused = new Dictionary<string, TestDelegate>
            {
                { "Register name", () => Library.Register(null, c => VtnhStatus.Ok) },
                { "Register handler", () => Library.Register("H", (Func<HandlerContext, VtnhStatus>)null) },
                { "Unregister", () => Library.Unregister(null) },
                { "SetContext", () => Library.SetContext(null, "v") },
                { "Invocation", () => new Invocation(null) },
                { "Arg", () => new Invocation("H").Arg(null, "v") },
                { "Args", () => new Invocation("H").Args(null) },
                { "Scan", () => Inventory.Scan(null) },
            };
            foreach (var pair in refused)
                Assert.Throws<ArgumentNullException>(pair.Value, pair.Key);
            Assert.IsFalse(Library.IsRegistered("H"));
            Assert.AreEqual("", Library.LastError, "no call reached the library");

            // Where the library accepts NULL, null passes.
            Assert.IsFalse(Library.IsRegistered(null));
            Assert.IsFalse(Library.IsBuiltin(null));
            Assert.IsNull(Library.GetContext(null));
            Assert.IsNull(Catalog.Kind(null));
            Assert.AreEqual(0, Inventory.References(null));
            Library.SetContext("k", "v");
            Library.SetContext("k", null);
            Assert.IsNull(Library.GetContext("k"));
            var r = new Invocation("CancelNewServer").Arg("NoValue", null).SetSelectedItem(null).Run();
            Assert.AreEqual(VtnhStatus.Ok, r.Status);
            Assert.AreEqual(new[] { new KeyValuePair<string, string>("NoValue", null) }, r.Settings.ToArray());
            Assert.IsNull(r.SelectedItem);
        }

        [Test]
        public void TextsWithoutAnExactUtf8FormAreRefused()
        {
            foreach (string bad in new[] { "a\0b", "\0", "x\uD800", "\uDC00y", "\uDBFF\uDBFF" })
            {
                Assert.Throws<ArgumentException>(() => Library.SetContext("k", bad), bad);
                Assert.Throws<ArgumentException>(() => Library.SetContext(bad, "v"), bad);
                Assert.Throws<ArgumentException>(() => new Invocation("H").Arg("k", bad), bad);
            }
            Assert.IsNull(Library.GetContext("k"));
            Assert.IsNull(Library.GetContext("a"), "no key was cut at the NUL");
        }

        [Test]
        public void NonAsciiKeysAndValuesRoundTrip()
        {
            string[] texts = { "é", "Grüße", "€ 5", "日本語のキー", "😀🎉", "\u00A0\u2028", "tab\tquote\"back\\" };
            Library.Register("Copy", c =>
            {
                foreach (string t in texts)
                    c.Set("out:" + t, c.Get(t) + "|" + c.Context(t));
                c.SetItemValue(texts[3], c.GetItemValue(texts[1]));
                c.Log(texts[4], texts[5]);
                c.SetMessage(texts[0], texts[2]);
                c.AddSetting("{\"" + texts[3] + "\":\"" + texts[4] + "\"}");
                return VtnhStatus.Ok;
            });
            var inv = new Invocation("Copy").SetSelectedItem("{\"Grüße\":\"ünïcödé 🙂\"}");
            foreach (string t in texts)
            {
                inv.Arg(t, t + t);
                Library.SetContext(t, "ctx" + t);
                Assert.AreEqual("ctx" + t, Library.GetContext(t));
            }
            var r = inv.Run();
            Assert.AreEqual(VtnhStatus.Ok, r.Status, r.Error);
            foreach (string t in texts)
            {
                Assert.AreEqual(t + t, r.Setting(t));
                Assert.AreEqual(t + t + "|ctx" + t, r.Setting("out:" + t));
            }
            CollectionAssert.AreEqual(texts.Select(t => "out:" + t), r.Changed);
            Assert.AreEqual("{\"Grüße\":\"ünïcödé 🙂\",\"日本語のキー\":\"ünïcödé 🙂\"}", r.SelectedItem);
            Assert.AreEqual(texts[4], r.Log[0].Key);
            Assert.AreEqual(texts[5], r.Log[0].Text);
            Assert.AreEqual(texts[0], r.MessageKey);
            Assert.AreEqual(texts[2], r.Message);
            Assert.AreEqual("{\"日本語のキー\":\"😀🎉\"}", r.SettingsObjects[0]);
            StringAssert.Contains("\"tab\\tquote\\\"back\\\\\":\"tab\\tquote\\\"back\\\\tab\\tquote\\\"back\\\\\"", r.SummaryJson);
        }

        [Test]
        public void ABuiltInRunsEndToEnd()
        {
            var save = new Invocation("SaveNewServer").Arg("ID", "abc").Arg("RuntimeType", "MEDIASERVERSETTINGS").Run();
            Assert.AreEqual(VtnhStatus.Ok, save.Status);
            Assert.AreEqual("", save.Error);
            Assert.IsTrue(save.HasResult && save.Ok && save.Dismiss);
            Assert.IsFalse(save.GoBack || save.Reload || save.Close);
            Assert.AreEqual("VANTAROX_Code_SaveCompleted", save.MessageKey);
            Assert.AreEqual("Save completed.", save.Message);
            Assert.AreEqual("{\"Type\":\"NativeHandler\",\"DefaultValue\":\"NetworkPageReload\"}", save.ResultItem);
            Assert.IsEmpty(save.Changed);

            var failed = new Invocation("SaveNewServer").Arg("RuntimeType", "X").Run();
            Assert.AreEqual(VtnhStatus.HandlerFailed, failed.Status);
            Assert.AreEqual("SaveNewServer: no ID (the connection was never tested)", failed.Error);
            CollectionAssert.AreEqual(new[] { "Unable to save, please test the connection first." }, failed.Alerts);
            Assert.IsFalse(failed.HasResult);

            var reset = new Invocation("ResetAppSettings").Arg("a", "1").Args("{\"b\":2,\"a\":\"3\"}").Run();
            Assert.AreEqual(VtnhStatus.Ok, reset.Status);
            Assert.IsTrue(reset.Ok && reset.Reload);
            CollectionAssert.AreEqual(new[] { "a", "b" }, reset.Removed);
            Assert.AreEqual(2, reset.RemovedCount);
            Assert.IsEmpty(reset.Settings);
            CollectionAssert.AreEqual(new[] { "settings: duplicate key \"a\" (last wins)" }, reset.Warnings);
        }

        [Test]
        public void AHandlerUsesEveryServiceThroughItsContext()
        {
            Library.SetUuidCallback(() => "minted-1");
            Library.SetContext("Greeting", "hi");
            Library.Register("All", c =>
            {
                Assert.AreEqual("All", c.Name);
                c.SetIndicator(true);
                c.Set("seen", c.Get("in") + c.Context("Greeting"));
                c.Set("gone", null);
                c.CommitConnection("SMB", "smb://nas");
                c.SetItemValue("DisplayName", c.GetItemValue("Nested.Name"));
                StringAssert.Contains("\"DisplayName\":\"deep\"", c.SelectedItemJson);
                c.SetOk(true);
                c.SetIntent("close", true);
                c.SetIntent("go_back", true);
                c.SetNewPage("{ \"Type\": \"Page\", /* comment */ \"n\": 1.50, }");
                c.SetResultItem("{\"k\":true}");
                c.AddSetting("{\"s\":1}");
                c.AddSetting("{\"s\":2}");
                var e = Assert.Throws<VtnhException>(() => c.SetIntent("Reload", true));
                Assert.AreEqual(VtnhStatus.InvalidArg, e.Status);
                Assert.AreEqual("unknown intent \"Reload\" (ok dismiss go_back reload close)", e.Message);
                Assert.AreEqual("minted-1", c.MintId());
                c.SetIndicator(false);
                return VtnhStatus.Ok;
            });
            var r = new Invocation("All").Arg("in", "x").Arg("gone", "was").SetSelectedItem("{\"Nested\":{\"Name\":\"deep\"}}").Run();
            Assert.AreEqual(VtnhStatus.Ok, r.Status, r.Error);
            Assert.AreEqual("xhi", r.Setting("seen"));
            Assert.AreEqual("SMB", r.Setting("RuntimeType"));
            Assert.AreEqual("smb://nas", r.Setting("URL"));
            Assert.AreEqual("minted-1", r.Setting("ID"));
            CollectionAssert.AreEqual(new[] { "gone", "seen", "RuntimeType", "URL", "ID" }, r.Changed);
            Assert.IsTrue(r.Ok && r.Close && r.GoBack && r.HasResult);
            Assert.AreEqual("{\"Type\":\"Page\",\"n\":1.50}", r.NewPage);
            Assert.AreEqual("{\"k\":true}", r.ResultItem);
            CollectionAssert.AreEqual(new[] { "{\"s\":1}", "{\"s\":2}" }, r.SettingsObjects);
            Assert.AreEqual("{\"Nested\":{\"Name\":\"deep\"},\"DisplayName\":\"deep\"}", r.SelectedItem);
        }

        [Test]
        public void AHandlerThatThrowsFailsTheRunWithItsMessage()
        {
            var boom = new InvalidOperationException("disk on fire: ünïcödé");
            Library.Register("Throws", (Func<HandlerContext, VtnhStatus>)(c => { c.Set("before", "1"); throw boom; }));
            var r = new Invocation("Throws").Run();
            Assert.AreEqual(VtnhStatus.HandlerFailed, r.Status);
            Assert.AreEqual("disk on fire: ünïcödé", r.Error);
            Assert.AreEqual("disk on fire: ünïcödé", Library.LastError);
            Assert.AreSame(boom, r.HandlerException);
            Assert.AreSame(boom, Library.LastHostException);
            Assert.AreEqual("1", r.Setting("before"));
            StringAssert.Contains("\"code\":-3,\"status\":\"ERR_HANDLER_FAILED\"", r.SummaryJson);

            // The next failure's own message replaces it.
            Assert.Throws<VtnhException>(() => Library.Unregister("Nobody"));
            Assert.AreEqual("\"Nobody\" is not registered", Library.LastError);

            // A failing service call inside a handler that lets it escape.
            Library.Register("Escapes", c => { c.SetNewPage("[]"); return VtnhStatus.Ok; });
            r = new Invocation("Escapes").Run();
            Assert.AreEqual(VtnhStatus.HandlerFailed, r.Status);
            Assert.AreEqual("HandlerContext.SetNewPage: not a JSON object", r.Error);
            Assert.IsInstanceOf<VtnhException>(r.HandlerException);

            var ok = new Invocation("CancelNewServer").Run();
            Assert.AreEqual("", ok.Error);
            Assert.IsNull(ok.HandlerException);

            // Statuses outside the codes are the library's to normalise; the former
            // form, a handler returning an int, still registers.
#pragma warning disable CS0618
            Library.Register("Seven", c => 7);
#pragma warning restore CS0618
            r = new Invocation("Seven").Run();
            Assert.AreEqual(VtnhStatus.HandlerFailed, r.Status);
            Assert.AreEqual("handler \"Seven\" returned 7 (not a VTNH code)", r.Error);
        }

        [Test]
        public void HandlersCallBackInUnderTheLibrarysGuards()
        {
            HandlerContext kept = null;
            VtnhException nested = null, shutdown = null, callback = null;
            Library.Register("Reenters", c =>
            {
                kept = c;
                nested = Assert.Throws<VtnhException>(() => new Invocation("CancelNewServer").Run());
                shutdown = Assert.Throws<VtnhException>(() => Library.Shutdown());
                callback = Assert.Throws<VtnhException>(() => Library.SetAlertCallback(t => { }));
                Assert.AreEqual(1, Inventory.Scan("{\"Type\":\"NativeHandler\",\"DefaultValue\":\"Inner\"}").HandlerNodes);
                Assert.IsTrue(Library.IsRegistered("Reenters"));
                return VtnhStatus.Ok;
            });
            var r = new Invocation("Reenters").Run();
            Assert.AreEqual(VtnhStatus.Ok, r.Status);
            Assert.AreEqual("Invocation.Run inside a handler", nested.Message);
            Assert.AreEqual("Library.Shutdown inside a handler", shutdown.Message);
            Assert.AreEqual("Library.SetAlertCallback inside a handler", callback.Message);
            Assert.IsTrue(Library.IsRegistered("Reenters"), "the refused shutdown changed nothing");
            Assert.AreEqual(1, Inventory.References("Inner"));
            Assert.Throws<InvalidOperationException>(() => kept.Set("late", "x"));
            Assert.Throws<InvalidOperationException>(() => kept.Get("late"));
        }

        [Test]
        public void InitAndShutdownForgetTheHostsHandlers()
        {
            Library.Register("Mine", c => VtnhStatus.Ok);
            Library.Register("ResetAppSettings", c => VtnhStatus.Ok);
            Assert.IsFalse(Library.IsBuiltin("ResetAppSettings"));
            Assert.AreEqual(10, Library.Handlers.Count);
            Library.Initialize();
            Assert.IsFalse(Library.IsRegistered("Mine"));
            Assert.IsTrue(Library.IsBuiltin("ResetAppSettings"));
            Assert.AreEqual(VtnhStatus.NotRegistered, new Invocation("Mine").Run().Status);
            Library.Register("Mine", c => VtnhStatus.Ok);
            Library.Shutdown();
            // The next use initialises afresh: the built-ins only.
            Assert.AreEqual(9, Library.Handlers.Count);
            Assert.IsFalse(Library.IsRegistered("Mine"));
            Assert.AreEqual(VtnhStatus.NotRegistered, new Invocation("Mine").Run().Status);
        }

        [Test]
        public void InventoryAndCatalogue()
        {
            Assert.AreEqual(9, Inventory.Scan(Fixture.Example("pages", "settings.json")).HandlerNodes);
            Assert.AreEqual(6, Inventory.Scan(Fixture.Example("pages", "newserver.json")).HandlerNodes);
            Assert.AreEqual(15, Inventory.NodeCount);
            Assert.AreEqual(2, Inventory.References("ValidateDebridServiceSettings"));
            Assert.AreEqual(1, Inventory.EmptyCount);
            CollectionAssert.IsOrdered(Inventory.Required, StringComparer.Ordinal);
            CollectionAssert.Contains(Inventory.Required, "TestSMBConnection");
            CollectionAssert.Contains(Inventory.Missing, "TestSMBConnection");
            CollectionAssert.DoesNotContain(Inventory.Missing, "SaveNewServer");
            Library.Register("TestSMBConnection", c => VtnhStatus.Ok);
            CollectionAssert.DoesNotContain(Inventory.Missing, "TestSMBConnection");
            Assert.AreEqual(1, Inventory.References("TestSMBConnection"));
            Inventory.Reset();
            Assert.IsEmpty(Inventory.Required);
            Assert.AreEqual(0, Inventory.NodeCount);

            var names = Catalog.Names;
            Assert.AreEqual(130, names.Count);
            CollectionAssert.IsOrdered(names, StringComparer.Ordinal);
            Assert.AreEqual("builtin", Catalog.Kind("SaveNewServer"));
            Assert.IsNull(Catalog.Kind("savenewserver"));
        }

        [Test]
        public void DeeplyNestedStoredJsonDoesNotExhaustTheReader()
        {
            const int depth = 200000;
            var page = new StringBuilder("{\"p\":");
            page.Append('[', depth).Append(']', depth).Append('}');
            Library.Register("Deep", c =>
            {
                c.SetNewPage(page.ToString());
                c.SetResultItem("{\"s\":\"]}\\\"[{\"}");
                c.Set("x", "y");
                return VtnhStatus.Ok;
            });
            var r = new Invocation("Deep").Arg("x", "z").Run();
            Assert.AreEqual(VtnhStatus.Ok, r.Status, r.Error);
            Assert.AreEqual(page.ToString(), r.NewPage);
            Assert.IsTrue(r.HasResult);
            CollectionAssert.AreEqual(new[] { "x" }, r.Changed);
        }
    }
}
