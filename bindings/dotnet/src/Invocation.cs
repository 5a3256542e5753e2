// SPDX-License-Identifier: MIT
using System;
using System.Collections.Generic;
using System.Threading;
using System.Threading.Tasks;

namespace Vtnh
{
    /// <summary>
    /// One run of a named handler: its arguments and selected item, gathered
    /// here and handed to the library by Run, which opens the invocation,
    /// passes them in the order given, runs the handler and reads the whole
    /// outcome back, all under one hold of the lock. An Invocation can be run
    /// again; each Run starts a fresh invocation.
    /// </summary>
    public sealed class Invocation
    {
        readonly List<KeyValuePair<string?, string?>> args = new List<KeyValuePair<string?, string?>>();
        readonly List<bool> isJson = new List<bool>();
        string? item;

        /// <summary>A run of the handler of that name.</summary>
        /// <param name="handler">The handler name.</param>
        /// <exception cref="ArgumentNullException">handler is null.</exception>
        /// <exception cref="ArgumentException">handler has no exact UTF-8 form (a NUL, an
        /// unpaired surrogate).</exception>
        public Invocation(string handler)
        {
            Handler = Utf8.Required(handler, nameof(handler))!;
        }

        /// <summary>The handler name the run is for.</summary>
        /// <value>The name given.</value>
        public string Handler { get; }

        /// <summary>Adds one argument.</summary>
        /// <param name="key">The key: 1 to <see cref="Limits.MaxKeyBytes"/> UTF-8 bytes.</param>
        /// <param name="value">The value (at most <see cref="Limits.MaxValueBytes"/> UTF-8 bytes);
        /// null stores the key without a value.</param>
        /// <returns>This invocation.</returns>
        /// <exception cref="ArgumentNullException">key is null.</exception>
        /// <exception cref="ArgumentException">A text has no exact UTF-8 form.</exception>
        public Invocation Arg(string key, string? value)
        {
            Utf8.Required(key, nameof(key));
            Utf8.Check(value, nameof(value));
            args.Add(new KeyValuePair<string?, string?>(key, value));
            isJson.Add(false);
            return this;
        }

        /// <summary>Adds the members of a JSON settings object to the arguments (later
        /// keys replace earlier ones).</summary>
        /// <param name="settingsJson">The JSON text of an object (at most
        /// <see cref="Limits.MaxJsonBytes"/>).</param>
        /// <returns>This invocation.</returns>
        /// <exception cref="ArgumentNullException">settingsJson is null.</exception>
        /// <exception cref="ArgumentException">settingsJson has no exact UTF-8 form.</exception>
        public Invocation Args(string settingsJson)
        {
            Utf8.Required(settingsJson, nameof(settingsJson));
            args.Add(new KeyValuePair<string?, string?>(null, settingsJson));
            isJson.Add(true);
            return this;
        }

        /// <summary>Sets the selected item the handler works on.</summary>
        /// <param name="itemJson">The JSON text of an object; null for none.</param>
        /// <returns>This invocation.</returns>
        /// <exception cref="ArgumentException">itemJson has no exact UTF-8 form.</exception>
        public Invocation SetSelectedItem(string? itemJson)
        {
            item = Utf8.Check(itemJson, nameof(itemJson));
            return this;
        }

        /// <summary>The former name of <see cref="SetSelectedItem"/>.</summary>
        /// <param name="itemJson">The JSON text of an object; null for none.</param>
        /// <returns>This invocation.</returns>
        /// <exception cref="ArgumentException">itemJson has no exact UTF-8 form.</exception>
        [Obsolete("Use Invocation.SetSelectedItem.")]
        public Invocation Item(string? itemJson) => SetSelectedItem(itemJson);

        /// <summary>
        /// Runs the handler on the calling thread: opens the invocation, passes the arguments
        /// in the order given, runs the handler and copies the whole outcome.
        /// </summary>
        /// <returns>What the handler decided, failure included.</returns>
        /// <exception cref="VtnhException">The invocation cannot be opened or an argument is
        /// refused (<see cref="VtnhStatus.InvalidArg"/>: a bad name, JSON that is not an
        /// object, a limit; or a call from inside a running handler or callback); out of
        /// memory.</exception>
        /// <exception cref="VtnhBusyException">Another thread stayed inside the library
        /// longer than <see cref="Library.BusyTimeout"/>.</exception>
        public InvocationResult Run()
        {
            var run = new RunState();
            int rc;
            using (Library.Enter("Invocation.Run"))
            {
                rc = Start(run);
                if (rc != Native.VTNH_PENDING || !run.IsDeferred)
                    return Finished(rc, run);
                Library.Pending(run);
            }
            // A run left pending (an asynchronous handler or validation callback) is
            // carried on by this thread, with the lock given up while it waits.
            while (true)
            {
                run.WaitForWork(CancellationToken.None);
                using (Library.Enter("Invocation.Run"))
                {
                    rc = Library.Continue(run);
                    if (rc != Native.VTNH_PENDING)
                        return Finished(rc, run);
                }
            }
        }

