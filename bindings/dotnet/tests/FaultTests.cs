// SPDX-License-Identifier: MIT
using System;
using System.Collections.Concurrent;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Runtime.CompilerServices;
using System.Threading;
using System.Threading.Tasks;
using NUnit.Framework;

namespace Vtnh.Tests
{
    /// <summary>What a host gets wrong and the binding must still get right: shutdown from
    /// callbacks, exceptions, loading, threads, first use, refused texts, thread aborts.</summary>
    [TestFixture]
    public class FaultTests
    {
        static readonly TimeSpan Long = TimeSpan.FromSeconds(30);

        [SetUp]
        public void Fresh()
        {
            Library.Initialize();
        }

        static Invocation MediaServer()
        {
            return new Invocation("ValidateMediaServerSettings").Args(Fixture.Example("mediaserver-settings.json"));
        }

        static void AcceptEverything()
        {
            Library.SetUuidCallback(() => "id-1");
            Library.SetValidationCallback((s, q) => Fixture.Example("validation", "accept.json"));
        }

        [Test]
        public void ShutdownInsideAnyCallbackOfARunThrowsAndKeepsEverything()
        {
            var alerts = new List<string>();
            VtnhException refused = null;
            bool shut = false;
            Library.Register("Mine", c => { c.Set("mine", "yes"); return VtnhStatus.Ok; });
            AcceptEverything();
            Library.SetAlertCallback(text =>
            {
                alerts.Add(text);
                if (!shut)
                {
                    shut = true;
                    refused = Assert.Throws<VtnhException>(() => Library.Shutdown());
                }
            });
            // A built-in handler calls the alert callback.
            var r = new Invocation("SaveNewServer").Run();
            Assert.AreEqual(VtnhStatus.HandlerFailed, r.Status);
            Assert.IsNotNull(refused, "Shutdown returned normally inside a built-in handler's callback");
            Assert.AreEqual(VtnhStatus.InvalidArg, refused.Status);
            Assert.AreEqual("Library.Shutdown inside a handler", refused.Message);

            // Nothing of the host's was forgotten.
            var mine = new Invocation("Mine").Run();
            Assert.AreEqual(VtnhStatus.Ok, mine.Status, mine.Error);
            Assert.AreEqual("yes", mine.Setting("mine"));
            var v = MediaServer().Run();
            Assert.AreEqual(VtnhStatus.Ok, v.Status, v.Error);
            CollectionAssert.AreEqual(new[] { "Unable to save, please test the connection first.", "Success" }, alerts);
        }

        [Test]
        public void EachRunCarriesTheExceptionsOfItsOwnCallbacks()
        {
            AcceptEverything();
            var thrown = new InvalidOperationException("not on the UI thread");
            Library.SetAlertCallback(t => { throw thrown; });
            var r = MediaServer().Run();
            Assert.AreEqual(VtnhStatus.Ok, r.Status, r.Error);
            Assert.AreSame(thrown, r.CallbackExceptions.Single());
            Assert.IsNull(r.HandlerException);
            Assert.AreSame(thrown, Library.LastHostException);

            Library.SetAlertCallback(t => { });
            var next = MediaServer().Run();
            Assert.IsEmpty(next.CallbackExceptions, "the next run starts afresh");
            Assert.IsNull(Library.LastHostException, "the next run starts afresh");

            Library.SetAlertCallback(t => { throw thrown; });
            MediaServer().Run();
            Library.Initialize();
            Assert.IsNull(Library.LastHostException, "Init starts afresh");
        }

        [Test]
        public void TheLibraryIsLoadedAsLibvtnhSoWithoutAConfigFile()
        {
            Assert.AreEqual(Fixture.Version, Library.Version);
            string binding = typeof(Library).Assembly.Location;
            Assert.IsFalse(File.Exists(binding + ".config"), "no dllmap beside " + binding);
            var mapped = File.ReadAllLines("/proc/self/maps")
                .Select(line => line.Split(new[] { ' ' }, StringSplitOptions.RemoveEmptyEntries).LastOrDefault() ?? "")
                .Where(path => Path.GetFileName(path).StartsWith("libvtnh", StringComparison.Ordinal))
                .Distinct().ToList();
            Assert.AreEqual(1, mapped.Count, string.Join(", ", mapped));
            Assert.AreEqual("libvtnh.so", Path.GetFileName(mapped[0]));
        }

