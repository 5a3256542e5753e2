// SPDX-License-Identifier: MIT
using System;
using System.Collections.Generic;
using System.Linq;
using System.Text;
using System.Threading;
using System.Threading.Tasks;
using NUnit.Framework;

namespace Vtnh.Tests
{
    [TestFixture]
    public class CallbackTests
    {
        List<string> alerts;
        List<bool> indicator;

        [SetUp]
        public void Fresh()
        {
            Library.Initialize();
            alerts = new List<string>();
            indicator = new List<bool>();
            Library.SetAlertCallback(alerts.Add);
            Library.SetIndicatorCallback(indicator.Add);
        }

        static Invocation MediaServer()
        {
            return new Invocation("ValidateMediaServerSettings").Args(Fixture.Example("mediaserver-settings.json"));
        }

        [Test]
        public void AlertAndTranslateReachTheHost()
        {
            var asked = new List<string>();
            Library.SetTranslateCallback((key, display) =>
            {
                asked.Add(key + "|" + display);
                return key == "VANTAROX_Code_UnableToSaveTest" ? "Bitte zuerst die Verbindung prüfen ✓" : null;
            });
            var r = new Invocation("SaveNewServer").Run();
            CollectionAssert.AreEqual(new[] { "VANTAROX_Code_UnableToSaveTest|Unable to save, please test the connection first." }, asked);
            CollectionAssert.AreEqual(new[] { "Bitte zuerst die Verbindung prüfen ✓" }, alerts);
            CollectionAssert.AreEqual(alerts, r.Alerts);

            r = new Invocation("SaveNewServer").Arg("ID", "1").Arg("RuntimeType", "X").Run();
            Assert.AreEqual("Save completed.", r.Message, "a null translation keeps the display text");

            Library.SetTranslateCallback(null);
            Library.SetAlertCallback(null);
            r = new Invocation("SaveNewServer").Run();
            Assert.AreEqual(1, alerts.Count, "removed callbacks are not called");
            CollectionAssert.AreEqual(new[] { "Unable to save, please test the connection first." }, r.Alerts);
        }

        [Test]
        public void ValidationCarriesTheRequestAndTheAnswer()
        {
            string service = null, request = null;
            Library.SetContext("UserID", "anna");
            Library.SetUuidCallback(() => "c0ffee");
            Library.SetValidationCallback((s, q) =>
            {
                service = s;
                request = q;
                return Fixture.Example("validation", "accept.json");
            });
            var r = MediaServer().Run();
            Assert.AreEqual(VtnhStatus.Ok, r.Status, r.Error);
            Assert.AreEqual("mediaserver", service);
            Assert.AreEqual("{\"IsOK\":false,\"Message\":null,\"RuntimeSettings\":{\"RuntimeType\":\"MEDIASERVERSETTINGS\","
                + "\"DisplayName\":\"Living room\",\"URL\":\"http://media.example.org:8096\",\"UserName\":\"anna\","
                + "\"Password\":\"correct horse\",\"UserID\":\"anna\",\"ProfileID\":\"0\"}}", request);
            Assert.AreEqual("3f7a9c2e51d84b0f", r.Setting("AccessToken"));
            Assert.AreEqual("c0ffee", r.Setting("ID"));
            CollectionAssert.AreEqual(new[] { "Success" }, alerts);
            CollectionAssert.AreEqual(new[] { true, false }, indicator);

            Library.SetValidationCallback((s, q) => Fixture.Example("validation", "refuse.json"));
            r = MediaServer().Run();
            Assert.AreEqual(VtnhStatus.HandlerFailed, r.Status);
            Assert.AreEqual("MEDIASERVERSETTINGS: validation refused", r.Error);
            Assert.AreEqual(1, r.Log.Count);
        }

        [Test]
        public void AValidationAnswerLargerThanTheFirstBufferArrivesWhole()
        {
            foreach (int size in new[] { 65536 - 64, 65536 * 3, 2000000 })
            {
                Library.Initialize();
                int calls = 0;
                // Three bytes per character: the byte count, not the character count, decides.
                string token = new string('€', size / 3);
                string answer = "{\"IsOK\":true,\"RuntimeSettings\":{\"Token\":\"" + token + "\",\"ID\":\"x\"}}";
                Library.SetValidationCallback((s, q) => { calls++; return answer; });
                var r = new Invocation("ValidateDebridServiceSettings").Arg("ID", "kept").Run();
                Assert.AreEqual(VtnhStatus.Ok, r.Status, r.Error);
                Assert.AreEqual(1, calls, "the host answers once");
                Assert.AreEqual(token, r.Setting("Token"));
                Assert.AreEqual("kept", r.Setting("ID"));
            }
        }

