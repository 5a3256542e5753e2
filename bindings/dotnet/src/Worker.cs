// SPDX-License-Identifier: MIT
using System;
using System.Collections.Generic;
using System.Threading;

namespace Vtnh
{
    // The binding's own worker thread for asynchronous runs: one background
    // thread, started on first use, that takes the posted work in order.
    // Work posted here never throws into the worker (RunAsync catches).
    // A run left pending holds the queue and gives the thread back: the thread
    // then takes only that run's steps (posted when what it waits for completes)
    // until the run lets go, and the queued work after it.
    internal static class Worker
    {
        static readonly Queue<Action> queue = new Queue<Action>();
        static readonly Queue<Action> steps = new Queue<Action>();
        static Thread? thread;
        static bool working, held;
        static int busy;

        // How many threads run the worker's work now (0 or 1): 0 while it waits,
        // a pending run's wait included.
        internal static int Busy => Volatile.Read(ref busy);

        // The work in progress is about to complete its task: what is posted from now
        // on waits for nothing of it, and the queued work goes on.
        internal static void Finishing()
        {
            lock (queue)
            {
                working = false;
                held = false;
                Monitor.Pulse(queue);
            }
        }

        // On the worker, from the work in progress: its run is pending, and the
        // queued work waits until Finishing.
        internal static void Hold()
        {
            lock (queue)
                held = true;
        }

        // From any thread: a step of the pending run, taken before any queued work.
        internal static void Step(Action step)
        {
            lock (queue)
            {
                steps.Enqueue(step);
                Monitor.Pulse(queue);
            }
        }

        // Queues work; true when it waits behind other work (running, pending or queued).
        internal static bool Post(Action work)
        {
            lock (queue)
            {
                bool behind = working || held || queue.Count > 0 || steps.Count > 0;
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
                    while (steps.Count == 0 && (held || queue.Count == 0))
                        Monitor.Wait(queue);
                    work = steps.Count > 0 ? steps.Dequeue() : queue.Dequeue();
                    working = true;
                }
                Interlocked.Increment(ref busy);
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
                    Interlocked.Decrement(ref busy);
                    lock (queue)
                        working = false;
                }
            }
        }
    }
}