        [Test]
        public void ConstantsAreReadWhileAValidationWaitsOnTheWorker()
        {
            AcceptEverything();
            var entered = new ManualResetEventSlim();
            var release = new ManualResetEventSlim();
            Thread callbackThread = null;
            Library.SetValidationCallback((s, q) =>
            {
                callbackThread = Thread.CurrentThread;
                entered.Set();
                release.Wait(Long);
                return Fixture.Example("validation", "accept.json");
            });
            Task<InvocationResult> run = MediaServer().RunAsync();
            Assert.IsTrue(entered.Wait(Long), "the asynchronous run started");
            var clock = Stopwatch.StartNew();
            string version = Library.Version;
            string name = Library.StatusName(-6);
            string unknown = Library.StatusName(3);
            clock.Stop();
            bool stillWaiting = !release.IsSet && !run.IsCompleted;
            release.Set();
            Assert.IsTrue(run.Wait(Long));
            Assert.IsTrue(stillWaiting, "the constants were read while the run held the library");
            Assert.AreEqual(Fixture.Version, version);
            Assert.AreEqual("ERR_OOM", name);
            Assert.AreEqual("ERR_UNKNOWN", unknown);
            Assert.AreEqual(VtnhStatus.Ok, run.Result.Status, run.Result.Error);
            Assert.AreNotSame(Thread.CurrentThread, callbackThread);
            Assert.AreEqual("vtnh worker", callbackThread.Name);
        }

        [Test]
        public void ACallbackHandsItsTextToTheUiThreadWithoutWaiting()
        {
            AcceptEverything();
            // The test thread plays the UI thread: a queue that only it drains.
            var ui = new BlockingCollection<Action>();
            var shown = new List<string>();
            Library.SetAlertCallback(text => ui.Add(() => shown.Add(text + " / missing " + Inventory.Missing.Count)));
            Inventory.Scan("{\"Type\":\"NativeHandler\",\"DefaultValue\":\"Nobody\"}");
            Task<InvocationResult> run = MediaServer().RunAsync();
            var deadline = Stopwatch.StartNew();
            while (!run.IsCompleted || ui.Count > 0)
            {
                Assert.Less(deadline.Elapsed, Long, "the run and the UI thread wait for each other");
                if (ui.TryTake(out Action work, 10))
                    work();
            }
            Assert.AreEqual(VtnhStatus.Ok, run.Result.Status, run.Result.Error);
            CollectionAssert.AreEqual(new[] { "Success / missing 1" }, shown);
        }

        [Test]
        public void AnotherThreadInsideAHandlerIsRefusedInsteadOfWaitingForEver()
        {
            Exception seen = null;
            Library.Register("Fans", c =>
            {
                var helper = new Thread(() =>
                {
                    try
                    {
                        c.Set("from", "helper");
                    }
                    catch (Exception e)
                    {
                        seen = e;
                    }
                });
                helper.Start();
                Assert.IsTrue(helper.Join(Long), "the helper thread finished");
                Parallel.For(0, 16, i => { try { c.Get("x"); } catch (InvalidOperationException) { } });
                c.Set("from", "handler");
                return VtnhStatus.Ok;
            });
            Task<InvocationResult> run = new Invocation("Fans").Arg("x", "1").RunAsync();
            Assert.IsTrue(run.Wait(Long), "the run finished");
            Assert.AreEqual(VtnhStatus.Ok, run.Result.Status, run.Result.Error);
            Assert.AreEqual("handler", run.Result.Setting("from"));
            Assert.IsInstanceOf<InvalidOperationException>(seen);
            Assert.AreEqual("the context of the handler \"Fans\" serves the handler's own thread only", seen.Message);
        }

        [Test]
        public void RunAsyncCompletesWithTheFailureRunWouldThrow()
        {
            var task = new Invocation("ResetAppSettings").Args("[1]").RunAsync();
            var e = Assert.Throws<AggregateException>(() => task.Wait(Long));
            Assert.AreEqual("settings: not a JSON object", ((VtnhException)e.InnerException).Message);
            using (var cancelled = new CancellationTokenSource())
            {
                cancelled.Cancel();
                var skipped = new Invocation("CancelNewServer").RunAsync(cancelled.Token);
                Assert.Throws<AggregateException>(() => skipped.Wait(Long));
                Assert.IsTrue(skipped.IsCanceled);
            }
        }

