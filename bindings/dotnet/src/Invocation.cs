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
        public Invocation(string handler)
        {
            Handler = Utf8.Required(handler, nameof(handler))!;
        }

        /// <summary>The handler name the run was for.</summary>
        public string Handler { get; }

        /// <summary>One argument; a null value stores the key without a value.</summary>
        public Invocation Arg(string key, string? value)
        {
            Utf8.Required(key, nameof(key));
            Utf8.Check(value, nameof(value));
            args.Add(new KeyValuePair<string?, string?>(key, value));
            isJson.Add(false);
            return this;
        }

        /// <summary>The members of a JSON settings object, merged into the arguments.</summary>
        public Invocation Args(string settingsJson)
        {
            Utf8.Required(settingsJson, nameof(settingsJson));
            args.Add(new KeyValuePair<string?, string?>(null, settingsJson));
            isJson.Add(true);
            return this;
        }

        /// <summary>The selected item, the JSON text of an object; null for none.</summary>
        public Invocation Item(string? itemJson)
        {
            item = Utf8.Check(itemJson, nameof(itemJson));
            return this;
        }

        /// <summary>
        /// Runs the handler on the calling thread. What the handler decided, failure
        /// included, is in the result; <see cref="VtnhException"/> only when the
        /// invocation cannot be opened or an argument is refused (a bad name, JSON
        /// that is not an object, a limit; or a call from inside a running handler).
        /// </summary>
        public InvocationResult Run()
        {
            lock (Library.Sync)
            {
                Library.EnsureInitialised();
                if (Library.Current != null)
                {
                    // Inside a handler or callback of a run: the library refuses and
                    // the run in progress keeps its own record.
                    Library.Check(Native.vtnh_invoke_begin(Handler));
                    throw new VtnhException(VtnhStatus.InvalidArg, "vtnh_invoke_begin inside a handler");
                }
                Library.Check(Native.vtnh_invoke_begin(Handler));
                for (int i = 0; i < args.Count; i++)
                {
                    if (isJson[i])
                        Library.Check(Native.vtnh_arg_set_json(args[i].Value));
                    else
                        Library.Check(Native.vtnh_arg_set(args[i].Key, args[i].Value));
                }
                if (item != null)
                    Library.Check(Native.vtnh_arg_set_item(item));
                var run = new RunState();
                Library.RunStarting(run);
                int rc;
                try
                {
                    rc = Native.vtnh_invoke();
                }
                finally
                {
                    Library.RunFinished();
                }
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
        }

        /// <summary>
        /// Runs the handler on the binding's own worker thread, one run after another
        /// in the order asked, and completes with its result (or with the exception
        /// <see cref="Run"/> would throw). Handlers and callbacks run on that worker:
        /// a UI thread that awaits this never blocks, and a callback hands work to the
        /// UI thread without waiting for it. A run that has not started when
        /// cancellationToken is cancelled is not started.
        /// </summary>
        public Task<InvocationResult> RunAsync(CancellationToken cancellationToken = default)
        {
            var done = new TaskCompletionSource<InvocationResult>(TaskCreationOptions.RunContinuationsAsynchronously);
            Worker.Post(() =>
            {
                if (cancellationToken.IsCancellationRequested)
                {
                    done.TrySetCanceled(cancellationToken);
                    return;
                }
                try
                {
                    done.TrySetResult(Run());
                }
                catch (Exception e)
                {
                    done.TrySetException(e);
                }
            });
            return done.Task;
        }
    }

    /// <summary>One line of a run's log.</summary>
    public readonly struct LogLine : IEquatable<LogLine>
    {
        /// <summary>A line of key (null for none) and translated text.</summary>
        public LogLine(string? key, string text)
        {
            Key = key;
            Text = text;
        }

        /// <summary>The line's key, or null.</summary>
        public string? Key { get; }
        /// <summary>The line as translated.</summary>
        public string Text { get; }

        /// <inheritdoc/>
        public bool Equals(LogLine other) => Key == other.Key && Text == other.Text;
        /// <inheritdoc/>
        public override bool Equals(object? obj) => obj is LogLine other && Equals(other);
        /// <inheritdoc/>
        public override int GetHashCode() => (Key?.GetHashCode() ?? 0) * 31 + (Text?.GetHashCode() ?? 0);
        /// <summary>Equal key and text.</summary>
        public static bool operator ==(LogLine left, LogLine right) => left.Equals(right);
        /// <summary>Different key or text.</summary>
        public static bool operator !=(LogLine left, LogLine right) => !left.Equals(right);
    }

    /// <summary>Everything a run produced, copied out of the library at once.</summary>
    public sealed class InvocationResult
    {
        internal InvocationResult(string handler, int rc, RunState run)
        {
            Status = (VtnhStatus)rc;
            HandlerException = run.HandlerException;
            CallbackExceptions = run.CallbackExceptions.ToArray();
            // A successful run has no error, whatever its handler caught on the way.
            Error = Status == VtnhStatus.Ok ? "" : Utf8.FromNative(Native.vtnh_result_error()) ?? Library.LastError;
            Handler = handler;

            Ok = Native.vtnh_result_ok() == 1;
            Dismiss = Native.vtnh_result_dismiss() == 1;
            GoBack = Native.vtnh_result_go_back() == 1;
            Reload = Native.vtnh_result_reload() == 1;
            Close = Native.vtnh_result_close() == 1;
            Message = Utf8.FromNative(Native.vtnh_result_message());
            MessageKey = Utf8.FromNative(Native.vtnh_result_message_key());
            NewPage = Utf8.FromNative(Native.vtnh_result_new_page());
            Item = Utf8.FromNative(Native.vtnh_result_item());

            SettingsObjects = Utf8.List(Native.vtnh_result_setting_count(), Native.vtnh_result_setting);

            int n = Native.vtnh_log_count();
            var log = new List<LogLine>(n);
            for (int i = 0; i < n; i++)
                log.Add(new LogLine(Utf8.FromNative(Native.vtnh_log_key(i)), Utf8.FromNative(Native.vtnh_log_text(i)) ?? ""));
            Log = log;

            n = Native.vtnh_out_count();
            var settings = new List<KeyValuePair<string, string?>>(n);
            var changed = new List<string>();
            for (int i = 0; i < n; i++)
            {
                IntPtr keyPtr = Native.vtnh_out_key(i);
                string key = Utf8.FromNative(keyPtr) ?? "";
                settings.Add(new KeyValuePair<string, string?>(key, Utf8.FromNative(Native.vtnh_out_value(key))));
                if (Native.vtnh_out_changed(key) == 1)
                    changed.Add(key);
            }
            Settings = settings;
            Changed = changed;
            RemovedCount = Native.vtnh_out_removed_count();
            SelectedItem = Utf8.FromNative(Native.vtnh_out_item_json());

            HasResult = Native.vtnh_result_has_result() == 1;
            Alerts = Utf8.List(Native.vtnh_alert_count(), Native.vtnh_alert);
            Removed = Utf8.List(Native.vtnh_out_removed_count(), Native.vtnh_out_removed);
            SummaryJson = Utf8.FromNative(Native.vtnh_result_json());
            Warnings = Library.Warnings;
        }

        /// <summary>The run's status: the handler's, or the library's own failure.</summary>
        public VtnhStatus Status { get; }
        /// <summary>Why the run failed ("" when it succeeded); for a handler that threw,
        /// the exception's message.</summary>
        public string Error { get; }
        /// <summary>The exception the handler threw, or null.</summary>
        public Exception? HandlerException { get; }
        /// <summary>The exceptions the callbacks threw during this run, in order, texts
        /// the binding refused included (each message says what was refused and why).</summary>
        public IReadOnlyList<Exception> CallbackExceptions { get; }
        /// <summary>The handler name the run was for.</summary>
        public string Handler { get; }
        /// <summary>True when the handler set anything in the result record.</summary>
        public bool HasResult { get; }
        /// <summary>The "ok" intent.</summary>
        public bool Ok { get; }
        /// <summary>The "dismiss" intent.</summary>
        public bool Dismiss { get; }
        /// <summary>The "go_back" intent.</summary>
        public bool GoBack { get; }
        /// <summary>The "reload" intent.</summary>
        public bool Reload { get; }
        /// <summary>The "close" intent.</summary>
        public bool Close { get; }
        /// <summary>The result message as translated, or null.</summary>
        public string? Message { get; }
        /// <summary>The result message's key, or null.</summary>
        public string? MessageKey { get; }
        /// <summary>The new page as the compact JSON text stored, or null.</summary>
        public string? NewPage { get; }
        /// <summary>The result item as the compact JSON text stored, or null.</summary>
        public string? Item { get; }
        /// <summary>The settings objects added, as compact JSON texts.</summary>
        public IReadOnlyList<string> SettingsObjects { get; }
        /// <summary>The run's log lines, in order.</summary>
        public IReadOnlyList<LogLine> Log { get; }
        /// <summary>The alert texts recorded during the run.</summary>
        public IReadOnlyList<string> Alerts { get; }
        /// <summary>The settings as the handler left them, in order; a value may be null.</summary>
        public IReadOnlyList<KeyValuePair<string, string?>> Settings { get; }
        /// <summary>The settings the run added or changed, in order.</summary>
        public IReadOnlyList<string> Changed { get; }
        /// <summary>The settings the run removed, in the order they were passed.</summary>
        public IReadOnlyList<string> Removed { get; }
        /// <summary>How many settings the run removed.</summary>
        public int RemovedCount { get; }
        /// <summary>The selected item as the handler left it (compact JSON), or null.</summary>
        public string? SelectedItem { get; }
        /// <summary>The library's summary of the run as one JSON text.</summary>
        public string? SummaryJson { get; }
        /// <summary>The warnings of the run, its arguments included, in order.</summary>
        public IReadOnlyList<string> Warnings { get; }

        /// <summary>The value of a setting; null when absent or without a value.</summary>
        public string? Setting(string key)
        {
            foreach (var pair in Settings)
                if (pair.Key == key)
                    return pair.Value;
            return null;
        }
    }
}
