using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Threading;

namespace Vtnh
{
    /// <summary>The library's status codes.</summary>
    public enum VtnhStatus
    {
        Ok = Native.VTNH_OK,
        NotRegistered = Native.VTNH_ERR_NOT_REGISTERED,
        BadArgs = Native.VTNH_ERR_BAD_ARGS,
        HandlerFailed = Native.VTNH_ERR_HANDLER_FAILED,
        NoCallback = Native.VTNH_ERR_NO_CALLBACK,
        InvalidArg = Native.VTNH_ERR_INVALID_ARG,
        OutOfMemory = Native.VTNH_ERR_OOM,
    }

    /// <summary>A failed library call: its status and the library's last error text.</summary>
    public sealed class VtnhException : Exception
    {
        public VtnhException(VtnhStatus status, string message) : base(message)
        {
            Status = status;
        }

        public VtnhStatus Status { get; }
    }

    /// <summary>
    /// The library frame: lifecycle, errors and warnings, the handler registry,
    /// the host callbacks and the context store.
    ///
    /// Every call into the library, from any class of this binding, holds
    /// SyncRoot (a re-entrant Monitor), so that threads take turns. Handlers
    /// and callbacks run on the thread that made the call and may call back
    /// in; one that waits for another thread calling the library waits for ever.
    ///
    /// The binding keeps every delegate it gives the library in a static
    /// field, so that none is collected while the library holds it. An
    /// exception thrown by a handler is caught at the boundary: the run fails
    /// with HandlerFailed, and the exception's message is the last error. An
    /// exception thrown by a callback is caught too, and the library sees the
    /// callback's "no answer" (no translation, no identifier, no validation
    /// response). Either is kept as LastHostException.
    /// </summary>
    public static class Library
    {
        static readonly object sync = new object();

        // The entry points the library holds; static, so never collected.
        static readonly Native.HandlerFn handlerEntry = HandlerEntry;
        static readonly Native.AlertFn alertEntry = AlertEntry;
        static readonly Native.TranslateFn translateEntry = TranslateEntry;
        static readonly Native.IndicatorFn indicatorEntry = IndicatorEntry;
        static readonly Native.UuidFn uuidEntry = UuidEntry;
        static readonly Native.ValidationFn validationEntry = ValidationEntry;

        static readonly Dictionary<string, Func<HandlerContext, int>> handlers =
            new Dictionary<string, Func<HandlerContext, int>>(StringComparer.Ordinal);
        static Action<string> alert;
        static Func<string, string, string> translate;
        static Action<bool> indicator;
        static Func<string> uuid;
        static Func<string, string, string> validation;

        static IntPtr translation;      // the last translation handed out, valid until the next call
        static byte[] pendingAnswer;    // a validation answer waiting for the larger buffer it asked for
        static string pendingService, pendingRequest;

        static HandlerContext running;
        static Exception handlerException;
        static Exception lastHostException;
        // The message of a handler's exception stands for the last error for
        // as long as the library's own text is the one the run left.
        static string errorOverride, errorOverrideBase;

        /// <summary>The lock that every call into the library holds; a host that calls
        /// Native directly holds it too.</summary>
        public static object SyncRoot => sync;

        /// <summary>The library version, "1.0.0".</summary>
        public static string Version
        {
            get { lock (sync) return Utf8.FromNative(Native.vtnh_version()); }
        }

        /// <summary>Releases everything and initialises afresh with the built-in handlers;
        /// every handler and callback the host installed is gone.</summary>
        public static void Init()
        {
            lock (sync)
            {
                int rc = Native.vtnh_init();
                if (rc != Native.VTNH_ERR_INVALID_ARG)
                    ForgetHostState();
                Check(rc);
            }
        }

        /// <summary>Releases everything and leaves the library uninitialised.
        /// Inside a handler the library refuses: VtnhException (InvalidArg).</summary>
        public static void Shutdown()
        {
            lock (sync)
            {
                Native.vtnh_shutdown();
                if (running != null)
                    throw new VtnhException(VtnhStatus.InvalidArg, LastError);
                ForgetHostState();
            }
        }

        /// <summary>The last failure's message; "" when none is held.</summary>
        public static string LastError
        {
            get
            {
                lock (sync)
                {
                    string text = Utf8.FromNative(Native.vtnh_last_error());
                    return errorOverride != null && text == errorOverrideBase ? errorOverride : text;
                }
            }
        }