        [Test]
        public void CancellingARunAsyncEndsItsTaskAtOnce()
        {
            using (var cancelled = new CancellationTokenSource())
            {
                cancelled.Cancel();
                Task<InvocationResult> task = new Invocation("CancelNewServer").RunAsync(cancelled.Token);
                Assert.IsTrue(task.IsCanceled, "an already-cancelled token gives an already-cancelled task");
            }

            // A run waits behind one whose validation blocks; cancelling it while it waits.
            AcceptEverything();
            var entered = new ManualResetEventSlim();
            var release = new ManualResetEventSlim();
            Library.SetValidationCallback((s, q) =>
            {
                entered.Set();
                release.Wait(Long);
                return Fixture.Example("validation", "accept.json");
            });
            int queuedRan = 0;
            Library.Register("Queued", c => { Interlocked.Increment(ref queuedRan); return VtnhStatus.Ok; });
            Task<InvocationResult> blocking = MediaServer().RunAsync();
            Assert.IsTrue(entered.Wait(Long), "the first run started");
            using (var cts = new CancellationTokenSource())
            {
                Task<InvocationResult> queued = new Invocation("Queued").RunAsync(cts.Token);
                var clock = Stopwatch.StartNew();
                cts.Cancel();
                bool ended = ((IAsyncResult)queued).AsyncWaitHandle.WaitOne(Long);
                clock.Stop();
                bool firstStillRunning = !blocking.IsCompleted;
                release.Set();
                Assert.IsTrue(ended && queued.IsCanceled, "the queued run's task is cancelled");
                Assert.IsTrue(firstStillRunning, "cancelled while the first run still held the library");
                Assert.Less(clock.Elapsed, TimeSpan.FromSeconds(5));
            }
            Assert.IsTrue(blocking.Wait(Long));
            Assert.AreEqual(VtnhStatus.Ok, blocking.Result.Status, blocking.Result.Error);
            Assert.AreEqual(VtnhStatus.Ok, new Invocation("Queued").RunAsync().Result.Status);
            Assert.AreEqual(1, queuedRan, "the cancelled run never started");
        }

