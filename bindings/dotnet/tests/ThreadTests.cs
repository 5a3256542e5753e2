// SPDX-License-Identifier: MIT
using System;
using System.Collections.Concurrent;
using System.Collections.Generic;
using System.Linq;
using System.Threading;
using NUnit.Framework;

namespace Vtnh.Tests
{
    [TestFixture]
    public class ThreadTests
    {
        [Test]
        public void ThreadsInvokingAndScanningAtOnceGetTheirOwnResults()
        {
            const int threads = 8, rounds = 300;
            Library.Initialize();
            Library.SetTranslateCallback((k, d) => "t:" + d);
            Library.Register("Echo", c =>
            {
                string who = c.Get("who");
                Thread.Yield();
                c.Set("echo", who);
                c.Log("k", who);
                c.SetMessage(null, who);
                return who.EndsWith("7") ? VtnhStatus.BadArgs : VtnhStatus.Ok;
            });
            var errors = new ConcurrentQueue<string>();
            var start = new Barrier(threads);
            var workers = Enumerable.Range(0, threads).Select(t => new Thread(() =>
            {
                try
                {
                    start.SignalAndWait();
                    for (int i = 0; i < rounds; i++)
                    {
                        string who = "thread " + t + " round " + i + " ünï";
                        if (i % 3 == 0)
                        {
                            string template = "{\"Type\":\"NativeHandler\",\"DefaultValue\":\"T" + t
                                + "\",\"Kids\":[{\"Type\":\"NativeHandler\",\"DefaultValue\":\"T" + t + "\"}]}";
                            if (Inventory.Scan(template).HandlerNodes != 2)
                                errors.Enqueue("scan of " + who);
                            continue;
                        }
                        var r = new Invocation("Echo").Arg("who", who).Run();
                        var expected = who.EndsWith("7") ? VtnhStatus.BadArgs : VtnhStatus.Ok;
                        if (r.Status != expected || r.Setting("who") != who || r.Setting("echo") != who
                            || r.Message != "t:" + who || r.Log.Single().Text != "t:" + who
                            || !r.Changed.SequenceEqual(new[] { "echo" }) || r.Handler != "Echo")
                            errors.Enqueue("run of " + who + ": " + r.SummaryJson);
                    }
                }
                catch (Exception e)
                {
                    errors.Enqueue(e.ToString());
                }
            })).ToList();
            // The binding's calls take turns on a lock that promises no order, so on a loaded
            // machine one of eight threads calling in a tight loop was passed over for longer
            // than the default 5 s; this test is about each thread's own results, so its calls
            // wait longer, still within the runner's 60 s limit of a test.
            Library.BusyTimeout = TimeSpan.FromSeconds(45);
            try
            {
                workers.ForEach(w => w.Start());
                workers.ForEach(w => w.Join());
            }
            finally
            {
                Library.BusyTimeout = TimeSpan.FromSeconds(5);
            }
            CollectionAssert.IsEmpty(errors);
            int scans = Enumerable.Range(0, rounds).Count(i => i % 3 == 0);
            for (int t = 0; t < threads; t++)
                Assert.AreEqual(2 * scans, Inventory.References("T" + t));
            Assert.AreEqual(threads * 2 * scans, Inventory.NodeCount);
            CollectionAssert.AreEqual(Enumerable.Range(0, threads).Select(t => "T" + t), Inventory.Missing);
        }
    }
}
