// SPDX-License-Identifier: MIT
using System;
using System.Collections.Generic;
using System.Threading;

namespace Vtnh
{
    // The binding's own worker thread for asynchronous runs: one background
    // thread, started on first use, that takes the posted work in order.
    // Work posted here never throws into the worker (RunAsync catches).
    internal static class Worker
    {
        static readonly Queue<Action> queue = new Queue<Action>();
        static Thread? thread;
        static volatile bool working;

        // The work in progress is about to complete its task: what is posted from now
        // on waits for nothing of it.
        internal static void Finishing()
        {
            lock (queue)
                working = false;
        }

        // Queues work; true when it waits behind other work (running or queued).
        internal static bool Post(Action work)
        {
            lock (queue)
            {
                bool behind = working || queue.Count > 0;
                queue.Enqueue(work);
                if (thread == null)
                {
                    thread = new Thread(Loop) { IsBackground = true, Name = "vtnh worker" };
                    thread.Start();
                }
                Monitor.Pulse(queue);
                return behind;
            }
        }

        static void Loop()
        {
            while (true)
            {
                Action work;
                lock (queue)
                {
                    while (queue.Count == 0)
                        Monitor.Wait(queue);
                    work = queue.Dequeue();
                    working = true;
                }
                try
                {
                    work();
                }
#pragma warning disable CA1031 // The worker outlives any one piece of work.
                catch (Exception e)
                {
#if !NET8_0_OR_GREATER
                    // A handler that aborts its thread (Mono) aborts its run, not the worker.
                    if (e is ThreadAbortException)
                        Thread.ResetAbort();
#else
                    _ = e;
#endif
                }
#pragma warning restore CA1031
                finally
                {
                    lock (queue)
                        working = false;
                }
            }
        }
    }
}
