// SPDX-License-Identifier: MIT
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;
using System.Threading.Tasks;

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
        /// <summary>Refused because another thread was inside the library for longer than
        /// <see cref="Library.BusyTimeout"/> (<see cref="VtnhBusyException"/>).</summary>
        Busy = Native.VTNH_ERR_BUSY,
        /// <summary>The run was deferred and is not finished.</summary>
        Pending = Native.VTNH_PENDING,
        /// <summary>A pending run that was cancelled.</summary>
        Cancelled = Native.VTNH_ERR_CANCELLED,
    }

    /// <summary>A failed library call: its status and the message of the calling thread's
    /// own failure, in the binding's terms (the member that was called, the limit as a
    /// <see cref="Limits"/> constant).</summary>
    [Serializable]
    public class VtnhException : Exception
    {
        /// <summary>A failure with <see cref="VtnhStatus.HandlerFailed"/> and no message.</summary>
        public VtnhException() : this(VtnhStatus.HandlerFailed, "")
        {
        }

        /// <summary>A failure with <see cref="VtnhStatus.HandlerFailed"/> and a message.</summary>
        /// <param name="message">What failed.</param>
        public VtnhException(string message) : this(VtnhStatus.HandlerFailed, message)
        {
        }

        /// <summary>A failure with <see cref="VtnhStatus.HandlerFailed"/>, a message and its cause.</summary>
        /// <param name="message">What failed.</param>
        /// <param name="innerException">The exception that caused it.</param>
        public VtnhException(string message, Exception innerException) : this(VtnhStatus.HandlerFailed, message, innerException)
        {
        }

        /// <summary>A failure with its status, message and cause.</summary>
        /// <param name="status">The library's status code.</param>
        /// <param name="message">What failed.</param>
        /// <param name="innerException">The exception that caused it, or null.</param>
        public VtnhException(VtnhStatus status, string message, Exception? innerException) : base(message, innerException)
        {
            Status = status;
        }

        /// <summary>A failure with its status and message.</summary>
        /// <param name="status">The library's status code.</param>
        /// <param name="message">What failed.</param>
        public VtnhException(VtnhStatus status, string message) : base(message)
        {
            Status = status;
        }

        /// <summary>The library's status code.</summary>
        /// <value>The status the call failed with.</value>
        public VtnhStatus Status { get; }
    }

    /// <summary>A call refused with <see cref="VtnhStatus.Busy"/>: another thread held the
    /// library (a run's handler or callback, as a rule) for longer than
    /// <see cref="Library.BusyTimeout"/>. The message names the member called and the
    /// misuse that makes a wait end this way: a handler or callback that waits for a
    /// thread which calls the library.</summary>
    [Serializable]
    public sealed class VtnhBusyException : VtnhException
    {
        /// <summary>A refusal with a message.</summary>
        /// <param name="message">What was refused and why.</param>
        public VtnhBusyException(string message) : base(VtnhStatus.Busy, message)
        {
        }

        /// <summary>A refusal without a message.</summary>
        public VtnhBusyException() : base(VtnhStatus.Busy, "")
        {
        }

        /// <summary>A refusal with a message and its cause.</summary>
        /// <param name="message">What was refused and why.</param>
        /// <param name="innerException">The exception that caused it.</param>
        public VtnhBusyException(string message, Exception innerException) : base(VtnhStatus.Busy, message, innerException)
        {
        }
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
    /// included. A call from another thread waits for the lock at most
    /// <see cref="BusyTimeout"/>, then throws <see cref="VtnhBusyException"/>: a
    /// handler that waits for a thread which calls the library ends that way
    /// instead of waiting for ever. The library's constants (<see cref="Version"/>,
    /// <see cref="StatusName"/>, <see cref="Limits"/>) are read without it.</para>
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
    public static partial class Library
    {
        static readonly object sync = new object();
        static bool initialised;
        static int busyTimeoutMs = 5000;

        // A handler is a Func<HandlerContext, VtnhStatus> or a Func<HandlerContext, Task<VtnhStatus>>.
        static readonly Dictionary<string, Delegate> handlers = new Dictionary<string, Delegate>(StringComparer.Ordinal);
        static Action<string>? alert;
        static Func<string, string?, string?>? translate;
        static Action<bool>? indicator;
        static Func<string?>? uuid;
        static Func<string, string, string?>? validation;
        static Func<string, string, Task<string?>>? validationAsync;

        static IntPtr translation;      // the last translation handed out, valid until the next call
        static byte[]? pendingAnswer;   // a validation answer waiting for the larger buffer it asked for
        static string? pendingService, pendingRequest;

        static Exception? lastHostException;
        static volatile string? version;
        static readonly string?[] statusNames = new string?[10];

        // The run in progress on this thread, if any.
        [ThreadStatic]
        static RunState? current;

        /// <summary>The version of the native library this binding was built with, such as
        /// "1.2.0"; <see cref="Version"/> is the one loaded.</summary>
        public const string BindingVersion = VersionInfo.Text;

        /// <summary>How long a call waits while another thread is inside the library (a run,
        /// its handler and callbacks included) before it throws
        /// <see cref="VtnhBusyException"/>; 5 seconds unless set.
        /// <see cref="Timeout.InfiniteTimeSpan"/> waits for as long as it takes.</summary>
        /// <value>A duration from zero (refuse at once) to <see cref="int.MaxValue"/>
        /// milliseconds, or <see cref="Timeout.InfiniteTimeSpan"/>.</value>
        /// <exception cref="ArgumentOutOfRangeException">The value is negative (other than
        /// <see cref="Timeout.InfiniteTimeSpan"/>) or over <see cref="int.MaxValue"/>
        /// milliseconds.</exception>
        public static TimeSpan BusyTimeout
        {
            get => TimeSpan.FromMilliseconds(Volatile.Read(ref busyTimeoutMs));
            set
            {
                double ms = value.TotalMilliseconds;
                if (value != Timeout.InfiniteTimeSpan && (ms < 0 || ms > int.MaxValue))
                    throw new ArgumentOutOfRangeException(nameof(value), value,
                        "Library.BusyTimeout is 0 to int.MaxValue milliseconds, or Timeout.InfiniteTimeSpan");
                Volatile.Write(ref busyTimeoutMs, (int)ms);
                SetNativeBusyTimeout();
            }
        }

        // Holds the lock until disposed: <c>using (Library.Enter("Member")) ...</c>.
        // Waits at most BusyTimeout for another thread's call or run.
        internal static Held Enter(string member)
        {
            if (!Monitor.TryEnter(sync, Volatile.Read(ref busyTimeoutMs)))
                throw Busy(member);
            return new Held();
        }

        // The library's own bounded wait, for calls of the app's native code on other
        // threads (the binding's calls take turns on its lock before they reach it).
        static void SetNativeBusyTimeout()
        {
            int ms = Volatile.Read(ref busyTimeoutMs);
            _ = Native.vtnh_set_busy_timeout(ms < 0 ? int.MaxValue : ms);
        }

        internal static VtnhBusyException Busy(string member)
        {
            int ms = Volatile.Read(ref busyTimeoutMs);
            return new VtnhBusyException(member + ": the library is in use by another thread (a run, its handler or "
                + "a callback) for longer than Library.BusyTimeout (" + (ms < 0 ? "infinite" : ms + " ms")
                + "); a handler or callback must not wait for a thread that calls the library");
        }

        // The lock, held until disposed.
        internal readonly struct Held : IDisposable
        {
            public void Dispose() => Monitor.Exit(sync);
        }

        /// <summary>The native library's version (the project's, such as "1.2.0"), a constant
        /// read without the lock.</summary>
        /// <value>The version of the loaded libvtnh.so.</value>
        /// <exception cref="VtnhBusyException">The library refused and stayed in use longer
        /// than <see cref="BusyTimeout"/>.</exception>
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
                        using (Enter("Library.Version"))
                            v = Utf8.FromNative(Native.vtnh_version()) ?? "";
                    }
                    version = v;
                }
                return v;
            }
        }

        /// <summary>Releases everything and initialises afresh with the built-in handlers;
        /// every handler and callback the host installed is gone.</summary>
        /// <exception cref="VtnhException">Called inside a handler or callback of a run
        /// (<see cref="VtnhStatus.InvalidArg"/>); out of memory.</exception>
        /// <exception cref="VtnhBusyException">Another thread stayed inside the library
        /// longer than <see cref="BusyTimeout"/>.</exception>
        public static void Initialize()
        {
            using (Enter("Library.Initialize"))
            {
                int rc = Native.vtnh_init();
                if (rc != Native.VTNH_ERR_INVALID_ARG && rc != Native.VTNH_ERR_BUSY)
                {
                    ForgetHostState();
                    initialised = rc == Native.VTNH_OK;
                    SetNativeBusyTimeout();
                }
                Check(rc, "Library.Initialize");
            }
        }

        /// <summary>The former name of <see cref="Initialize"/>.</summary>
        /// <exception cref="VtnhException">As <see cref="Initialize"/>.</exception>
        [Obsolete("Use Library.Initialize.")]
        public static void Init() => Initialize();

        /// <summary>Releases everything and leaves the library uninitialised; the next
        /// use initialises it again.</summary>
        /// <exception cref="VtnhException">Called inside any handler, built-in or not, or
        /// inside any callback of a run (<see cref="VtnhStatus.InvalidArg"/>): the library
        /// refuses and keeps everything.</exception>
        /// <exception cref="VtnhBusyException">Another thread stayed inside the library
        /// longer than <see cref="BusyTimeout"/>.</exception>
        public static void Shutdown()
        {
            using (Enter("Library.Shutdown"))
            {
                if (current != null)
                {
                    // The library refuses and says so in its last error.
                    Native.vtnh_shutdown();
                    throw new VtnhException(VtnhStatus.InvalidArg, "Library.Shutdown inside a handler");
                }
                Native.vtnh_shutdown();
                ForgetHostState();
                initialised = false;
            }
        }

        /// <summary>The last failure's message, in the binding's terms.</summary>
        /// <value>The message; "" when none is held.</value>
        /// <exception cref="VtnhBusyException">Another thread stayed inside the library
        /// longer than <see cref="BusyTimeout"/>.</exception>
        public static string LastError
        {
            get
            {
                using (Enter("Library.LastError"))
                    return Messages.InCSharpTerms(Utf8.FromNative(Native.vtnh_last_error()) ?? "", null);
            }
        }

        /// <summary>The name of a status code, a constant read without the lock.</summary>
        /// <param name="code">A status code (any int).</param>
        /// <returns>"OK", "ERR_OOM", ..., or "ERR_UNKNOWN" for a value that is no status.</returns>
        /// <exception cref="VtnhBusyException">The library refused and stayed in use longer
        /// than <see cref="BusyTimeout"/>.</exception>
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
                using (Enter("Library.StatusName"))
                    name = Utf8.FromNative(Native.vtnh_strerror(code)) ?? "";
            }
            if (slot >= 0 && slot < statusNames.Length)
                Volatile.Write(ref statusNames[slot], name);
            return name;
        }

        /// <summary>The warnings held, oldest first.</summary>
        /// <value>At most <see cref="Limits.MaxWarnings"/> texts.</value>
        /// <exception cref="VtnhBusyException">Another thread stayed inside the library
        /// longer than <see cref="BusyTimeout"/>.</exception>
        public static IReadOnlyList<string> Warnings
        {
            get
            {
                using (Enter("Library.Warnings"))
                {
                    EnsureInitialised("Library.Warnings");
                    return Utf8.List(Native.vtnh_warning_count(), Native.vtnh_warning);
                }
            }
        }

        /// <summary>The last exception a handler or callback threw, caught at the boundary,
        /// since the last run started or <see cref="Initialize"/>. Each run's own are in
        /// its result.</summary>
        /// <value>The exception, or null.</value>
        /// <exception cref="VtnhBusyException">Another thread stayed inside the library
        /// longer than <see cref="BusyTimeout"/>.</exception>
        public static Exception? LastHostException
        {
            get
            {
                using (Enter("Library.LastHostException"))
                    return lastHostException;
            }
        }

        // ---- Registry

        /// <summary>Registers a handler under a name, replacing an entry of that name.</summary>
        /// <param name="name">The handler name: 1 to <see cref="Limits.MaxNameBytes"/> UTF-8 bytes.</param>
        /// <param name="handler">Runs the handler; its status is the run's (a status that is
        /// no library code becomes <see cref="VtnhStatus.HandlerFailed"/>). An exception it
        /// throws fails the run with its message.</param>
        /// <exception cref="ArgumentNullException">name or handler is null.</exception>
        /// <exception cref="ArgumentException">name has no exact UTF-8 form (a NUL, an
        /// unpaired surrogate).</exception>
        /// <exception cref="VtnhException">The name is empty or too long, or the call is made
        /// inside a handler (<see cref="VtnhStatus.InvalidArg"/>); out of memory.</exception>
        /// <exception cref="VtnhBusyException">Another thread stayed inside the library
        /// longer than <see cref="BusyTimeout"/>.</exception>
        public static void Register(string name, Func<HandlerContext, VtnhStatus> handler)
        {
            Add(name, handler);
        }

        /// <summary>Registers a handler that finishes later, such as one that awaits the
        /// network, under a name, replacing an entry of that name. Until its task completes
        /// the run is pending: it holds neither the library nor a thread
        /// (<see cref="Invocation.Run"/> waits for it; other threads use the library
        /// meanwhile). The code after each await runs on the thread that waits for the run,
        /// inside the library again, so that the <see cref="HandlerContext"/> serves it; an
        /// await with ConfigureAwait(false) leaves that, and the context then refuses.</summary>
        /// <param name="name">The handler name: 1 to <see cref="Limits.MaxNameBytes"/> UTF-8 bytes.</param>
        /// <param name="handler">Runs the handler; its task's status is the run's, its
        /// exception fails the run with its message.</param>
        /// <exception cref="ArgumentNullException">name or handler is null.</exception>
        /// <exception cref="ArgumentException">name has no exact UTF-8 form.</exception>
        /// <exception cref="VtnhException">The name is empty or too long, or the call is made
        /// inside a handler (<see cref="VtnhStatus.InvalidArg"/>); out of memory.</exception>
        /// <exception cref="VtnhBusyException">Another thread stayed inside the library
        /// longer than <see cref="BusyTimeout"/>.</exception>
        public static void Register(string name, Func<HandlerContext, Task<VtnhStatus>> handler)
        {
            Add(name, handler);
        }

        static void Add(string name, Delegate handler)
        {
            Utf8.Required(name, nameof(name));
#if NET8_0_OR_GREATER
            ArgumentNullException.ThrowIfNull(handler);
#else
            if (handler == null)
                throw new ArgumentNullException(nameof(handler));
#endif
            using (Enter("Library.Register"))
            {
                EnsureInitialised("Library.Register");
                Check(Native.vtnh_register(name, Entry.Handler, IntPtr.Zero), "Library.Register");
                handlers[name] = handler;
            }
        }

        /// <summary>The former form of <see cref="Register(string, Func{HandlerContext, VtnhStatus})"/>,
        /// for handlers that return the status as an int.</summary>
        /// <param name="name">The handler name.</param>
        /// <param name="handler">Runs the handler and returns a status code.</param>
        /// <exception cref="ArgumentNullException">name or handler is null.</exception>
        /// <exception cref="VtnhException">As the other form.</exception>
        [Obsolete("Register a handler that returns VtnhStatus.")]
        public static void Register(string name, Func<HandlerContext, int> handler) =>
            Register(name, handler == null ? null! : (Func<HandlerContext, VtnhStatus>)(c => (VtnhStatus)handler(c)));

        /// <summary>Removes the handler of that name; the binding lets go of it.</summary>
        /// <param name="name">The handler name.</param>
        /// <exception cref="ArgumentNullException">name is null.</exception>
        /// <exception cref="ArgumentException">name has no exact UTF-8 form.</exception>
        /// <exception cref="VtnhException">No handler of that name
        /// (<see cref="VtnhStatus.NotRegistered"/>); inside a handler
        /// (<see cref="VtnhStatus.InvalidArg"/>).</exception>
        /// <exception cref="VtnhBusyException">Another thread stayed inside the library
        /// longer than <see cref="BusyTimeout"/>.</exception>
        public static void Unregister(string name)
        {
            Utf8.Required(name, nameof(name));
            using (Enter("Library.Unregister"))
            {
                EnsureInitialised("Library.Unregister");
                Check(Native.vtnh_unregister(name), "Library.Unregister");
                handlers.Remove(name);
            }
        }

        /// <summary>Whether a handler of that name is registered.</summary>
        /// <param name="name">The handler name; null is never registered.</param>
        /// <returns>True when it is registered.</returns>
        /// <exception cref="ArgumentException">name has no exact UTF-8 form.</exception>
        /// <exception cref="VtnhBusyException">Another thread stayed inside the library
        /// longer than <see cref="BusyTimeout"/>.</exception>
        public static bool IsRegistered(string? name)
        {
            Utf8.Check(name, nameof(name));
            using (Enter("Library.IsRegistered"))
            {
                EnsureInitialised("Library.IsRegistered");
                return Native.vtnh_is_registered(name) == 1;
            }
        }

        /// <summary>Whether that handler is registered and still the built-in one.</summary>
        /// <param name="name">The handler name; null is no built-in.</param>
        /// <returns>True for a built-in handler that nobody replaced.</returns>
        /// <exception cref="ArgumentException">name has no exact UTF-8 form.</exception>
        /// <exception cref="VtnhBusyException">Another thread stayed inside the library
        /// longer than <see cref="BusyTimeout"/>.</exception>
        public static bool IsBuiltin(string? name)
        {
            Utf8.Check(name, nameof(name));
            using (Enter("Library.IsBuiltin"))
            {
                EnsureInitialised("Library.IsBuiltin");
                return Native.vtnh_is_builtin(name) == 1;
            }
        }

        /// <summary>The registered handler names, in registration order.</summary>
        /// <value>A copy of the names.</value>
        /// <exception cref="VtnhBusyException">Another thread stayed inside the library
        /// longer than <see cref="BusyTimeout"/>.</exception>
        public static IReadOnlyList<string> Handlers
        {
            get
            {
                using (Enter("Library.Handlers"))
                {
                    EnsureInitialised("Library.Handlers");
                    return Utf8.List(Native.vtnh_count(), Native.vtnh_name);
                }
            }
        }

        // ---- Context store

        /// <summary>Stores a context value, or removes the key.</summary>
        /// <param name="key">The key: 1 to <see cref="Limits.MaxKeyBytes"/> UTF-8 bytes.</param>
        /// <param name="value">The value (at most <see cref="Limits.MaxValueBytes"/> UTF-8
        /// bytes); null removes the key.</param>
        /// <exception cref="ArgumentNullException">key is null.</exception>
        /// <exception cref="ArgumentException">A text has no exact UTF-8 form.</exception>
        /// <exception cref="VtnhException">A limit; inside a handler
        /// (<see cref="VtnhStatus.InvalidArg"/>); out of memory.</exception>
        /// <exception cref="VtnhBusyException">Another thread stayed inside the library
        /// longer than <see cref="BusyTimeout"/>.</exception>
        public static void SetContext(string key, string? value)
        {
            Utf8.Required(key, nameof(key));
            Utf8.Check(value, nameof(value));
            using (Enter("Library.SetContext"))
            {
                EnsureInitialised("Library.SetContext");
                Check(Native.vtnh_set_context(key, value), "Library.SetContext");
            }
        }

        /// <summary>A context value.</summary>
        /// <param name="key">The key; null is never set.</param>
        /// <returns>The value, or null when the key is not set.</returns>
        /// <exception cref="ArgumentException">key has no exact UTF-8 form.</exception>
        /// <exception cref="VtnhBusyException">Another thread stayed inside the library
        /// longer than <see cref="BusyTimeout"/>.</exception>
        public static string? GetContext(string? key)
        {
            Utf8.Check(key, nameof(key));
            using (Enter("Library.GetContext"))
            {
                EnsureInitialised("Library.GetContext");
                return Utf8.FromNative(Native.vtnh_context_get(key));
            }
        }

        // ---- Callbacks (null removes one)

        /// <summary>Installs the callback that shows an alert text. It is called on the thread
        /// of the run: hand the text to a UI thread without waiting for it.</summary>
        /// <param name="callback">Shows the text; null removes the callback.</param>
        /// <exception cref="VtnhException">Inside a handler (<see cref="VtnhStatus.InvalidArg"/>).</exception>
        /// <exception cref="VtnhBusyException">Another thread stayed inside the library
        /// longer than <see cref="BusyTimeout"/>.</exception>
        public static void SetAlertCallback(Action<string>? callback)
        {
            Install("Library.SetAlertCallback",
                    () => Native.vtnh_set_alert_cb(callback == null ? IntPtr.Zero : Entry.Alert, IntPtr.Zero),
                    () => alert = callback);
        }

        /// <summary>Installs the callback that translates a message key.</summary>
        /// <param name="callback">(key, display) to the text to show, or null to keep display;
        /// null removes the callback.</param>
        /// <exception cref="VtnhException">Inside a handler (<see cref="VtnhStatus.InvalidArg"/>).</exception>
        /// <exception cref="VtnhBusyException">Another thread stayed inside the library
        /// longer than <see cref="BusyTimeout"/>.</exception>
        public static void SetTranslateCallback(Func<string, string?, string?>? callback)
        {
            Install("Library.SetTranslateCallback",
                    () => Native.vtnh_set_translate_cb(callback == null ? IntPtr.Zero : Entry.Translate, IntPtr.Zero),
                    () => translate = callback);
        }

        /// <summary>Installs the callback that shows (true) or hides (false) the busy indicator.</summary>
        /// <param name="callback">Shows or hides the indicator; null removes the callback.</param>
        /// <exception cref="VtnhException">Inside a handler (<see cref="VtnhStatus.InvalidArg"/>).</exception>
        /// <exception cref="VtnhBusyException">Another thread stayed inside the library
        /// longer than <see cref="BusyTimeout"/>.</exception>
        public static void SetIndicatorCallback(Action<bool>? callback)
        {
            Install("Library.SetIndicatorCallback",
                    () => Native.vtnh_set_indicator_cb(callback == null ? IntPtr.Zero : Entry.Indicator, IntPtr.Zero),
                    () => indicator = callback);
        }

        /// <summary>Installs the callback that makes a new identifier.</summary>
        /// <param name="callback">A new identifier of at most <see cref="Limits.MaxIdentifierBytes"/>
        /// UTF-8 bytes, or null for none; null removes the callback.</param>
        /// <exception cref="VtnhException">Inside a handler (<see cref="VtnhStatus.InvalidArg"/>).</exception>
        /// <exception cref="VtnhBusyException">Another thread stayed inside the library
        /// longer than <see cref="BusyTimeout"/>.</exception>
        public static void SetUuidCallback(Func<string?>? callback)
        {
            Install("Library.SetUuidCallback",
                    () => Native.vtnh_set_uuid_cb(callback == null ? IntPtr.Zero : Entry.Uuid, IntPtr.Zero),
                    () => uuid = callback);
        }

        /// <summary>Installs the callback that asks the validation service. The binding serves
        /// the library's buffer protocol: a response of any size up to
        /// <see cref="Limits.MaxValidationResponseBytes"/> reaches it whole, and the callback
        /// is called once per request.</summary>
        /// <param name="callback">(service, request) to the service's response text, or null
        /// for no response; null removes the callback.</param>
        /// <exception cref="VtnhException">Inside a handler (<see cref="VtnhStatus.InvalidArg"/>).</exception>
        /// <exception cref="VtnhBusyException">Another thread stayed inside the library
        /// longer than <see cref="BusyTimeout"/>.</exception>
        public static void SetValidationCallback(Func<string, string, string?>? callback)
        {
            Install("Library.SetValidationCallback",
                    () => Native.vtnh_set_validation_cb(callback == null ? IntPtr.Zero : Entry.Validation, IntPtr.Zero),
                    () => { validation = callback; validationAsync = null; DropPendingAnswer(); });
        }

        /// <summary>Installs a validation callback that answers later, such as one that asks
        /// the service with HttpClient. While its task runs, the run is pending and holds
        /// neither the library nor a thread of the caller's: other threads scan, list and
        /// read the context; <see cref="Invocation.Run"/> waits for the answer (other runs
        /// wait for the pending one, at most <see cref="BusyTimeout"/>), and
        /// <see cref="Invocation.RunAsync"/> completes when the answer has been used.
        /// A task that has completed already answers at once.</summary>
        /// <param name="callback">(service, request) to a task of the service's response text,
        /// or of null for no response; null removes the callback. A task that fails gives no
        /// response, its exception kept in the run's
        /// <see cref="InvocationResult.CallbackExceptions"/>.</param>
        /// <exception cref="VtnhException">Inside a handler (<see cref="VtnhStatus.InvalidArg"/>).</exception>
        /// <exception cref="VtnhBusyException">Another thread stayed inside the library
        /// longer than <see cref="BusyTimeout"/>.</exception>
        public static void SetAsyncValidationCallback(Func<string, string, Task<string?>>? callback)
        {
            Install("Library.SetAsyncValidationCallback",
                    () => Native.vtnh_set_validation_cb(callback == null ? IntPtr.Zero : Entry.Validation, IntPtr.Zero),
                    () => { validationAsync = callback; validation = null; DropPendingAnswer(); });
        }

        // ---- Inside the binding

        // Initialises the library on first use (under the lock), so that nothing
        // done before an implicit initialisation is lost.
        internal static void EnsureInitialised(string member)
        {
            if (initialised)
                return;
            Check(Native.vtnh_init(), member);
            ForgetHostState();
            initialised = true;
            SetNativeBusyTimeout();
        }

        static void Install(string member, Func<int> set, Action keep)
        {
            using (Enter(member))
            {
                EnsureInitialised(member);
                Check(set(), member);
                keep();
            }
        }

        internal static void Check(int rc, string member)
        {
            if (rc != Native.VTNH_OK)
                throw Failure(rc, member);
        }

        // The failure the library just reported, its message in the binding's terms
        // (read at once: the last error is the calling thread's own).
        internal static VtnhException Failure(int rc, string member)
        {
            string text = Messages.InCSharpTerms(Utf8.FromNative(Native.vtnh_last_error()) ?? "", member);
            if (rc == (int)VtnhStatus.Busy)
            {
                int ms = Volatile.Read(ref busyTimeoutMs);
                return new VtnhBusyException(member + ": " + text + " for longer than Library.BusyTimeout ("
                    + (ms < 0 ? "infinite" : ms + " ms") + ")");
            }
            return new VtnhException((VtnhStatus)rc, text);
        }

        // The run in progress on this thread, or null.
        internal static RunState? Current => current;

        // Makes run the one in progress on this thread (the lock is held).
        internal static void RunStarting(RunState run)
        {
            lastHostException = null;
            current = run;
        }

        // After a run: drops what its callbacks left.
        internal static void RunFinished()
        {
            current = null;
            if (pendingAnswer != null)
                DropPendingAnswer();
            if (translation != IntPtr.Zero)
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
            validationAsync = null;
            ForgetPendingRun();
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

        // Keeps an exception a handler or callback threw for the run's result.
        // A thread abort (Mono) is put off until the run has left the library.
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
                    (run.CallbackExceptions ??= new List<Exception>()).Add(e);
            }
        }

        // The callback's text, or ArgumentException naming what was refused and why.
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
                    if (!handlers.TryGetValue(name, out Delegate? handler))
                        throw new InvalidOperationException("no managed handler registered as \"" + name + "\"");
                    context = new HandlerContext(name);
                    if (handler is Func<HandlerContext, VtnhStatus> now)
                        return (int)now(context);
                    int rc = Started(current, context, (Func<HandlerContext, Task<VtnhStatus>>)handler);
                    if (rc == Native.VTNH_PENDING)
                        context = null;  // serves the continuations until the run ends
                    return rc;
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
                        string? text;
                        Func<string, string, Task<string?>>? later = validationAsync;
                        if (later != null)
                        {
                            Task<string?> task = later(service, request) ?? Task.FromResult<string?>(null);
                            if (!task.IsCompleted && Deferred(task))
                                return Native.VTNH_PENDING;
                            // Answered already (or a run of the app's native code: it waits).
                            text = task.GetAwaiter().GetResult();
                        }
                        else
                        {
                            text = validation?.Invoke(service, request);
                        }
                        if (text == null)
                        {
                            DropPendingAnswer();
                            return -1;
                        }
                        string? problem = Utf8.Problem(text);
                        answer = Utf8.Encode(text);
                        if (problem == null && answer.Length > Limits.MaxValidationResponseBytes)
                            problem = answer.Length + " bytes; at most Limits.MaxValidationResponseBytes ("
                                + Limits.MaxValidationResponseBytes + ")";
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

    // What the binding keeps of one run while it is in progress. Its semaphore is
    // made only for a run that defers and needs no disposing (no wait handle is asked of it).
