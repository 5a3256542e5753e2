using System;
using System.Runtime.InteropServices;

namespace Vtnh
{
    /// <summary>
    /// The library's C interface, one declaration per exported function, as
    /// declared in vtnh.h. Texts go in as UTF-8 (a null string passes NULL);
    /// returned texts come back as the library's own pointers (IntPtr), which
    /// stay owned by the library and are valid only as long as vtnh.h says:
    /// copy them at once (Utf8.FromNative does). The library keeps one
    /// process-wide state and takes no locks: a caller of this layer holds
    /// Library.SyncRoot around every sequence of calls that belongs together.
    /// A delegate passed as a callback must be kept reachable for as long as
    /// the library holds it.
    /// </summary>
    public static class Native
    {
        /// <summary>The library's name for DllImport; Vtnh.dll.config maps it to libvtnh.so.1 under Mono.</summary>
        public const string Lib = "vtnh";

        public const int VTNH_OK = 0;
        public const int VTNH_ERR_NOT_REGISTERED = -1;
        public const int VTNH_ERR_BAD_ARGS = -2;
        public const int VTNH_ERR_HANDLER_FAILED = -3;
        public const int VTNH_ERR_NO_CALLBACK = -4;
        public const int VTNH_ERR_INVALID_ARG = -5;
        public const int VTNH_ERR_OOM = -6;

        /// <summary>int (*)(const char *name, void *user)</summary>
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate int HandlerFn(IntPtr name, IntPtr user);

        /// <summary>void (*)(const char *text, void *user)</summary>
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate void AlertFn(IntPtr text, IntPtr user);

        /// <summary>const char *(*)(const char *key, const char *display, void *user);
        /// the returned text must stay valid until the next call.</summary>
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate IntPtr TranslateFn(IntPtr key, IntPtr display, IntPtr user);

        /// <summary>void (*)(int on, void *user)</summary>
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate void IndicatorFn(int on, IntPtr user);

        /// <summary>int (*)(char *buf, size_t cap, void *user)</summary>
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate int UuidFn(IntPtr buf, UIntPtr cap, IntPtr user);

        /// <summary>int (*)(const char *service, const char *request, char *buf, int cap, void *user)</summary>
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate int ValidationFn(IntPtr service, IntPtr request, IntPtr buf, int cap, IntPtr user);

        // ---- Lifecycle
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_init();
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern void vtnh_shutdown();
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern IntPtr vtnh_version();

        // ---- Status, last error and warnings
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern IntPtr vtnh_last_error();
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern IntPtr vtnh_strerror(int code);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_warning_count();
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern IntPtr vtnh_warning(int index);

        // ---- Handler registry
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_register([MarshalAs(UnmanagedType.LPUTF8Str)] string name, HandlerFn fn, IntPtr user);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_unregister([MarshalAs(UnmanagedType.LPUTF8Str)] string name);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_is_registered([MarshalAs(UnmanagedType.LPUTF8Str)] string name);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_is_builtin([MarshalAs(UnmanagedType.LPUTF8Str)] string name);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_count();
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern IntPtr vtnh_name(int index);

        // ---- Host callbacks and context store
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_set_alert_cb(AlertFn fn, IntPtr user);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_set_translate_cb(TranslateFn fn, IntPtr user);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_set_indicator_cb(IndicatorFn fn, IntPtr user);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_set_uuid_cb(UuidFn fn, IntPtr user);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_set_validation_cb(ValidationFn fn, IntPtr user);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_set_context([MarshalAs(UnmanagedType.LPUTF8Str)] string key, [MarshalAs(UnmanagedType.LPUTF8Str)] string value);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern IntPtr vtnh_context_get([MarshalAs(UnmanagedType.LPUTF8Str)] string key);

        // ---- Invocation
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_invoke_begin([MarshalAs(UnmanagedType.LPUTF8Str)] string name);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_arg_set([MarshalAs(UnmanagedType.LPUTF8Str)] string key, [MarshalAs(UnmanagedType.LPUTF8Str)] string value);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_arg_set_json([MarshalAs(UnmanagedType.LPUTF8Str)] string json);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_arg_set_item([MarshalAs(UnmanagedType.LPUTF8Str)] string json);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_invoke();

        // ---- Selected item
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern IntPtr vtnh_item_get([MarshalAs(UnmanagedType.LPUTF8Str)] string path);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_item_set([MarshalAs(UnmanagedType.LPUTF8Str)] string name, [MarshalAs(UnmanagedType.LPUTF8Str)] string value);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern IntPtr vtnh_out_item_json();

        // ---- Handler services (inside a handler)
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern IntPtr vtnh_in_get([MarshalAs(UnmanagedType.LPUTF8Str)] string key);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_set([MarshalAs(UnmanagedType.LPUTF8Str)] string key, [MarshalAs(UnmanagedType.LPUTF8Str)] string value);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_log_add([MarshalAs(UnmanagedType.LPUTF8Str)] string key, [MarshalAs(UnmanagedType.LPUTF8Str)] string display);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_indicator(int on);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern IntPtr vtnh_mint_id();
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_commit_connection([MarshalAs(UnmanagedType.LPUTF8Str)] string runtime_type, [MarshalAs(UnmanagedType.LPUTF8Str)] string url);

        // ---- Result record
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_result_set_ok(int ok);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_result_set_message([MarshalAs(UnmanagedType.LPUTF8Str)] string key, [MarshalAs(UnmanagedType.LPUTF8Str)] string display);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_result_set_intent([MarshalAs(UnmanagedType.LPUTF8Str)] string name, int on);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_result_set_new_page([MarshalAs(UnmanagedType.LPUTF8Str)] string json);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_result_set_item([MarshalAs(UnmanagedType.LPUTF8Str)] string json);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_result_add_setting([MarshalAs(UnmanagedType.LPUTF8Str)] string json);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_result_ok();
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern IntPtr vtnh_result_message();
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern IntPtr vtnh_result_message_key();
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_result_intent([MarshalAs(UnmanagedType.LPUTF8Str)] string name);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_result_dismiss();
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_result_go_back();
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_result_reload();
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern IntPtr vtnh_result_new_page();
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern IntPtr vtnh_result_item();
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_result_setting_count();
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern IntPtr vtnh_result_setting(int index);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_log_count();
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern IntPtr vtnh_log_key(int index);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern IntPtr vtnh_log_text(int index);

        // ---- Output map and change report
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_out_count();
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern IntPtr vtnh_out_key(int index);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern IntPtr vtnh_out_value([MarshalAs(UnmanagedType.LPUTF8Str)] string name);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_out_changed([MarshalAs(UnmanagedType.LPUTF8Str)] string name);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_out_removed_count();
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern IntPtr vtnh_out_json();

        // ---- Summary
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern IntPtr vtnh_result_json();

        // ---- Template inventory
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_scan_template([MarshalAs(UnmanagedType.LPUTF8Str)] string json);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern void vtnh_scan_reset();
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_scan_node_count();
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_scan_empty_count();
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_required_refs([MarshalAs(UnmanagedType.LPUTF8Str)] string name);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_required_count();
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern IntPtr vtnh_required(int index);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_missing_count();
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern IntPtr vtnh_missing(int index);

        // ---- Known-handler catalogue
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int vtnh_known_count();
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern IntPtr vtnh_known_name(int index);
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern IntPtr vtnh_known_kind([MarshalAs(UnmanagedType.LPUTF8Str)] string name);
    }
}
