// SPDX-License-Identifier: MIT
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Threading;

namespace Vtnh
{
    /// <summary>The library's status codes.</summary>
    public enum VtnhStatus
    {
        /// <summary>Success.</summary>
        Ok = Native.VTNH_OK,
        /// <summary>No handler of that name is registered.</summary>
        NotRegistered = Native.VTNH_ERR_NOT_REGISTERED,
        /// <summary>The handler found its arguments unusable.</summary>
        BadArgs = Native.VTNH_ERR_BAD_ARGS,
        /// <summary>The handler failed.</summary>
        HandlerFailed = Native.VTNH_ERR_HANDLER_FAILED,
        /// <summary>A callback the operation needs is missing or gave no answer.</summary>
        NoCallback = Native.VTNH_ERR_NO_CALLBACK,
        /// <summary>An argument was refused, or the call was made where it is not allowed.</summary>
        InvalidArg = Native.VTNH_ERR_INVALID_ARG,
        /// <summary>The library ran out of memory.</summary>
        OutOfMemory = Native.VTNH_ERR_OOM,
    }

    /// <summary>A failed library call: its status and the library's last error text.</summary>
    [Serializable]
    public sealed class VtnhException : Exception
    {
        /// <summary>A failure with <see cref="VtnhStatus.HandlerFailed"/> and no message.</summary>
        public VtnhException() : this(VtnhStatus.HandlerFailed, "")
        {
        }

        /// <summary>A failure with <see cref="VtnhStatus.HandlerFailed"/> and a message.</summary>
        public VtnhException(string message) : this(VtnhStatus.HandlerFailed, message)
        {
        }

        /// <summary>A failure with <see cref="VtnhStatus.HandlerFailed"/>, a message and its cause.</summary>
        public VtnhException(string message, Exception innerException) : base(message, innerException)
        {
            Status = VtnhStatus.HandlerFailed;
        }

        /// <summary>A failure with its status and message.</summary>
        public VtnhException(VtnhStatus status, string message) : base(message)
        {
            Status = status;
        }

        /// <summary>The library's status code.</summary>
        public VtnhStatus Status { get; }
    }

    /// <summary>
    /// The library frame: lifecycle, errors and warnings, the handler registry,
    /// the host callbacks and the context store.
    /// </summary>
    /// <remarks>
    /// <para>The library keeps one process-wide state. Every call into it, from
    /// any class of this binding, holds one re-entrant lock, so that threads
    /// take turns; a run (<see cref="Invocation.Run"/>) holds it from opening
    /// the invocation until its outcome is copied, its handler and callbacks
    /// included. The library's constants (<see cref="Version"/>,
    /// <see cref="StatusName"/>) are read without it.</para>
    /// <para>Handlers and callbacks run on the thread that started the run and may
    /// call the binding again on that thread. A handler's
    /// <see cref="HandlerContext"/> serves that thread only: from any other thread
    /// it throws at once. A handler or callback must never wait for another thread
    /// that calls the library (the UI thread, say): hand the work over without
    /// waiting (SynchronizationContext.Post). <see cref="Invocation.RunAsync"/> runs
    /// on the binding's own worker thread, so that a UI thread never waits for a
    /// handler or a validation.</para>
    /// <para>The binding initialises the library on first use, and again after
    /// <see cref="Shutdown"/>. A handler or callback that throws is caught at the
    /// boundary: a handler's exception fails the run with HandlerFailed and its
    /// message; a callback's gives the library "no answer" (no translation, no
    /// identifier, no validation response). Each run's result carries the exceptions
    /// of that run (<see cref="InvocationResult.HandlerException"/>,
    /// <see cref="InvocationResult.CallbackExceptions"/>). No exception crosses
    /// into the library.</para>
    /// </remarks>
    public static class Library
    {
        static readonly object sync = new object();
        static bool initialised;

        static readonly Dictionary<string, Func<HandlerContext, int>> handlers =
            new Dictionary<string, Func<HandlerContext, int>>(StringComparer.Ordinal);
        static Action<string>? alert;
        static Func<string, string?, string?>? translate;
        static Action<bool>? indicator;
        static Func<string?>? uuid;
        static Func<string, string, string?>? validation;

