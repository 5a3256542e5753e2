// SPDX-License-Identifier: MIT
using System;
using System.Collections.Generic;
using System.Text;
using System.Threading;
using System.Threading.Tasks;

namespace Vtnh
{
    // Runs that finish later. An asynchronous handler whose task has not completed,
    // or an asynchronous validation callback whose answer has not come, defers the
    // run (vtnh_defer) and the library returns VTNH_PENDING. Run's caller then waits
    // for the run; a run of RunAsync's gives the worker thread back, and each wake
    // posts it a step instead (Worker.Step). Either does all that is left, each step
    // with the lock held and the library free in between: the
    // continuations the handler's awaits post to the run's SynchronizationContext
    // run inside vtnh_resume, as the handler again, and the validation answer goes
    // to vtnh_validation_answer. At most one run is pending; a run that starts
    // meanwhile waits for it (at most BusyTimeout).
    public static partial class Library
    {
        static RunState? pendingRun;

        // Defers the run in progress on this thread (the lock is held).
        static unsafe bool Defer(RunState run)
        {
            ulong token;
            if (Native.vtnh_defer((IntPtr)(&token)) != Native.VTNH_PENDING)
                return false;
            run.Token = token;
            return true;
        }

        // An asynchronous handler's task, inside its first call: its status, or the
        // run deferred until the task completes.
        static int Started(RunState? run, HandlerContext context, Func<HandlerContext, Task<VtnhStatus>> handler)
        {
            Task<VtnhStatus> task;
            SynchronizationContext? before = SynchronizationContext.Current;
            if (run != null)
            {
                run.Context = context;
                SynchronizationContext.SetSynchronizationContext(new RunContext(run));
            }
            try
            {
                task = handler(context) ?? Task.FromResult(VtnhStatus.HandlerFailed);
            }
            finally
            {
                SynchronizationContext.SetSynchronizationContext(before);
            }
            if (!task.IsCompleted && run != null)
            {
                task.ContinueWith(_ => run.Wake(), CancellationToken.None,
                                  TaskContinuationOptions.ExecuteSynchronously, TaskScheduler.Default);
                if (Defer(run))
                {
                    run.HandlerTask = task;
                    return Native.VTNH_PENDING;
                }
            }
            // Done already, or waited for here: a run of the app's native code, or one the
            // library would not defer (its continuations then run here, inside the handler).
            while (run != null && !task.IsCompleted)
            {
                run.WaitForWork(CancellationToken.None);
                while (run.TakeWork(out SendOrPostCallback? work, out object? state))
                    work!(state);
            }
            return (int)task.GetAwaiter().GetResult();
        }

        // The validation callback's task, inside the callback: true when the run was
        // deferred until the answer comes.
        static bool Deferred(Task<string?> task)
        {
            RunState? run = current;
            if (run == null || !Defer(run))
                return false;
            run.Answer = task;
            task.ContinueWith(_ => run.Wake(), CancellationToken.None,
                              TaskContinuationOptions.ExecuteSynchronously, TaskScheduler.Default);
            return true;
        }

        // A run that vtnh_invoke left pending (the lock is held).
        internal static void Pending(RunState run) => pendingRun = run;

        // With the lock held: waits (the lock given up meanwhile) until no run is
        // pending, at most BusyTimeout.
        internal static void WaitForNoPendingRun(string member)
        {
            if (pendingRun == null)
                return;
            int ms = Volatile.Read(ref busyTimeoutMs);
            var clock = System.Diagnostics.Stopwatch.StartNew();
            while (pendingRun != null)
            {
                int left = ms < 0 ? Timeout.Infinite : ms - (int)clock.ElapsedMilliseconds;
                if ((ms >= 0 && left <= 0) || !Monitor.Wait(sync, left))
                    throw new VtnhBusyException(member + ": another run is pending for longer than Library.BusyTimeout ("
                        + ms + " ms)");
            }
        }