        [Test]
        public void HandlersThatWaitForThreadsCallingTheLibraryEndWithinTheBusyTimeout()
        {
            Assert.AreEqual(TimeSpan.FromSeconds(5), Library.BusyTimeout, "the default");
            try
            {
                // No wait at all: a run that waits for nothing still runs.
                Library.BusyTimeout = TimeSpan.Zero;
                for (int i = 0; i < 20; i++)
                    Assert.AreEqual(VtnhStatus.Ok, new Invocation("CancelNewServer").RunAsync().Result.Status);
                Library.BusyTimeout = TimeSpan.FromMilliseconds(500);
                Library.SetContext("k", "v");
                var seen = new Dictionary<string, Exception>();
                Func<Action, Exception> caught = work =>
                {
                    try
                    {
                        work();
                        return null;
                    }
                    catch (AggregateException e)
                    {
                        return e.Flatten().InnerExceptions.OfType<VtnhException>().FirstOrDefault() ?? (Exception)e;
                    }
                };
                Library.Register("WaitsForATask", c =>
                {
                    seen["task"] = caught(() => Task.Run(() => Library.GetContext("k")).Wait());
                    return VtnhStatus.Ok;
                });
                Library.Register("ParallelFor", c =>
                {
                    Thread own = Thread.CurrentThread;
                    seen["parallel"] = caught(() => Parallel.For(0, 8, i =>
                    {
                        // The handler's own thread leaves the iterations to the others,
                        // whose waits end.
                        if (Thread.CurrentThread == own)
                            Thread.Sleep(300);
                        else
                            Library.SetContext("k" + i, "v");
                    }));
                    return VtnhStatus.Ok;
                });
                Library.Register("WaitsForRunAsync", c =>
                {
                    seen["own thread"] = caught(() => new Invocation("CancelNewServer").RunAsync().Wait());
                    seen["other thread"] = caught(() => Task.Run(() => new Invocation("CancelNewServer").RunAsync()).Wait());
                    return VtnhStatus.Ok;
                });
                var clock = Stopwatch.StartNew();
                Assert.AreEqual(VtnhStatus.Ok, new Invocation("WaitsForATask").Run().Status);
                Assert.AreEqual(VtnhStatus.Ok, new Invocation("ParallelFor").Run().Status);
                // On the binding's worker, the run that a RunAsync waits behind.
                Task<InvocationResult> outer = new Invocation("WaitsForRunAsync").RunAsync();
                Assert.IsTrue(outer.Wait(Long));
                Assert.AreEqual(VtnhStatus.Ok, outer.Result.Status, outer.Result.Error);
                clock.Stop();
                Assert.Less(clock.Elapsed, TimeSpan.FromSeconds(15), "each misuse ended within a few seconds");

                foreach (string misuse in new[] { "task", "parallel", "other thread" })
                {
                    Assert.IsInstanceOf<VtnhBusyException>(seen[misuse], misuse);
                    var busy = (VtnhBusyException)seen[misuse];
                    Assert.AreEqual(VtnhStatus.Busy, busy.Status);
                    StringAssert.Contains("a handler or callback must not wait for a thread that calls the library", busy.Message);
                }
                StringAssert.StartsWith("Library.GetContext: the library is in use by another thread", seen["task"].Message);
                StringAssert.StartsWith("Library.SetContext: ", seen["parallel"].Message);
                StringAssert.StartsWith("Invocation.RunAsync: ", seen["other thread"].Message);
                Assert.IsInstanceOf<VtnhException>(seen["own thread"]);
                Assert.AreEqual("Invocation.RunAsync inside a handler", seen["own thread"].Message);
                Assert.AreEqual("v", Library.GetContext("k"), "the library is free again");
            }
            finally
            {
                Library.BusyTimeout = TimeSpan.FromSeconds(5);
            }
        }

        [Test]
        public void TheLibrarysOwnBusyRefusalIsABusyException()
        {
            Assert.AreEqual("ERR_BUSY", Library.StatusName((int)VtnhStatus.Busy));
            Assert.AreEqual(-7, (int)VtnhStatus.Busy);
            // Native code of the app runs a handler on a thread of its own, past the
            // binding's lock; the binding's calls meet the library's bounded wait.
            var entered = new ManualResetEventSlim();
            var release = new ManualResetEventSlim();
            Library.Register("Blocks", c => { entered.Set(); release.Wait(Long); return VtnhStatus.Ok; });
            Library.BusyTimeout = TimeSpan.FromMilliseconds(300);
            try
            {
                int rc = 1;
                var native = new Thread(() =>
                {
                    Native.vtnh_invoke_begin("Blocks");
                    rc = Native.vtnh_invoke();
                });
                native.Start();
                Assert.IsTrue(entered.Wait(Long));
                var clock = Stopwatch.StartNew();
                var count = Assert.Throws<VtnhBusyException>(() => { _ = Inventory.NodeCount; });
                var register = Assert.Throws<VtnhBusyException>(() => Library.Register("Other", c => VtnhStatus.Ok));
                clock.Stop();
                release.Set();
                Assert.IsTrue(native.Join(Long));
                Assert.AreEqual(0, rc);
                Assert.AreEqual(VtnhStatus.Busy, count.Status);
                Assert.AreEqual("Inventory.NodeCount: library in use by another thread for longer than Library.BusyTimeout (300 ms)", count.Message);
                Assert.AreEqual("Library.Register: library in use by another thread for longer than Library.BusyTimeout (300 ms)", register.Message);
                Assert.GreaterOrEqual(clock.Elapsed, TimeSpan.FromMilliseconds(500), "each waited the busy timeout");
                Assert.IsFalse(Library.IsRegistered("Other"));
            }
            finally
            {
                Library.BusyTimeout = TimeSpan.FromSeconds(5);
            }
        }