        static IntPtr translation;      // the last translation handed out, valid until the next call
        static byte[]? pendingAnswer;   // a validation answer waiting for the larger buffer it asked for
        static string? pendingService, pendingRequest;

        static Exception? lastHostException;
        static volatile string? version;
        static readonly string?[] statusNames = new string?[8];

        // The run in progress on this thread, if any.
        [ThreadStatic]
        static RunState? current;

        /// <summary>The lock that every call into the library holds.</summary>
        internal static object Sync => sync;

        /// <summary>The native library's version (the project's, such as "1.1.0"), a constant
        /// read without the lock.</summary>
        public static string Version
        {
            get
            {
                string? v = version;
                if (v == null)
                {
                    v = Utf8.FromNative(Native.vtnh_version());
                    if (v == null)
                    {
                        // Refused while another thread's call is in progress: ask in turn.
                        lock (sync)
                            v = Utf8.FromNative(Native.vtnh_version()) ?? "";
                    }
                    version = v;
                }
                return v;
            }
        }

        /// <summary>Releases everything and initialises afresh with the built-in handlers;
        /// every handler and callback the host installed is gone. Inside a handler the
        /// library refuses: <see cref="VtnhException"/> (InvalidArg).</summary>
        public static void Init()
        {
            lock (sync)
            {
                int rc = Native.vtnh_init();
                if (rc != Native.VTNH_ERR_INVALID_ARG)
                {
                    ForgetHostState();
                    initialised = rc == Native.VTNH_OK;
                }
                Check(rc);
            }
        }

        /// <summary>Releases everything and leaves the library uninitialised; the next
        /// use initialises it again. Inside any handler, built-in or not, and inside any
        /// callback of a run the library refuses and keeps everything:
        /// <see cref="VtnhException"/> (InvalidArg).</summary>
        public static void Shutdown()
        {
            lock (sync)
            {
                if (current != null)
                {
                    // The library refuses and says so in its last error.
                    Native.vtnh_shutdown();
                    string text = LastError;
                    throw new VtnhException(VtnhStatus.InvalidArg,
                                            text.Length > 0 ? text : "vtnh_shutdown inside a handler");
                }
                Native.vtnh_shutdown();
                ForgetHostState();
                initialised = false;
            }
        }

        /// <summary>The last failure's message; "" when none is held.</summary>
        public static string LastError
        {
            get
            {
                lock (sync)
                {
                    return Utf8.FromNative(Native.vtnh_last_error()) ?? "";
                }
            }
        }

        /// <summary>The name of a status code ("OK", "ERR_OOM", ..., "ERR_UNKNOWN"),
        /// a constant read without the lock.</summary>
        public static string StatusName(int code)
        {
            int slot = -code;
            if (slot >= 0 && slot < statusNames.Length)
            {
                string? cached = Volatile.Read(ref statusNames[slot]);
                if (cached != null)
                    return cached;
            }
            string? name = Utf8.FromNative(Native.vtnh_strerror(code));
            if (name == null)
            {
                // Refused while another thread's call is in progress: ask in turn.
                lock (sync)
                    name = Utf8.FromNative(Native.vtnh_strerror(code)) ?? "";
            }
            if (slot >= 0 && slot < statusNames.Length)
                Volatile.Write(ref statusNames[slot], name);
            return name;
        }

        /// <summary>The warnings held, oldest first.</summary>
        public static IReadOnlyList<string> Warnings
        {
            get
            {
                lock (sync)
                {
                    EnsureInitialised();
                    return Utf8.List(Native.vtnh_warning_count(), Native.vtnh_warning);
                }
            }
        }

        /// <summary>The last exception a handler or callback threw, caught at the boundary,
        /// since the last run started or <see cref="Init"/>; or null. Each run's own are in
        /// its result.</summary>
        public static Exception? LastHostException
        {
            get { lock (sync) return lastHostException; }
        }

        // ---- Registry