        // Opens the invocation, passes the arguments and runs the handler, with the lock held.
        int Start(RunState run)
        {
            Library.EnsureInitialised("Invocation.Run");
            if (Library.Current != null)
            {
                // Inside a handler or callback of a run: the library refuses and the run
                // in progress keeps its own record.
                Library.Check(Native.vtnh_invoke_begin(Handler), "Invocation.Run");
                throw new VtnhException(VtnhStatus.InvalidArg, "Invocation.Run inside a handler");
            }
            // A run that waits for its validation answer ends first.
            Library.WaitForNoPendingRun("Invocation.Run");
            Library.Check(Native.vtnh_invoke_begin(Handler), "Invocation.Run");
            for (int i = 0; i < args.Count; i++)
            {
                if (isJson[i])
                    Library.Check(Native.vtnh_arg_set_json(args[i].Value), "Invocation.Args");
                else
                    Library.Check(Native.vtnh_arg_set(args[i].Key, args[i].Value), "Invocation.Arg");
            }
            if (item != null)
                Library.Check(Native.vtnh_arg_set_item(item), "Invocation.SetSelectedItem");
            Library.RunStarting(run);
            try
            {
                return Native.vtnh_invoke();
            }
            finally
            {
                Library.RunFinished();
            }
        }

        // The outcome of a run that ended, with the lock held.
        InvocationResult Finished(int rc, RunState run)
        {
            var result = new InvocationResult(Handler, rc, run);
#if !NET8_0_OR_GREATER
            if (run.AbortPending)
            {
                // A thread abort that arrived in a handler or callback, put off
                // until the run had left the library.
#pragma warning disable CS0618, SYSLIB0006
                Thread.CurrentThread.Abort();
#pragma warning restore CS0618, SYSLIB0006
            }
#endif
            return result;
        }

        /// <summary>
        /// Runs the handler on the binding's own worker thread, one run after another in the
        /// order asked. Handlers and callbacks run on that worker: a UI thread that awaits
        /// this never blocks, and a callback hands work to the UI thread without waiting for it.
        /// </summary>
        /// <remarks><para>A run left pending (an asynchronous handler that awaits, an asynchronous
        /// validation callback whose answer has not come) holds no thread and not the library
        /// while it waits: the worker thread leaves it, and when what it waits for completes
        /// (on whatever thread), its next step is posted to the worker, which carries it on
        /// (the handler's continuations run there, inside the library). The runs queued
        /// after it start only once it has finished, in the order asked.</para>
        /// <para>Cancellation is .NET's: a token cancelled already gives a cancelled task,
        /// and cancelling while the run waits for its turn completes the task as cancelled at
        /// once (the run never starts). Cancelling while the run is pending cancels the run
        /// (<see cref="VtnhStatus.Cancelled"/> in the library, the indicator hidden) and the
        /// task completes as cancelled. A run that is running inside the library is not
        /// stopped. A run that waits for its turn longer than <see cref="Library.BusyTimeout"/>
        /// (behind a run whose handler waits for it, or a pending run, say) fails with
        /// <see cref="VtnhBusyException"/>.</para></remarks>
        /// <param name="cancellationToken">Cancels the run while it waits for its turn or is pending.</param>
        /// <returns>A task that completes with the result, or with the exception
        /// <see cref="Run"/> would throw, or as cancelled.</returns>
        public Task<InvocationResult> RunAsync(CancellationToken cancellationToken = default)
        {
            if (cancellationToken.IsCancellationRequested)
                return Task.FromCanceled<InvocationResult>(cancellationToken);
            if (Library.Current != null)
            {
                // The handler's own thread would wait for a run that waits for it.
                return Task.FromException<InvocationResult>(
                    new VtnhException(VtnhStatus.InvalidArg, "Invocation.RunAsync inside a handler"));
            }
            var queued = new QueuedRun(this, cancellationToken);
            if (Worker.Post(queued.Start))
                queued.BoundTheWait();
            return queued.Task;
        }