        [Test]
        public void AnAnswerOverTheLibrarysLimitFailsCleanly()
        {
            string answer = "{\"IsOK\":true,\"Pad\":\"" + new string('x', 16777216) + "\"}";
            Library.SetValidationCallback((s, q) => answer);
            var r = MediaServer().Run();
            Assert.AreEqual(VtnhStatus.HandlerFailed, r.Status);
            // Refused by the binding, in its terms, and kept with the run.
            Assert.AreEqual("the response of the validation service \"mediaserver\" refused: 16777238 bytes; "
                + "at most Limits.MaxValidationResponseBytes (16777216)", r.Error);
            Assert.AreEqual(r.Error, r.CallbackExceptions.Single().Message);
            Library.SetValidationCallback((s, q) => "{\"IsOK\":1}");
            Library.SetUuidCallback(() => "id");
            Assert.AreEqual(VtnhStatus.Ok, MediaServer().Run().Status, "no stale answer is served");
        }

        [Test]
        public void ACallbackThatThrowsGivesNoAnswer()
        {
            var thrown = new Exception("callback broke");
            Library.SetValidationCallback((s, q) => { throw thrown; });
            var r = MediaServer().Run();
            Assert.AreEqual(VtnhStatus.HandlerFailed, r.Status);
            Assert.AreEqual("MEDIASERVERSETTINGS: validation service returned nothing", r.Error);
            CollectionAssert.AreEqual(new[] { "Failed." }, r.Alerts);
            Assert.AreSame(thrown, Library.LastHostException);
            Assert.IsNull(r.HandlerException);

            Library.SetValidationCallback((s, q) => null);
            Assert.AreEqual("MEDIASERVERSETTINGS: validation service returned nothing", MediaServer().Run().Error);

            Library.SetTranslateCallback((k, d) => { throw new Exception("translate broke"); });
            Library.SetAlertCallback(t => { throw new Exception("alert broke"); });
            Library.SetIndicatorCallback(on => { throw new Exception("indicator broke"); });
            Library.SetValidationCallback((s, q) => "{\"IsOK\":true}");
            Library.SetUuidCallback(() => { throw new Exception("uuid broke"); });
            r = MediaServer().Run();
            Assert.AreEqual(VtnhStatus.NoCallback, r.Status);
            Assert.AreEqual("HandlerContext.MintId: uuid callback gave no identifier (see the run's CallbackExceptions)", r.Error);

            Library.SetUuidCallback(() => "id-1");
            r = MediaServer().Run();
            Assert.AreEqual(VtnhStatus.Ok, r.Status, r.Error);
            CollectionAssert.AreEqual(new[] { "Success" }, r.Alerts, "a failed translation keeps the text");
            Assert.AreEqual("indicator broke", Library.LastHostException.Message);
        }

        [Test]
        public void IdentifiersMustFitTheLibrarysBuffer()
        {
            string id = null;
            Library.SetUuidCallback(() => id);
            Library.Register("Mint", c => { c.Set("minted", c.MintId()); c.Set("why", Library.LastError); return VtnhStatus.Ok; });
            foreach (var row in new[]
            {
                new { Id = new string('é', 127) + "x", Minted = new string('é', 127) + "x", Refused = "" },  // 255 bytes
                new { Id = new string('é', 128), Minted = (string)null, Refused = "the identifier refused: 256 bytes; at most 255 fit" },
                new { Id = "", Minted = (string)null, Refused = "" },
                new { Id = "a\0b", Minted = (string)null, Refused = "the identifier refused: text contains a NUL character at index 1" },
            })
            {
                id = row.Id;
                var r = new Invocation("Mint").Run();
                Assert.AreEqual(row.Minted, r.Setting("minted"), row.Id.Length.ToString());
                if (row.Minted == null)
                    StringAssert.StartsWith("HandlerContext.MintId: uuid callback gave no identifier", r.Setting("why"));
                if (row.Refused.Length > 0)
                    StringAssert.StartsWith(row.Refused, r.CallbackExceptions.Single().Message);
                else
                    Assert.IsEmpty(r.CallbackExceptions);
            }
        }