        /// <summary>Registers handler under name, replacing an entry of that name.
        /// The handler returns a status code (0 for success).</summary>
        public static void Register(string name, Func<HandlerContext, int> handler)
        {
            Utf8.Required(name, nameof(name));
#if NET8_0_OR_GREATER
            ArgumentNullException.ThrowIfNull(handler);
#else
            if (handler == null)
                throw new ArgumentNullException(nameof(handler));
#endif
            lock (sync)
            {
                EnsureInitialised();
                Check(Native.vtnh_register(name, Entry.Handler, IntPtr.Zero));
                handlers[name] = handler;
            }
        }

        /// <summary>Removes the handler of that name; <see cref="VtnhException"/> (NotRegistered)
        /// when there is none. The binding lets go of the handler.</summary>
        public static void Unregister(string name)
        {
            Utf8.Required(name, nameof(name));
            lock (sync)
            {
                EnsureInitialised();
                Check(Native.vtnh_unregister(name));
                handlers.Remove(name);
            }
        }

        /// <summary>True when a handler of that name is registered.</summary>
        public static bool IsRegistered(string? name)
        {
            Utf8.Check(name, nameof(name));
            lock (sync)
            {
                EnsureInitialised();
                return Native.vtnh_is_registered(name) == 1;
            }
        }

        /// <summary>True when that handler is registered and still the built-in one.</summary>
        public static bool IsBuiltin(string? name)
        {
            Utf8.Check(name, nameof(name));
            lock (sync)
            {
                EnsureInitialised();
                return Native.vtnh_is_builtin(name) == 1;
            }
        }

        /// <summary>The registered handler names, in registration order.</summary>
        public static IReadOnlyList<string> Handlers
        {
            get
            {
                lock (sync)
                {
                    EnsureInitialised();
                    return Utf8.List(Native.vtnh_count(), Native.vtnh_name);
                }
            }
        }

        // ---- Context store

        /// <summary>Stores a context value; a null value removes the key.</summary>
        public static void SetContext(string key, string? value)
        {
            Utf8.Required(key, nameof(key));
            Utf8.Check(value, nameof(value));
            lock (sync)
            {
                EnsureInitialised();
                Check(Native.vtnh_set_context(key, value));
            }
        }

        /// <summary>The context value of key, or null when it is not set.</summary>
        public static string? GetContext(string? key)
        {
            Utf8.Check(key, nameof(key));
            lock (sync)
            {
                EnsureInitialised();
                return Utf8.FromNative(Native.vtnh_context_get(key));
            }
        }

        // ---- Callbacks (null removes one)

        /// <summary>Shows an alert text. Called on the thread of the run: hand the text to a
        /// UI thread without waiting for it.</summary>
        public static void SetAlertCallback(Action<string>? callback)
        {
            Install(() => Native.vtnh_set_alert_cb(callback == null ? IntPtr.Zero : Entry.Alert, IntPtr.Zero),
                    () => alert = callback);
        }

        /// <summary>(key, display) to the text to show, or null to keep display.</summary>
        public static void SetTranslateCallback(Func<string, string?, string?>? callback)
        {
            Install(() => Native.vtnh_set_translate_cb(callback == null ? IntPtr.Zero : Entry.Translate, IntPtr.Zero),
                    () => translate = callback);
        }

        /// <summary>Shows (true) or hides (false) the busy indicator.</summary>
        public static void SetIndicatorCallback(Action<bool>? callback)
        {
            Install(() => Native.vtnh_set_indicator_cb(callback == null ? IntPtr.Zero : Entry.Indicator, IntPtr.Zero),
                    () => indicator = callback);
        }

        /// <summary>A new identifier of at most 255 UTF-8 bytes, or null for none.</summary>
        public static void SetUuidCallback(Func<string?>? callback)
        {
            Install(() => Native.vtnh_set_uuid_cb(callback == null ? IntPtr.Zero : Entry.Uuid, IntPtr.Zero),
                    () => uuid = callback);
        }