        [Test]
        public void TemplatesScannedBeforeTheFirstSetterAreKept()
        {
            Library.Shutdown();
            Assert.AreEqual(1, Inventory.Scan("{\"Type\":\"NativeHandler\",\"DefaultValue\":\"Early\"}").HandlerNodes);
            Library.Register("Other", c => VtnhStatus.Ok);
            Library.SetContext("k", "v");
            Assert.AreEqual(1, Inventory.NodeCount);
            Assert.AreEqual(1, Inventory.References("Early"));
            CollectionAssert.Contains(Inventory.Missing, "Early");
        }

        [Test]
        public void AScanReturnsItsOwnWarningsWhileAnotherThreadRuns()
        {
            Library.Register("Echo", c => { c.Set("e", c.Get("a")); return VtnhStatus.Ok; });
            using (var stop = new CancellationTokenSource())
            {
                var runner = Task.Factory.StartNew(() =>
                {
                    while (!stop.IsCancellationRequested)
                        new Invocation("Echo").Arg("a", "1").Arg("a", "2").Run();
                }, TaskCreationOptions.LongRunning);
                try
                {
                    for (int i = 0; i < 500; i++)
                    {
                        var scan = Inventory.Scan("[{\"Type\":\"NativeHandler\",\"DefaultValue\":\"S\"}]");
                        Assert.AreEqual(1, scan.HandlerNodes);
                        CollectionAssert.AreEqual(new[] { "scan: template root is not an object (legacy cannot load it)" },
                            scan.Warnings, "scan " + i);
                    }
                }
                finally
                {
                    stop.Cancel();
                    Assert.IsTrue(runner.Wait(Long));
                }
            }
        }

        [Test]
        public void AScanInsideAHandlerKeepsTheRunsWarnings()
        {
            TemplateScan inner = null;
            Library.Register("Scans", c =>
            {
                inner = Inventory.Scan("[{\"Type\":\"NativeHandler\",\"DefaultValue\":\"In\"}]");
                return VtnhStatus.Ok;
            });
            var r = new Invocation("Scans").Arg("a", "1").Arg("a", "2").Run();
            Assert.AreEqual(VtnhStatus.Ok, r.Status, r.Error);
            CollectionAssert.AreEqual(new[] { "scan: template root is not an object (legacy cannot load it)" }, inner.Warnings);
            CollectionAssert.AreEqual(new[] { "arg_set: duplicate key \"a\" (last wins)",
                                              "scan: template root is not an object (legacy cannot load it)" }, r.Warnings);
        }

        [Test]
        public void RefusedCallbackTextsSayWhatWasRefusedAndWhy()
        {
            AcceptEverything();
            var alerts = new List<string>();
            Library.SetAlertCallback(alerts.Add);
            Library.SetValidationCallback((s, q) => "{\"IsOK\":true}\0");
            var r = MediaServer().Run();
            const string refusal = "the response of the validation service \"mediaserver\" refused: "
                + "text contains a NUL character at index 13";
            Assert.AreEqual(VtnhStatus.HandlerFailed, r.Status);
            Assert.AreEqual(refusal, r.Error);
            Assert.AreEqual(refusal, r.CallbackExceptions.Single().Message);

            AcceptEverything();
            foreach (var row in new[]
            {
                new { Translation = "Erfolg\0!", Why = "text contains a NUL character at index 6" },
                new { Translation = "Erfolg \uD83D", Why = "text contains an unpaired surrogate at index 7" },
                new { Translation = "\uDE00Erfolg", Why = "text contains an unpaired surrogate at index 0" },
            })
            {
                alerts.Clear();
                Library.SetTranslateCallback((key, display) => key == "Success" ? row.Translation : null);
                r = MediaServer().Run();
                Assert.AreEqual(VtnhStatus.Ok, r.Status, r.Error);
                CollectionAssert.AreEqual(new[] { "Success" }, alerts, "the display text is kept");
                Assert.AreEqual("the translation of \"Success\" refused: " + row.Why,
                    r.CallbackExceptions.Single().Message);
            }
        }

        [Test]
        public void ASuccessfulRunHasNoErrorWhateverItsHandlerCaught()
        {
            Library.Register("Careful", c =>
            {
                var nested = Assert.Throws<VtnhException>(() => new Invocation("CancelNewServer").Run());
                c.Set("caught", nested.Message);
                return VtnhStatus.Ok;
            });
            var r = new Invocation("Careful").Run();
            Assert.AreEqual(VtnhStatus.Ok, r.Status);
            Assert.AreEqual("Invocation.Run inside a handler", r.Setting("caught"));
            Assert.AreEqual("", r.Error);
        }