        static readonly TimeSpan Long = TimeSpan.FromSeconds(30);

        // Until the library holds a pending run and no thread is inside it.
        static void WaitUntilPending()
        {
            var clock = System.Diagnostics.Stopwatch.StartNew();
            while (Native.vtnh_pending() == 0)
            {
                Assert.Less(clock.Elapsed, Long, "the run became pending");
                Thread.Sleep(1);
            }
        }

        [Test]
        public void AnAsynchronousValidationLeavesTheLibraryFreeUntilItAnswers()
        {
            Library.SetUuidCallback(() => "id-1");
            var answer = new TaskCompletionSource<string>();
            var asked = new ManualResetEventSlim();
            Library.SetAsyncValidationCallback((service, request) =>
            {
                asked.Set();
                return answer.Task;
            });
            Task<InvocationResult> run = MediaServer().RunAsync();
            Assert.IsTrue(asked.Wait(Long), "the callback was asked");
            WaitUntilPending();
            // The run is pending: other calls need not wait for it (the thread that ran
            // it up to here may still be leaving the binding).
            Library.BusyTimeout = TimeSpan.FromSeconds(1);
            try
            {
                Assert.AreEqual(1, Inventory.Scan("{\"Type\":\"NativeHandler\",\"DefaultValue\":\"X\"}").HandlerNodes);
                Library.SetContext("k", "v");
            }
            finally
            {
                Library.BusyTimeout = TimeSpan.FromSeconds(5);
            }
            Assert.IsFalse(run.IsCompleted);
            CollectionAssert.AreEqual(new[] { true }, indicator, "the indicator stays on while it waits");
            answer.SetResult(Fixture.Example("validation", "accept.json"));
            Assert.IsTrue(run.Wait(Long));
            InvocationResult r = run.Result;
            Assert.AreEqual(VtnhStatus.Ok, r.Status, r.Error);
            Assert.AreEqual("id-1", r.Setting("ID"));
            CollectionAssert.AreEqual(new[] { "Success" }, r.Alerts);
            CollectionAssert.AreEqual(new[] { true, false }, indicator);

            // Run waits for the answer, here from another thread; a task done already answers at once.
            Library.SetAsyncValidationCallback((service, request) =>
                Task.Run(async () => { await Task.Delay(50); return Fixture.Example("validation", "accept.json"); }));
            Assert.AreEqual(VtnhStatus.Ok, MediaServer().Run().Status);
            Library.SetAsyncValidationCallback((service, request) => Task.FromResult(Fixture.Example("validation", "accept.json")));
            Assert.AreEqual(VtnhStatus.Ok, MediaServer().Run().Status);
        }