        /// <summary>The name of a status code ("OK", "ERR_OOM", ..., "ERR_UNKNOWN").</summary>
        public static string StatusName(int code)
        {
            lock (sync) return Utf8.FromNative(Native.vtnh_strerror(code));
        }

        /// <summary>The warnings held, oldest first.</summary>
        public static IReadOnlyList<string> Warnings
        {
            get
            {
                lock (sync)
                    return Utf8.List(Native.vtnh_warning_count(), Native.vtnh_warning);
            }
        }

        /// <summary>The last exception a handler or callback threw, caught at the boundary; or null.</summary>
        public static Exception LastHostException
        {
            get { lock (sync) return lastHostException; }
        }

        // ---- Registry

        /// <summary>Registers handler under name, replacing an entry of that name.
        /// The handler returns a status code (0 for success).</summary>
        public static void Register(string name, Func<HandlerContext, int> handler)
        {
            Utf8.Required(name, nameof(name));
            if (handler == null)
                throw new ArgumentNullException(nameof(handler));
            lock (sync)
            {
                Check(Native.vtnh_register(name, handlerEntry, IntPtr.Zero));
                handlers[name] = handler;
            }
        }

        /// <summary>Removes the handler of that name; VtnhException (NotRegistered) when there is none.</summary>
        public static void Unregister(string name)
        {
            Utf8.Required(name, nameof(name));
            lock (sync)
            {
                Check(Native.vtnh_unregister(name));
                handlers.Remove(name);
            }
        }

        public static bool IsRegistered(string name)
        {
            Utf8.Check(name, nameof(name));
            lock (sync) return Native.vtnh_is_registered(name) == 1;
        }

        /// <summary>True when that handler is registered and still the built-in one.</summary>
        public static bool IsBuiltin(string name)
        {
            Utf8.Check(name, nameof(name));
            lock (sync) return Native.vtnh_is_builtin(name) == 1;
        }

        /// <summary>The registered handler names, in registration order.</summary>
        public static IReadOnlyList<string> Handlers
        {
            get
            {
                lock (sync)
                    return Utf8.List(Native.vtnh_count(), Native.vtnh_name);
            }
        }

        // ---- Context store

        /// <summary>Stores a context value; a null value removes the key.</summary>
        public static void SetContext(string key, string value)
        {
            Utf8.Required(key, nameof(key));
            Utf8.Check(value, nameof(value));
            lock (sync) Check(Native.vtnh_set_context(key, value));
        }

        /// <summary>The context value of key, or null when it is not set.</summary>
        public static string GetContext(string key)
        {
            Utf8.Check(key, nameof(key));
            lock (sync) return Utf8.FromNative(Native.vtnh_context_get(key));
        }

        // ---- Callbacks (null removes one)

        /// <summary>Shows an alert text.</summary>
        public static void SetAlertCallback(Action<string> callback)
        {
            Install(() => Native.vtnh_set_alert_cb(callback == null ? null : alertEntry, IntPtr.Zero),
                    () => { alert = callback; });
        }

        /// <summary>(key, display) to the text to show, or null to keep display.</summary>
        public static void SetTranslateCallback(Func<string, string, string> callback)
        {
            Install(() => Native.vtnh_set_translate_cb(callback == null ? null : translateEntry, IntPtr.Zero),
                    () => { translate = callback; });
        }

        /// <summary>Shows (true) or hides (false) the busy indicator.</summary>
        public static void SetIndicatorCallback(Action<bool> callback)
        {
            Install(() => Native.vtnh_set_indicator_cb(callback == null ? null : indicatorEntry, IntPtr.Zero),
                    () => { indicator = callback; });
        }

        /// <summary>A new identifier of at most 255 UTF-8 bytes, or null for none.</summary>
        public static void SetUuidCallback(Func<string> callback)
        {
            Install(() => Native.vtnh_set_uuid_cb(callback == null ? null : uuidEntry, IntPtr.Zero),
                    () => { uuid = callback; });
        }

        /// <summary>(service, request) to the service's response text, or null for no response.
        /// The binding serves the library's buffer protocol: a response of any size up
        /// to the library's limit reaches it whole, and the callback is called once.</summary>
        public static void SetValidationCallback(Func<string, string, string> callback)
        {
            Install(() => Native.vtnh_set_validation_cb(callback == null ? null : validationEntry, IntPtr.Zero),
                    () => { validation = callback; DropPendingAnswer(); });
        }