        // With the lock held, on the thread that waits for the run: does what the run
        // has to do now; its status, or VTNH_PENDING while it still waits.
        internal static int Continue(RunState run)
        {
            if (run.Cancelled)
                return Native.VTNH_ERR_CANCELLED;
            int rc;
            if (run.Answer != null)
            {
                if (!run.Answer.IsCompleted)
                    return Native.VTNH_PENDING;
                rc = Answer(run, AnswerOf(run));
            }
            else
            {
                if (!run.HasWork && !run.HandlerTask!.IsCompleted)
                    return Native.VTNH_PENDING;
                current = run;
                try
                {
                    rc = Native.vtnh_resume(run.Token, Entry.Continuation, IntPtr.Zero);
                }
                finally
                {
                    RunFinished();
                }
            }
            if (rc != Native.VTNH_PENDING)
                EndPending(run);
            return rc;
        }

        // Inside vtnh_resume: the handler's continuations, then its status, or the run
        // deferred again while its task has not completed.
        internal static int ContinuationEntry()
        {
            RunState? run = current;
            try
            {
                if (run == null)
                    return Native.VTNH_ERR_HANDLER_FAILED;
                SynchronizationContext? before = SynchronizationContext.Current;
                SynchronizationContext.SetSynchronizationContext(new RunContext(run));
                try
                {
                    while (run.TakeWork(out SendOrPostCallback? work, out object? state))
                        work!(state);
                }
                finally
                {
                    SynchronizationContext.SetSynchronizationContext(before);
                }
                Task<VtnhStatus> task = run.HandlerTask!;
                if (!task.IsCompleted && Defer(run))
                    return Native.VTNH_PENDING;
                run.Context?.Close();
                return (int)task.GetAwaiter().GetResult();
            }
            catch (Exception e)
            {
                run?.Context?.Close();
                Caught(e, true);
                return Native.vtnh_handler_fail((e.Message ?? "").Replace('\0', ' '));
            }
        }

        // With the lock held: gives the pending run its answer and ends it, as the
        // synchronous path would have; the run's status.
        static int Answer(RunState run, string? text)
        {
            string? problem = text == null ? null : Utf8.Problem(text);
            if (problem == null && text != null && Encoding.UTF8.GetByteCount(text) > Limits.MaxValidationResponseBytes)
                problem = Encoding.UTF8.GetByteCount(text) + " bytes; at most Limits.MaxValidationResponseBytes ("
                    + Limits.MaxValidationResponseBytes + ")";
            current = run;
            try
            {
                if (problem != null)
                {
                    Caught(new ArgumentException("the response of the validation service refused: " + problem), false);
                    text = null;
                }
                return Native.vtnh_validation_answer(run.Token, text);
            }
            finally
            {
                RunFinished();
            }
        }

        // The completed task's answer, or null (its exception kept with the run) for one
        // that failed.
        static string? AnswerOf(RunState run)
        {
            Task<string?> task = run.Answer!;
            if (task.Status == TaskStatus.RanToCompletion)
                return task.Result;
            Exception e = task.Exception?.InnerException ?? new TaskCanceledException(task);
            lastHostException = e;
            (run.CallbackExceptions ??= new List<Exception>()).Add(e);
            return null;
        }

        // With the lock held: cancels the pending run.
        internal static void Cancel(RunState run)
        {
            if (!run.Cancelled && pendingRun == run)
                _ = Native.vtnh_cancel(run.Token);
            run.Cancelled = true;
            run.Context?.Close();
            EndPending(run);
        }

        static void EndPending(RunState run)
        {
            if (pendingRun == run)
            {
                pendingRun = null;
                Monitor.PulseAll(sync);
            }
        }

        // Initialize and Shutdown: the library cancelled the pending run.
        static void ForgetPendingRun()
        {
            if (pendingRun != null)
            {
                pendingRun.Cancelled = true;
                pendingRun.Context?.Close();
                pendingRun.Wake();
                pendingRun = null;
                Monitor.PulseAll(sync);
            }
        }
    }

    // Where an asynchronous handler's awaits post what follows them: to its run,
    // whose waiting thread runs it inside the library.
    internal sealed class RunContext : SynchronizationContext
    {
        readonly RunState run;

        internal RunContext(RunState run)
        {
            this.run = run;
        }

        public override void Post(SendOrPostCallback d, object? state) => run.Post(d, state);

        public override void Send(SendOrPostCallback d, object? state) =>
            throw new NotSupportedException("a handler's continuations are posted, never sent");

        public override SynchronizationContext CreateCopy() => this;
    }
}