        [Test]
        public void AnAsyncHandlerFinishesItsRunAfterItsAwaits()
        {
            var gate = new TaskCompletionSource<string>();
            var awaiting = new ManualResetEventSlim();
            Thread handlerThread = null, continuationThread = null;
            Library.Register("Fetches", async c =>
            {
                handlerThread = Thread.CurrentThread;
                c.Set("before", c.Get("in"));
                awaiting.Set();
                string fetched = await gate.Task;
                continuationThread = Thread.CurrentThread;
                c.Set("fetched", fetched);
                await Task.Delay(10);
                c.SetMessage(null, "done " + fetched);
                return fetched == "bad" ? VtnhStatus.BadArgs : VtnhStatus.Ok;
            });
            Task<InvocationResult> run = new Invocation("Fetches").Arg("in", "x").RunAsync();
            Assert.IsTrue(awaiting.Wait(Long));
            WaitUntilPending();
            // Pending: the library is free for other threads meanwhile (the thread that
            // ran it up to here may still be leaving the binding).
            Library.BusyTimeout = TimeSpan.FromSeconds(1);
            try
            {
                Library.SetContext("k", "v");
                Assert.AreEqual(0, Inventory.NodeCount);
            }
            finally
            {
                Library.BusyTimeout = TimeSpan.FromSeconds(5);
            }
            Assert.IsFalse(run.IsCompleted);
            gate.SetResult("page");
            Assert.IsTrue(run.Wait(Long));
            InvocationResult r = run.Result;
            Assert.AreEqual(VtnhStatus.Ok, r.Status, r.Error);
            Assert.AreEqual("x", r.Setting("before"));
            Assert.AreEqual("page", r.Setting("fetched"));
            Assert.AreEqual("done page", r.Message);
            Assert.AreSame(handlerThread, continuationThread, "the continuation ran on the run's own thread");

            // Run on the calling thread; an exception after an await fails the run with its message.
            Library.Register("Throws", async c =>
            {
                await Task.Yield();
                throw new InvalidOperationException("after the await");
            });
            InvocationResult thrown = new Invocation("Throws").Run();
            Assert.AreEqual(VtnhStatus.HandlerFailed, thrown.Status);
            Assert.AreEqual("after the await", thrown.Error);
            Assert.IsInstanceOf<InvalidOperationException>(thrown.HandlerException);
            Library.Register("Quick", c => Task.FromResult(VtnhStatus.Ok));
            Assert.AreEqual(VtnhStatus.Ok, new Invocation("Quick").Run().Status);

            // Cancelling the awaiting caller cancels the pending run.
            var never = new TaskCompletionSource<string>();
            awaiting.Reset();
            Library.Register("Waits", async c => { awaiting.Set(); await never.Task; return VtnhStatus.Ok; });
            using (var cts = new CancellationTokenSource())
            {
                Task<InvocationResult> waits = new Invocation("Waits").RunAsync(cts.Token);
                Assert.IsTrue(awaiting.Wait(Long));
                cts.Cancel();
                Assert.Throws<AggregateException>(() => waits.Wait(Long));
                Assert.IsTrue(waits.IsCanceled);
            }
            never.SetResult("late");
            Assert.AreEqual(VtnhStatus.Ok, new Invocation("Quick").Run().Status, "the next run is not held up");
        }

        [Test]
        public void APendingRunAsyncHoldsNoThreadAndTheRunsAfterItKeepTheirOrder()
        {
            var order = new List<string>();
            var gate = new TaskCompletionSource<string>();
            var awaiting = new ManualResetEventSlim();
            Thread handlerThread = null, continuationThread = null;
            Library.Register("Awaits", async c =>
            {
                handlerThread = Thread.CurrentThread;
                lock (order)
                    order.Add("Awaits started");
                awaiting.Set();
                string fetched = await gate.Task;
                continuationThread = Thread.CurrentThread;
                lock (order)
                    order.Add("Awaits got " + fetched);
                return VtnhStatus.Ok;
            });
            foreach (string name in new[] { "Second", "Third" })
                Library.Register(name, c => { lock (order) order.Add(c.Name); return VtnhStatus.Ok; });

            Task<InvocationResult> first = new Invocation("Awaits").RunAsync();
            Assert.IsTrue(awaiting.Wait(Long));
            WaitUntilPending();
            Task<InvocationResult> second = new Invocation("Second").RunAsync();
            Task<InvocationResult> third = new Invocation("Third").RunAsync();
            // The worker thread gives the pending run back: no thread runs its work while it
            // waits, and the runs queued after it wait for it.
            var clock = System.Diagnostics.Stopwatch.StartNew();
            while (Worker.Busy != 0)
            {
                Assert.Less(clock.Elapsed, Long, "the worker left the pending run");
                Thread.Sleep(1);
            }
            Thread.Sleep(50);
            Assert.AreEqual(0, Worker.Busy);
            Assert.IsFalse(first.IsCompleted || second.IsCompleted || third.IsCompleted);
            lock (order)
                CollectionAssert.AreEqual(new[] { "Awaits started" }, order);

            // Completed from another thread: the run goes on on the worker, then the others in order.
            Task.Run(() => gate.SetResult("page")).Wait();
            Assert.IsTrue(Task.WaitAll(new Task[] { first, second, third }, Long));
            foreach (var run in new[] { first, second, third })
                Assert.AreEqual(VtnhStatus.Ok, run.Result.Status, run.Result.Error);
            CollectionAssert.AreEqual(new[] { "Awaits started", "Awaits got page", "Second", "Third" }, order);
            Assert.AreSame(handlerThread, continuationThread, "the continuation ran on the worker");
            Assert.AreEqual("vtnh worker", continuationThread.Name);
            Assert.AreEqual(0L, (long)Native.vtnh_pending());

            // Cancelling the awaiting caller cancels the pending run, and the run queued after it goes on.
            gate = new TaskCompletionSource<string>();
            awaiting.Reset();
            lock (order)
                order.Clear();
            using (var cts = new CancellationTokenSource())
            {
                Task<InvocationResult> cancelled = new Invocation("Awaits").RunAsync(cts.Token);
                Assert.IsTrue(awaiting.Wait(Long));
                WaitUntilPending();
                Task<InvocationResult> after = new Invocation("Second").RunAsync();
                cts.Cancel();
                Assert.IsTrue(after.Wait(Long));
                Assert.AreEqual(VtnhStatus.Ok, after.Result.Status, after.Result.Error);
                Assert.IsTrue(cancelled.IsCanceled);
            }
            gate.SetResult("late");
            CollectionAssert.AreEqual(new[] { "Awaits started", "Second" }, order, "the cancelled run ran nothing more");
        }