        /// <summary>(service, request) to the service's response text, or null for no response.
        /// The binding serves the library's buffer protocol: a response of any size up
        /// to the library's limit reaches it whole, and the callback is called once.</summary>
        public static void SetValidationCallback(Func<string, string, string?>? callback)
        {
            Install(() => Native.vtnh_set_validation_cb(callback == null ? IntPtr.Zero : Entry.Validation, IntPtr.Zero),
                    () => { validation = callback; DropPendingAnswer(); });
        }

        // ---- Inside the binding

        /// <summary>Initialises the library on first use (under the lock), so that nothing
        /// done before an implicit initialisation is lost.</summary>
        internal static void EnsureInitialised()
        {
            if (initialised)
                return;
            Check(Native.vtnh_init());
            ForgetHostState();
            initialised = true;
        }

        static void Install(Func<int> set, Action keep)
        {
            lock (sync)
            {
                EnsureInitialised();
                Check(set());
                keep();
            }
        }

        internal static void Check(int rc)
        {
            if (rc != Native.VTNH_OK)
                throw Failure(rc);
        }

        internal static VtnhException Failure(int rc)
        {
            return new VtnhException((VtnhStatus)rc, LastError);
        }

        /// <summary>The run in progress on this thread, or null.</summary>
        internal static RunState? Current => current;

        /// <summary>Makes run the one in progress on this thread (the lock is held).</summary>
        internal static void RunStarting(RunState run)
        {
            lastHostException = null;
            current = run;
        }

        /// <summary>After a run: drops what its callbacks left.</summary>
        internal static void RunFinished()
        {
            current = null;
            DropPendingAnswer();
            FreeTranslation();
        }

        static void ForgetHostState()
        {
            handlers.Clear();
            alert = null;
            translate = null;
            indicator = null;
            uuid = null;
            validation = null;
            FreeTranslation();
            DropPendingAnswer();
            lastHostException = null;
        }

        static void FreeTranslation()
        {
            if (translation != IntPtr.Zero)
            {
                Marshal.FreeHGlobal(translation);
                translation = IntPtr.Zero;
            }
        }

        static void DropPendingAnswer()
        {
            pendingAnswer = null;
            pendingService = pendingRequest = null;
        }

        /// <summary>Keeps an exception a handler or callback threw for the run's result.
        /// A thread abort (Mono) is put off until the run has left the library.</summary>
        static void Caught(Exception e, bool fromHandler)
        {
            RunState? run = current;
#if !NET8_0_OR_GREATER
            if (e is ThreadAbortException)
            {
                // Re-raised at the end of every catch block unless reset; it would
                // unwind through the library. Run raises it again afterwards.
                Thread.ResetAbort();
                if (run != null)
                    run.AbortPending = true;
            }
#endif
            lastHostException = e;
            if (run != null)
            {
                if (fromHandler)
                    run.HandlerException = e;
                else
                    run.CallbackExceptions.Add(e);
            }
        }

        /// <summary>The callback's text, or ArgumentException naming what was refused and why.</summary>
        static string Refusable(string text, string what)
        {
            string? problem = Utf8.Problem(text);
            if (problem != null)
                throw new ArgumentException(what + " refused: " + problem);
            return text;
        }

        // ---- Entry points the library calls; no exception leaves them.

        internal static int HandlerEntry(IntPtr namePtr)
        {
            HandlerContext? context = null;
            try
            {
                try
                {
                    string name = Utf8.FromNative(namePtr) ?? "";
                    if (!handlers.TryGetValue(name, out Func<HandlerContext, int>? handler))
                        throw new InvalidOperationException("no managed handler registered as \"" + name + "\"");
                    context = new HandlerContext(name);
                    return handler(context);
                }
                catch (Exception e)
                {
                    Caught(e, true);
                    // The run fails with the exception's message as its own.
                    return Native.vtnh_handler_fail((e.Message ?? "").Replace('\0', ' '));
                }
                finally
                {
                    context?.Close();
                }
            }
            catch
            {
                return Native.VTNH_ERR_HANDLER_FAILED;
            }
        }

        internal static void AlertEntry(IntPtr text)
        {
            try
            {
                try
                {
                    alert?.Invoke(Utf8.FromNative(text) ?? "");
                }
                catch (Exception e)
                {
                    Caught(e, false);
                }
            }
            catch
            {
                // Nothing may leave an entry point.
            }
        }