        // One run of RunAsync: queued, then started or cancelled or timed out, exactly
        // once; the timer and the registration are disposed on each of those paths.
#pragma warning disable CA1001
        sealed class QueuedRun
        {
            const int Waiting = 0, Started = 1, Ended = 2;
            readonly Invocation invocation;
            readonly TaskCompletionSource<InvocationResult> done =
                new TaskCompletionSource<InvocationResult>(TaskCreationOptions.RunContinuationsAsynchronously);
            readonly CancellationTokenRegistration registration;
            readonly CancellationToken token;
            readonly RunState run = new RunState();
            CancellationTokenRegistration cancelling;  // while the run is pending
            Timer? timer;
            int state;

            internal QueuedRun(Invocation invocation, CancellationToken token)
            {
                this.invocation = invocation;
                this.token = token;
                if (token.CanBeCanceled)
                    registration = token.Register(() => Cancel(token));
            }

            // A run queued behind others waits for them at most Library.BusyTimeout.
            internal void BoundTheWait()
            {
                int ms = (int)Library.BusyTimeout.TotalMilliseconds;
                if (ms < 0)
                    return;
                var t = new Timer(_ => TimedOut(), null, Timeout.Infinite, Timeout.Infinite);
                Volatile.Write(ref timer, t);
                try
                {
                    if (Volatile.Read(ref state) == Waiting)
                        t.Change(ms, Timeout.Infinite);
                    else
                        t.Dispose();
                }
                catch (ObjectDisposedException)
                {
                    // The run started (or ended) meanwhile and disposed it.
                }
            }

            internal Task<InvocationResult> Task => done.Task;

            void Cancel(CancellationToken token)
            {
                if (Interlocked.CompareExchange(ref state, Ended, Waiting) == Waiting)
                {
                    Volatile.Read(ref timer)?.Dispose();
                    done.TrySetCanceled(token);
                }
            }

            void TimedOut()
            {
                Volatile.Read(ref timer)?.Dispose();
                if (Interlocked.CompareExchange(ref state, Ended, Waiting) == Waiting)
                {
                    registration.Dispose();
                    done.TrySetException(Library.Busy("Invocation.RunAsync"));
                }
            }

            // On the worker: opens the run and takes it as far as it goes without waiting.
            internal void Start()
            {
                if (Interlocked.CompareExchange(ref state, Started, Waiting) != Waiting)
                    return;
                Volatile.Read(ref timer)?.Dispose();
                registration.Dispose();
                Carry(() =>
                {
                    int rc = invocation.Start(run);
                    if (rc != Native.VTNH_PENDING || !run.IsDeferred)
                        return invocation.Finished(rc, run);
                    // Pending: the worker leaves it, and its steps come back to it
                    // (a first one at once, for what came before ResumeWith).
                    Library.Pending(run);
                    Worker.Hold();
                    run.ResumeWith(() => Worker.Step(Step));
                    if (token.CanBeCanceled)
                        cancelling = token.Register(() => Worker.Step(Step));
                    Worker.Step(Step);
                    return null;
                });
            }

            // On the worker, for a pending run: what it has to do now, if anything.
            void Step()
            {
                if (Volatile.Read(ref state) != Started)
                    return;
                Carry(() =>
                {
                    if (token.IsCancellationRequested)
                    {
                        // The awaiting caller gave up: the pending run is cancelled.
                        Library.Cancel(run);
                        End();
                        done.TrySetCanceled(token);
                        return null;
                    }
                    int rc = Library.Continue(run);
                    return rc == Native.VTNH_PENDING ? null : invocation.Finished(rc, run);
                });
            }

            // Does one step with the lock held; the run's end when it gives a result or throws.
            void Carry(Func<InvocationResult?> step)
            {
                InvocationResult? result;
                try
                {
                    using (Library.Enter("Invocation.Run"))
                        result = step();
                }
#pragma warning disable CA1031 // Every failure completes the task.
                catch (Exception e)
                {
                    Failed(e);
                    return;
                }
#pragma warning restore CA1031
                if (result == null)
                    return;
                End();
                done.TrySetResult(result);
            }

            void Failed(Exception e)
            {
                End();
                done.TrySetException(e);
#if !NET8_0_OR_GREATER
                // A handler that aborts its thread (Mono) aborts its run, not the worker.
                if (e is ThreadAbortException)
                    Thread.ResetAbort();
#endif
            }

            // The run is over: later steps do nothing, and the queued runs go on.
            void End()
            {
                Volatile.Write(ref state, Ended);
                run.ResumeWith(null);
                cancelling.Dispose();
                Worker.Finishing();
            }
        }
#pragma warning restore CA1001
    }

