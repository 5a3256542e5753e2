// SPDX-License-Identifier: MIT
using System;
using System.Runtime.InteropServices;
#if NET8_0_OR_GREATER
using System.Runtime.CompilerServices;
#endif

namespace Vtnh
{
    // The library's C interface, one declaration per exported function of
    // vtnh.h. Texts go in as UTF-8 (null passes NULL); returned texts come
    // back as the library's own pointers, owned by the library and valid only
    // as long as vtnh.h says: Utf8.FromNative copies them at once. Callbacks
    // pass as function pointers (Entry holds the binding's own). The library
    // keeps one process-wide state and takes no locks: every caller holds
    // Library.Sync around each sequence of calls that belongs together.
    internal static partial class Native
    {
        // The library's name: "libvtnh.so" on Linux and Android, the
        // platform's own form of "vtnh" elsewhere, found without a config file.
        internal const string Lib = "vtnh";

#if !NET8_0_OR_GREATER
        // UnmanagedType.LPUTF8Str, which Mono and .NET marshal but netstandard2.0 does
        // not name (so the analyzer cannot see that every text is marshalled as UTF-8).
        const UnmanagedType Utf8Str = (UnmanagedType)48;
#pragma warning disable CA2101
#endif

        internal const int VTNH_OK = 0;
        internal const int VTNH_ERR_NOT_REGISTERED = -1;
        internal const int VTNH_ERR_BAD_ARGS = -2;
        internal const int VTNH_ERR_HANDLER_FAILED = -3;
        internal const int VTNH_ERR_NO_CALLBACK = -4;
        internal const int VTNH_ERR_INVALID_ARG = -5;
        internal const int VTNH_ERR_OOM = -6;

#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_init();
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_init();
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial void vtnh_shutdown();
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern void vtnh_shutdown();
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial IntPtr vtnh_version();
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern IntPtr vtnh_version();
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial IntPtr vtnh_last_error();
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern IntPtr vtnh_last_error();
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial IntPtr vtnh_strerror(int code);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern IntPtr vtnh_strerror(int code);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_warning_count();
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_warning_count();
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial IntPtr vtnh_warning(int index);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern IntPtr vtnh_warning(int index);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_warnings_clear();
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_warnings_clear();
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_register(string? name, IntPtr fn, IntPtr user);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_register([MarshalAs(Utf8Str)] string? name, IntPtr fn, IntPtr user);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_unregister(string? name);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_unregister([MarshalAs(Utf8Str)] string? name);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_is_registered(string? name);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_is_registered([MarshalAs(Utf8Str)] string? name);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_is_builtin(string? name);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_is_builtin([MarshalAs(Utf8Str)] string? name);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_count();
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_count();
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial IntPtr vtnh_name(int index);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern IntPtr vtnh_name(int index);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_set_alert_cb(IntPtr fn, IntPtr user);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_set_alert_cb(IntPtr fn, IntPtr user);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_set_translate_cb(IntPtr fn, IntPtr user);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_set_translate_cb(IntPtr fn, IntPtr user);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_set_indicator_cb(IntPtr fn, IntPtr user);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_set_indicator_cb(IntPtr fn, IntPtr user);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_set_uuid_cb(IntPtr fn, IntPtr user);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_set_uuid_cb(IntPtr fn, IntPtr user);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_set_validation_cb(IntPtr fn, IntPtr user);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_set_validation_cb(IntPtr fn, IntPtr user);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_set_context(string? key, string? value);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_set_context([MarshalAs(Utf8Str)] string? key, [MarshalAs(Utf8Str)] string? value);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial IntPtr vtnh_context_get(string? key);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern IntPtr vtnh_context_get([MarshalAs(Utf8Str)] string? key);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_invoke_begin(string? name);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_invoke_begin([MarshalAs(Utf8Str)] string? name);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_arg_set(string? key, string? value);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_arg_set([MarshalAs(Utf8Str)] string? key, [MarshalAs(Utf8Str)] string? value);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_arg_set_json(string? json);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_arg_set_json([MarshalAs(Utf8Str)] string? json);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_arg_set_item(string? json);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_arg_set_item([MarshalAs(Utf8Str)] string? json);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_invoke();
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_invoke();
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial IntPtr vtnh_item_get(string? path);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern IntPtr vtnh_item_get([MarshalAs(Utf8Str)] string? path);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_item_set(string? name, string? value);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_item_set([MarshalAs(Utf8Str)] string? name, [MarshalAs(Utf8Str)] string? value);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial IntPtr vtnh_out_item_json();
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern IntPtr vtnh_out_item_json();
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial IntPtr vtnh_in_get(string? key);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern IntPtr vtnh_in_get([MarshalAs(Utf8Str)] string? key);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_set(string? key, string? value);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_set([MarshalAs(Utf8Str)] string? key, [MarshalAs(Utf8Str)] string? value);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_log_add(string? key, string? display);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_log_add([MarshalAs(Utf8Str)] string? key, [MarshalAs(Utf8Str)] string? display);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_indicator(int on);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_indicator(int on);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial IntPtr vtnh_mint_id();
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern IntPtr vtnh_mint_id();
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_commit_connection(string? runtime_type, string? url);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_commit_connection([MarshalAs(Utf8Str)] string? runtime_type, [MarshalAs(Utf8Str)] string? url);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_handler_fail(string? message);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_handler_fail([MarshalAs(Utf8Str)] string? message);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_result_set_ok(int ok);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_result_set_ok(int ok);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_result_set_message(string? key, string? display);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_result_set_message([MarshalAs(Utf8Str)] string? key, [MarshalAs(Utf8Str)] string? display);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_result_set_intent(string? name, int on);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_result_set_intent([MarshalAs(Utf8Str)] string? name, int on);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_result_set_new_page(string? json);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_result_set_new_page([MarshalAs(Utf8Str)] string? json);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_result_set_item(string? json);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_result_set_item([MarshalAs(Utf8Str)] string? json);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_result_add_setting(string? json);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_result_add_setting([MarshalAs(Utf8Str)] string? json);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_result_ok();
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_result_ok();
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial IntPtr vtnh_result_message();
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern IntPtr vtnh_result_message();
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial IntPtr vtnh_result_message_key();
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern IntPtr vtnh_result_message_key();
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_result_intent(string? name);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_result_intent([MarshalAs(Utf8Str)] string? name);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_result_dismiss();
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_result_dismiss();
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_result_go_back();
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_result_go_back();
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_result_reload();
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_result_reload();
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_result_close();
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_result_close();
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_result_has_result();
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_result_has_result();
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial IntPtr vtnh_result_error();
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern IntPtr vtnh_result_error();
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial IntPtr vtnh_result_new_page();
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern IntPtr vtnh_result_new_page();
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial IntPtr vtnh_result_item();
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern IntPtr vtnh_result_item();
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_result_setting_count();
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_result_setting_count();
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial IntPtr vtnh_result_setting(int index);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern IntPtr vtnh_result_setting(int index);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_log_count();
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_log_count();
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial IntPtr vtnh_log_key(int index);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern IntPtr vtnh_log_key(int index);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial IntPtr vtnh_log_text(int index);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern IntPtr vtnh_log_text(int index);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_alert_count();
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_alert_count();
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial IntPtr vtnh_alert(int index);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern IntPtr vtnh_alert(int index);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_out_count();
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_out_count();
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial IntPtr vtnh_out_key(int index);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern IntPtr vtnh_out_key(int index);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial IntPtr vtnh_out_value(string? name);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern IntPtr vtnh_out_value([MarshalAs(Utf8Str)] string? name);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_out_changed(string? name);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_out_changed([MarshalAs(Utf8Str)] string? name);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_out_removed_count();
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_out_removed_count();
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial IntPtr vtnh_out_removed(int index);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern IntPtr vtnh_out_removed(int index);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial IntPtr vtnh_out_json();
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern IntPtr vtnh_out_json();
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial IntPtr vtnh_result_json();
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern IntPtr vtnh_result_json();
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_scan_template(string? json);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_scan_template([MarshalAs(Utf8Str)] string? json);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial void vtnh_scan_reset();
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern void vtnh_scan_reset();
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_scan_node_count();
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_scan_node_count();
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_scan_empty_count();
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_scan_empty_count();
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_required_refs(string? name);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_required_refs([MarshalAs(Utf8Str)] string? name);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_required_count();
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_required_count();
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial IntPtr vtnh_required(int index);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern IntPtr vtnh_required(int index);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_missing_count();
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_missing_count();
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial IntPtr vtnh_missing(int index);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern IntPtr vtnh_missing(int index);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial int vtnh_known_count();
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int vtnh_known_count();
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial IntPtr vtnh_known_name(int index);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern IntPtr vtnh_known_name(int index);
#endif
#if NET8_0_OR_GREATER
        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        internal static partial IntPtr vtnh_known_kind(string? name);
#else
        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern IntPtr vtnh_known_kind([MarshalAs(Utf8Str)] string? name);
#endif

#if !NET8_0_OR_GREATER
#pragma warning restore CA2101
#endif
    }
}