        internal static IntPtr TranslateEntry(IntPtr key, IntPtr display)
        {
            try
            {
                try
                {
                    FreeTranslation();
                    Func<string, string?, string?>? callback = translate;
                    if (callback == null)
                        return IntPtr.Zero;
                    string keyText = Utf8.FromNative(key) ?? "";
                    string? text = callback(keyText, Utf8.FromNative(display));
                    if (text == null)
                        return IntPtr.Zero;
                    translation = Utf8.ToHGlobal(Refusable(text, "the translation of \"" + keyText + "\""));
                    return translation;
                }
                catch (Exception e)
                {
                    Caught(e, false);
                    return IntPtr.Zero;
                }
            }
            catch
            {
                return IntPtr.Zero;
            }
        }

        internal static void IndicatorEntry(int on)
        {
            try
            {
                try
                {
                    indicator?.Invoke(on != 0);
                }
                catch (Exception e)
                {
                    Caught(e, false);
                }
            }
            catch
            {
                // Nothing may leave an entry point.
            }
        }

        internal static int UuidEntry(IntPtr buf, UIntPtr cap)
        {
            try
            {
                try
                {
                    string? id = uuid?.Invoke();
                    if (id == null)
                        return -1;
                    byte[] bytes = Utf8.Encode(Refusable(id, "the identifier"));
                    ulong room = cap.ToUInt64();
                    if ((ulong)bytes.Length > room)
                        throw new ArgumentException("the identifier refused: " + bytes.Length + " bytes; at most " + room + " fit");
                    Marshal.Copy(bytes, 0, buf, bytes.Length);
                    if ((ulong)bytes.Length < room)
                        Marshal.WriteByte(buf, bytes.Length, 0);
                    return 0;
                }
                catch (Exception e)
                {
                    Caught(e, false);
                    return -1;
                }
            }
            catch
            {
                return -1;
            }
        }

        internal static int ValidationEntry(IntPtr servicePtr, IntPtr requestPtr, IntPtr buf, int cap)
        {
            try
            {
                try
                {
                    string service = Utf8.FromNative(servicePtr) ?? "";
                    string request = Utf8.FromNative(requestPtr) ?? "";
                    byte[] answer;
                    if (pendingAnswer != null && pendingAnswer.Length == cap &&
                        service == pendingService && request == pendingRequest)
                    {
                        // The library's second call, with the buffer the answer asked for.
                        answer = pendingAnswer;
                    }
                    else
                    {
                        Func<string, string, string?>? callback = validation;
                        string? text = callback?.Invoke(service, request);
                        if (text == null)
                        {
                            DropPendingAnswer();
                            return -1;
                        }
                        string? problem = Utf8.Problem(text);
                        if (problem != null)
                        {
                            // The run fails for what was refused, not for a service that said nothing.
                            var refused = new ArgumentException("the response of the validation service \""
                                + service + "\" refused: " + problem);
                            Caught(refused, false);
                            DropPendingAnswer();
                            // Refused (-5) only outside a handler, where nothing is failed.
                            _ = Native.vtnh_handler_fail(refused.Message);
                            return -1;
                        }
                        answer = Utf8.Encode(text);
                    }
                    DropPendingAnswer();
                    if (answer.Length > cap)
                    {
                        pendingAnswer = answer;
                        pendingService = service;
                        pendingRequest = request;
                        return answer.Length;
                    }
                    Marshal.Copy(answer, 0, buf, answer.Length);
                    return 0;
                }
                catch (Exception e)
                {
                    DropPendingAnswer();
                    Caught(e, false);
                    return -1;
                }
            }
            catch
            {
                return -1;
            }
        }
    }

    /// <summary>What the binding keeps of one run while it is in progress.</summary>
    internal sealed class RunState
    {
        internal readonly Thread Thread = Thread.CurrentThread;
        internal Exception? HandlerException;
        internal readonly List<Exception> CallbackExceptions = new List<Exception>();
        internal bool AbortPending;
    }
}