    /// <summary>One line of a run's log.</summary>
    public readonly struct LogLine : IEquatable<LogLine>
    {
        /// <summary>A line of key and translated text.</summary>
        /// <param name="key">The line's message key, or null.</param>
        /// <param name="text">The line as translated.</param>
        public LogLine(string? key, string text)
        {
            Key = key;
            Text = text;
        }

        /// <summary>The line's message key.</summary>
        /// <value>The key, or null.</value>
        public string? Key { get; }
        /// <summary>The line as translated.</summary>
        /// <value>The text shown.</value>
        public string Text { get; }

        /// <inheritdoc/>
        public bool Equals(LogLine other) => Key == other.Key && Text == other.Text;
        /// <inheritdoc/>
        public override bool Equals(object? obj) => obj is LogLine other && Equals(other);
        /// <inheritdoc/>
        public override int GetHashCode() => (Key?.GetHashCode() ?? 0) * 31 + (Text?.GetHashCode() ?? 0);
        /// <summary>Equal key and text.</summary>
        /// <param name="left">A line.</param>
        /// <param name="right">Another line.</param>
        /// <returns>True when both key and text are equal.</returns>
        public static bool operator ==(LogLine left, LogLine right) => left.Equals(right);
        /// <summary>Different key or text.</summary>
        /// <param name="left">A line.</param>
        /// <param name="right">Another line.</param>
        /// <returns>True when the key or the text differs.</returns>
        public static bool operator !=(LogLine left, LogLine right) => !left.Equals(right);
    }

    /// <summary>Everything a run produced, copied out of the library at once: it stays
    /// valid after later runs.</summary>
    public sealed class InvocationResult
    {
        // Copies the whole outcome while the lock is held; what a run left empty
        // costs one count or flag and no allocation.
        internal InvocationResult(string handler, int rc, RunState run)
        {
            Status = (VtnhStatus)rc;
            HandlerException = run.HandlerException;
            CallbackExceptions = run.CallbackExceptions == null ? Array.Empty<Exception>() : run.CallbackExceptions.ToArray();
            // A successful run has no error, whatever its handler caught on the way.
            Error = Status == VtnhStatus.Ok ? ""
                : Messages.InCSharpTerms(Utf8.FromNative(Native.vtnh_result_error()) ?? Utf8.FromNative(Native.vtnh_last_error()) ?? "", null);
            Handler = handler;

            HasResult = Native.vtnh_result_has_result() == 1;
            Ok = Native.vtnh_result_ok() == 1;
            Dismiss = Native.vtnh_result_dismiss() == 1;
            GoBack = Native.vtnh_result_go_back() == 1;
            Reload = Native.vtnh_result_reload() == 1;
            Close = Native.vtnh_result_close() == 1;
            Message = Utf8.FromNative(Native.vtnh_result_message());
            MessageKey = Utf8.FromNative(Native.vtnh_result_message_key());
            NewPage = Utf8.FromNative(Native.vtnh_result_new_page());
            ResultItem = Utf8.FromNative(Native.vtnh_result_item());
            SettingsObjects = Utf8.List(Native.vtnh_result_setting_count(), Native.vtnh_result_setting);

            int n = Native.vtnh_log_count();
            if (n > 0)
            {
                var log = new LogLine[n];
                for (int i = 0; i < n; i++)
                    log[i] = new LogLine(Utf8.FromNative(Native.vtnh_log_key(i)), Utf8.FromNative(Native.vtnh_log_text(i)) ?? "");
                Log = log;
            }
            else
            {
                Log = Array.Empty<LogLine>();
            }

            n = Native.vtnh_out_count();
            if (n > 0)
            {
                var settings = new KeyValuePair<string, string?>[n];
                var changed = new List<string>();
                for (int i = 0; i < n; i++)
                {
                    IntPtr keyPtr = Native.vtnh_out_key(i);
                    string key = Utf8.FromNative(keyPtr) ?? "";
                    settings[i] = new KeyValuePair<string, string?>(key, Utf8.FromNative(Native.vtnh_out_value(key)));
                    if (Native.vtnh_out_changed(key) == 1)
                        changed.Add(key);
                }
                Settings = settings;
                Changed = changed;
            }
            else
            {
                Settings = Array.Empty<KeyValuePair<string, string?>>();
                Changed = Array.Empty<string>();
            }
            RemovedCount = Native.vtnh_out_removed_count();
            Removed = Utf8.List(RemovedCount, Native.vtnh_out_removed);
            SelectedItem = Utf8.FromNative(Native.vtnh_out_item_json());
            Alerts = Utf8.List(Native.vtnh_alert_count(), Native.vtnh_alert);
            SummaryJson = Utf8.FromNative(Native.vtnh_result_json());
            Warnings = Utf8.List(Native.vtnh_warning_count(), Native.vtnh_warning);
        }