#pragma warning disable CA1001
    internal sealed class RunState
    {
        internal Exception? HandlerException;
        internal List<Exception>? CallbackExceptions;  // made by the first one
        internal bool AbortPending;
        // A pending run's: its token, and what it waits for.
        internal ulong Token;
        internal Task<string?>? Answer;        // a validation answer
        internal Task<VtnhStatus>? HandlerTask; // an asynchronous handler's task
        internal HandlerContext? Context;      // that handler's, closed when the run ends
        internal bool Cancelled;
        Queue<KeyValuePair<SendOrPostCallback, object?>>? work;
        SemaphoreSlim? signal;

        Queue<KeyValuePair<SendOrPostCallback, object?>> Work =>
            LazyInitializer.EnsureInitialized(ref work, () => new Queue<KeyValuePair<SendOrPostCallback, object?>>())!;

        SemaphoreSlim Signal => LazyInitializer.EnsureInitialized(ref signal, () => new SemaphoreSlim(0))!;

        internal bool IsDeferred => Answer != null || HandlerTask != null;

        internal bool HasWork
        {
            get
            {
                var queue = Work;
                lock (queue)
                    return queue.Count > 0;
            }
        }

        // From any thread: a continuation of the handler, run by the waiting thread.
        internal void Post(SendOrPostCallback d, object? state)
        {
            var queue = Work;
            lock (queue)
                queue.Enqueue(new KeyValuePair<SendOrPostCallback, object?>(d, state));
            Wake();
        }

        internal bool TakeWork(out SendOrPostCallback? d, out object? state)
        {
            var queue = Work;
            lock (queue)
            {
                if (queue.Count == 0)
                {
                    d = null;
                    state = null;
                    return false;
                }
                var next = queue.Dequeue();
                d = next.Key;
                state = next.Value;
                return true;
            }
        }

        // A run of RunAsync's, once pending: what posts its next step to the worker.
        Action? resumer;

        internal void ResumeWith(Action? step) => Volatile.Write(ref resumer, step);

        // From any thread: what the run waits for may have come. A thread that waits
        // for the run wakes; a run of RunAsync's gets its next step posted.
        internal void Wake()
        {
            Signal.Release();
            Volatile.Read(ref resumer)?.Invoke();
        }

        // The waiting thread, until there is something to do.
        internal void WaitForWork(CancellationToken cancellationToken) => Signal.Wait(cancellationToken);
    }
#pragma warning restore CA1001
}