        [Test]
        public void AHandlersExceptionMessageStaysWithItsRun()
        {
            int calls = 0;
            Library.Register("Flaky", c =>
            {
                if (calls++ == 0)
                    throw new InvalidOperationException("first run broke");
                return VtnhStatus.HandlerFailed;
            });
            var first = new Invocation("Flaky").Run();
            Assert.AreEqual("first run broke", first.Error);
            Assert.AreEqual("first run broke", Library.LastError);
            var second = new Invocation("Flaky").Run();
            Assert.AreEqual(VtnhStatus.HandlerFailed, second.Status);
            Assert.IsNull(second.HandlerException);
            Assert.AreNotEqual("first run broke", second.Error);
            Assert.AreNotEqual("first run broke", Library.LastError);
            Assert.AreEqual(second.Error, Library.LastError);
            Assert.AreEqual("first run broke", first.Error, "a result keeps its own error");
        }

        [Test]
        public void UnregisterLetsGoOfTheHandler()
        {
            // Several closures: Mono's collector scans stacks conservatively and may keep
            // one alive by chance, a binding that holds on keeps them all.
            const int count = 16;
            List<WeakReference> closures = RegisterClosures(count);
            for (int i = 0; i < count; i++)
                Library.Unregister("Held" + i);
            for (int i = 0; i < 5 && closures.Any(c => c.IsAlive); i++)
            {
                GC.Collect();
                GC.WaitForPendingFinalizers();
            }
            int alive = closures.Count(c => c.IsAlive);
            Assert.LessOrEqual(alive, count / 2, alive + " of " + count + " unregistered handlers are still held");
        }

        // On a thread of its own, so that nothing on this thread's stack holds the closures.
        static List<WeakReference> RegisterClosures(int count)
        {
            var weak = new List<WeakReference>();
            var t = new Thread(() =>
            {
                for (int i = 0; i < count; i++)
                    weak.Add(MakeAndRegister("Held" + i));
            });
            t.Start();
            t.Join();
            return weak;
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        static WeakReference MakeAndRegister(string name)
        {
            var payload = new byte[1 << 20];
            Func<HandlerContext, VtnhStatus> handler = c => (VtnhStatus)payload.Length;
            Library.Register(name, handler);
            Assert.AreEqual(VtnhStatus.HandlerFailed, new Invocation(name).Run().Status);
            return new WeakReference(handler);
        }

#if NETFRAMEWORK
        [Test]
        public void AThreadAbortInAHandlerWaitsUntilTheRunHasLeftTheLibrary()
        {
            Library.Register("Aborts", c =>
            {
                c.Set("before", "1");
                Thread.CurrentThread.Abort();
                return VtnhStatus.Ok;
            });
            InvocationResult result = null;
            bool abortedAfterTheRun = false;
            var t = new Thread(() =>
            {
                var inv = new Invocation("Aborts");
                try
                {
                    try
                    {
                        result = inv.Run();
                    }
                    catch (ThreadAbortException)
                    {
                        abortedAfterTheRun = true;
                        Thread.ResetAbort();
                    }
                }
                catch (ThreadAbortException)
                {
                    Thread.ResetAbort();
                }
            });
            t.Start();
            Assert.IsTrue(t.Join(Long));
            Assert.IsTrue(abortedAfterTheRun, "the abort reached the caller of Run");
            // The library is not left inside a handler.
            Assert.AreEqual(VtnhStatus.Ok, new Invocation("CancelNewServer").Run().Status);
            Assert.IsNull(result, "Run raised the abort instead of returning");

            // On the binding's worker the abort ends that run, not the worker.
            var aborted = new Invocation("Aborts").RunAsync();
            Assert.Throws<AggregateException>(() => aborted.Wait(Long));
            Assert.IsInstanceOf<ThreadAbortException>(aborted.Exception.InnerException);
            var next = new Invocation("CancelNewServer").RunAsync();
            Assert.IsTrue(next.Wait(Long), "the worker still runs");
            Assert.AreEqual(VtnhStatus.Ok, next.Result.Status);
            Library.Initialize();
        }
#endif
    }
}