        /// <summary>The run's status: the handler's, or the library's own failure.</summary>
        /// <value>The status code.</value>
        public VtnhStatus Status { get; }
        /// <summary>Why the run failed ("" when it succeeded); for a handler that threw,
        /// the exception's message.</summary>
        /// <value>The message; "" for a successful run.</value>
        public string Error { get; }
        /// <summary>The exception the handler threw, or null.</summary>
        /// <value>The exception, or null.</value>
        public Exception? HandlerException { get; }
        /// <summary>The exceptions the callbacks threw during this run, in order, texts
        /// the binding refused included (each message says what was refused and why).</summary>
        /// <value>The exceptions, empty when none.</value>
        public IReadOnlyList<Exception> CallbackExceptions { get; }
        /// <summary>The handler name the run was for.</summary>
        /// <value>The name given to the invocation.</value>
        public string Handler { get; }
        /// <summary>True when the handler set anything in the result record.</summary>
        /// <value>True when the result record was touched.</value>
        public bool HasResult { get; }
        /// <summary>The "ok" intent.</summary>
        /// <value>The flag.</value>
        public bool Ok { get; }
        /// <summary>The "dismiss" intent.</summary>
        /// <value>The flag.</value>
        public bool Dismiss { get; }
        /// <summary>The "go_back" intent.</summary>
        /// <value>The flag.</value>
        public bool GoBack { get; }
        /// <summary>The "reload" intent.</summary>
        /// <value>The flag.</value>
        public bool Reload { get; }
        /// <summary>The "close" intent.</summary>
        /// <value>The flag.</value>
        public bool Close { get; }
        /// <summary>The result message as translated, or null.</summary>
        /// <value>The text, or null.</value>
        public string? Message { get; }
        /// <summary>The result message's key, or null.</summary>
        /// <value>The key, or null.</value>
        public string? MessageKey { get; }
        /// <summary>The new page as the compact JSON text stored, or null.</summary>
        /// <value>The compact JSON text stored, or null.</value>
        public string? NewPage { get; }
        /// <summary>The result item: the item that replaces the selected one on the page.</summary>
        /// <value>The compact JSON text stored, or null.</value>
        public string? ResultItem { get; }
        /// <summary>The former name of <see cref="ResultItem"/>.</summary>
        /// <value>As <see cref="ResultItem"/>.</value>
        [Obsolete("Use InvocationResult.ResultItem.")]
        public string? Item => ResultItem;
        /// <summary>The settings objects added, as compact JSON texts.</summary>
        /// <value>The texts, empty when none.</value>
        public IReadOnlyList<string> SettingsObjects { get; }
        /// <summary>The run's log lines, in order.</summary>
        /// <value>The lines, empty when none.</value>
        public IReadOnlyList<LogLine> Log { get; }
        /// <summary>The alert texts recorded during the run.</summary>
        /// <value>The texts, empty when none.</value>
        public IReadOnlyList<string> Alerts { get; }
        /// <summary>The settings as the handler left them, in order; a value may be null.</summary>
        /// <value>The key and value pairs.</value>
        public IReadOnlyList<KeyValuePair<string, string?>> Settings { get; }
        /// <summary>The settings the run added or changed, in order.</summary>
        /// <value>The keys.</value>
        public IReadOnlyList<string> Changed { get; }
        /// <summary>The settings the run removed, in the order they were passed.</summary>
        /// <value>The keys.</value>
        public IReadOnlyList<string> Removed { get; }
        /// <summary>How many settings the run removed.</summary>
        /// <value>The count.</value>
        public int RemovedCount { get; }
        /// <summary>The selected item as the handler left it (compact JSON), or null.</summary>
        /// <value>Compact JSON, or null when the run had no selected item.</value>
        public string? SelectedItem { get; }
        /// <summary>The library's summary of the run as one JSON text.</summary>
        /// <value>The compact JSON text, or null when it could not be written.</value>
        public string? SummaryJson { get; }
        /// <summary>The warnings of the run, its arguments included, in order.</summary>
        /// <value>The texts, empty when none.</value>
        public IReadOnlyList<string> Warnings { get; }

        /// <summary>The value of a setting as the handler left it.</summary>
        /// <param name="key">The key.</param>
        /// <returns>The value; null when the key is absent or has no value.</returns>
        public string? Setting(string key)
        {
            foreach (var pair in Settings)
                if (pair.Key == key)
                    return pair.Value;
            return null;
        }
    }
}