        // ---- Inside the binding

        static void Install(Func<int> set, Action keep)
        {
            lock (sync)
            {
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

        /// <summary>Before a run: no handler exception and no override yet.</summary>
        internal static void RunStarting()
        {
            handlerException = null;
            errorOverride = errorOverrideBase = null;
        }

        /// <summary>After a run: the exception the handler threw, if it threw one, which then
        /// stands for the last error.</summary>
        internal static Exception RunFinished()
        {
            DropPendingAnswer();
            Exception e = handlerException;
            if (e != null)
            {
                errorOverride = e.Message ?? "";
                errorOverrideBase = Utf8.FromNative(Native.vtnh_last_error());
            }
            return e;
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
            errorOverride = errorOverrideBase = null;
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

        static void Caught(Exception e)
        {
            lastHostException = e;
        }

        // ---- Entry points the library calls; no exception leaves them.

        static int HandlerEntry(IntPtr namePtr, IntPtr user)
        {
            HandlerContext context = null;
            try
            {
                string name = Utf8.FromNative(namePtr);
                Func<HandlerContext, int> handler;
                if (!handlers.TryGetValue(name, out handler))
                    throw new InvalidOperationException("no managed handler registered as \"" + name + "\"");
                context = new HandlerContext(name);
                running = context;
                return handler(context);
            }
            catch (Exception e)
            {
                handlerException = e;
                Caught(e);
                return Native.VTNH_ERR_HANDLER_FAILED;
            }
            finally
            {
                if (context != null)
                    context.Close();
                running = null;
            }
        }

        static void AlertEntry(IntPtr text, IntPtr user)
        {
            try
            {
                Action<string> callback = alert;
                if (callback != null)
                    callback(Utf8.FromNative(text));
            }
            catch (Exception e)
            {
                Caught(e);
            }
        }

        static IntPtr TranslateEntry(IntPtr key, IntPtr display, IntPtr user)
        {
            try
            {
                FreeTranslation();
                Func<string, string, string> callback = translate;
                if (callback == null)
                    return IntPtr.Zero;
                string text = callback(Utf8.FromNative(key), Utf8.FromNative(display));
                if (text == null)
                    return IntPtr.Zero;
                translation = Utf8.ToHGlobal(Utf8.Check(text, "translation"));
                return translation;
            }
            catch (Exception e)
            {
                Caught(e);
                return IntPtr.Zero;
            }
        }

        static void IndicatorEntry(int on, IntPtr user)
        {
            try
            {
                Action<bool> callback = indicator;
                if (callback != null)
                    callback(on != 0);
            }
            catch (Exception e)
            {
                Caught(e);
            }
        }

        static int UuidEntry(IntPtr buf, UIntPtr cap, IntPtr user)
        {
            try
            {
                Func<string> callback = uuid;
                string id = callback == null ? null : callback();
                if (id == null)
                    return -1;
                byte[] bytes = Utf8.Encode(Utf8.Check(id, "identifier"));
                ulong room = cap.ToUInt64();
                if ((ulong)bytes.Length > room)
                    throw new ArgumentException("identifier of " + bytes.Length + " bytes; at most " + room + " fit");
                Marshal.Copy(bytes, 0, buf, bytes.Length);
                if ((ulong)bytes.Length < room)
                    Marshal.WriteByte(buf, bytes.Length, 0);
                return 0;
            }
            catch (Exception e)
            {
                Caught(e);
                return -1;
            }
        }

        static int ValidationEntry(IntPtr servicePtr, IntPtr requestPtr, IntPtr buf, int cap, IntPtr user)
        {
            try
            {
                string service = Utf8.FromNative(servicePtr);
                string request = Utf8.FromNative(requestPtr);
                byte[] answer;
                if (pendingAnswer != null && pendingAnswer.Length == cap &&
                    service == pendingService && request == pendingRequest)
                {
                    // The library's second call, with the buffer the answer asked for.
                    answer = pendingAnswer;
                }
                else
                {
                    Func<string, string, string> callback = validation;
                    string text = callback == null ? null : callback(service, request);
                    if (text == null)
                    {
                        DropPendingAnswer();
                        return -1;
                    }
                    answer = Utf8.Encode(Utf8.Check(text, "response"));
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
                Caught(e);
                return -1;
            }
        }
    }
}