        [Test]
        public void AFailedOrCancelledAsynchronousValidation()
        {
            var broke = new InvalidOperationException("no network");
            Library.SetAsyncValidationCallback((service, request) => Task.Run(new Func<string>(() => throw broke)));
            InvocationResult r = MediaServer().Run();
            Assert.AreEqual(VtnhStatus.HandlerFailed, r.Status);
            Assert.AreEqual("MEDIASERVERSETTINGS: validation service returned nothing", r.Error);
            Assert.AreSame(broke, r.CallbackExceptions.Single());
            CollectionAssert.AreEqual(new[] { "Failed." }, r.Alerts);

            // Cancelling the awaiting caller cancels the pending run.
            indicator.Clear();
            var never = new TaskCompletionSource<string>();
            var asked = new ManualResetEventSlim();
            Library.SetAsyncValidationCallback((service, request) => { asked.Set(); return never.Task; });
            using (var cts = new CancellationTokenSource())
            {
                Task<InvocationResult> run = MediaServer().RunAsync(cts.Token);
                Assert.IsTrue(asked.Wait(Long));
                cts.Cancel();
                Assert.Throws<AggregateException>(() => run.Wait(Long));
                Assert.IsTrue(run.IsCanceled);
            }
            CollectionAssert.AreEqual(new[] { true, false }, indicator, "the cancelled run hid the indicator");
            never.SetResult(Fixture.Example("validation", "accept.json"));
            Library.SetUuidCallback(() => "id-2");
            Library.SetAsyncValidationCallback((service, request) => Task.FromResult(Fixture.Example("validation", "accept.json")));
            Assert.AreEqual(VtnhStatus.Ok, MediaServer().Run().Status, "the next run is not held up");
        }

        [Test]
        public void DelegatesSurviveGarbageCollections()
        {
            Register();
            for (int i = 0; i < 50; i++)
            {
                GC.Collect();
                GC.WaitForPendingFinalizers();
                GC.Collect();
                var r = new Invocation("Collected").Arg("n", i.ToString()).Run();
                Assert.AreEqual(VtnhStatus.Ok, r.Status, r.Error);
                Assert.AreEqual("n=" + i, r.Setting("echo"));
                Assert.AreEqual("[tr]" + i, r.Message);
                var v = MediaServer().Run();
                Assert.AreEqual(VtnhStatus.Ok, v.Status, v.Error);
                Assert.AreEqual("id-" + i, v.Setting("ID"));
                Assert.AreEqual("[tr]Success", v.Alerts.Single());
            }
            Assert.AreEqual(100, indicator.Count);
            Assert.AreEqual(50, alerts.Count);
        }

        // Every delegate is made here, reachable afterwards only through the binding.
        void Register()
        {
            int minted = 0;
            string prefix = "[tr]";
            Library.Register("Collected", c =>
            {
                c.Set("echo", "n=" + c.Get("n"));
                c.SetMessage(null, c.Get("n"));
                return VtnhStatus.Ok;
            });
            Library.SetTranslateCallback((k, d) => prefix + d);
            Library.SetUuidCallback(() => "id-" + minted++);
            Library.SetValidationCallback((s, q) => "{\"IsOK\":\"TRUE\",\"RuntimeSettings\":{\"Pad\":\"" + new string('p', 70000) + "\"}}");
            var seen = alerts;
            Library.SetAlertCallback(t => seen.Add(t));
            var shown = indicator;
            Library.SetIndicatorCallback(on => shown.Add(on));
        }
    }
}
