// SPDX-License-Identifier: MIT
using System;
using System.Runtime.InteropServices;
#if NET8_0_OR_GREATER
using System.Runtime.CompilerServices;
#endif

namespace Vtnh
{
    // The binding's entry points that the library calls back, as function
    // pointers made once for the life of the process. On .NET they are
    // UnmanagedCallersOnly methods; on Mono (and Xamarin's ahead-of-time
    // compilation) static delegates marked MonoPInvokeCallback, held here so
    // that no collection can free what the library still holds. The bodies
    // live in Library and never let an exception out.
    internal static unsafe class Entry
    {
#if NET8_0_OR_GREATER
        internal static readonly IntPtr Handler = (IntPtr)(delegate* unmanaged[Cdecl]<IntPtr, IntPtr, int>)&HandlerEntry;
        internal static readonly IntPtr Continuation = (IntPtr)(delegate* unmanaged[Cdecl]<IntPtr, IntPtr, int>)&ContinuationEntry;
        internal static readonly IntPtr Alert = (IntPtr)(delegate* unmanaged[Cdecl]<IntPtr, IntPtr, void>)&AlertEntry;
        internal static readonly IntPtr Translate = (IntPtr)(delegate* unmanaged[Cdecl]<IntPtr, IntPtr, IntPtr, IntPtr>)&TranslateEntry;
        internal static readonly IntPtr Indicator = (IntPtr)(delegate* unmanaged[Cdecl]<int, IntPtr, void>)&IndicatorEntry;
        internal static readonly IntPtr Uuid = (IntPtr)(delegate* unmanaged[Cdecl]<IntPtr, UIntPtr, IntPtr, int>)&UuidEntry;
        internal static readonly IntPtr Validation = (IntPtr)(delegate* unmanaged[Cdecl]<IntPtr, IntPtr, IntPtr, int, IntPtr, int>)&ValidationEntry;

        [UnmanagedCallersOnly(CallConvs = new[] { typeof(CallConvCdecl) })]
        static int HandlerEntry(IntPtr name, IntPtr user) => Library.HandlerEntry(name);

        [UnmanagedCallersOnly(CallConvs = new[] { typeof(CallConvCdecl) })]
        static int ContinuationEntry(IntPtr name, IntPtr user) => Library.ContinuationEntry();

        [UnmanagedCallersOnly(CallConvs = new[] { typeof(CallConvCdecl) })]
        static void AlertEntry(IntPtr text, IntPtr user) => Library.AlertEntry(text);

        [UnmanagedCallersOnly(CallConvs = new[] { typeof(CallConvCdecl) })]
        static IntPtr TranslateEntry(IntPtr key, IntPtr display, IntPtr user) => Library.TranslateEntry(key, display);

        [UnmanagedCallersOnly(CallConvs = new[] { typeof(CallConvCdecl) })]
        static void IndicatorEntry(int on, IntPtr user) => Library.IndicatorEntry(on);

        [UnmanagedCallersOnly(CallConvs = new[] { typeof(CallConvCdecl) })]
        static int UuidEntry(IntPtr buf, UIntPtr cap, IntPtr user) => Library.UuidEntry(buf, cap);

        [UnmanagedCallersOnly(CallConvs = new[] { typeof(CallConvCdecl) })]
        static int ValidationEntry(IntPtr service, IntPtr request, IntPtr buf, int cap, IntPtr user) =>
            Library.ValidationEntry(service, request, buf, cap);
#else
        // int (*)(const char *name, void *user)
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate int HandlerFn(IntPtr name, IntPtr user);

        // void (*)(const char *text, void *user)
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void AlertFn(IntPtr text, IntPtr user);

        // const char *(*)(const char *key, const char *display, void *user)
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate IntPtr TranslateFn(IntPtr key, IntPtr display, IntPtr user);

        // void (*)(int on, void *user)
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void IndicatorFn(int on, IntPtr user);

        // int (*)(char *buf, size_t cap, void *user)
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate int UuidFn(IntPtr buf, UIntPtr cap, IntPtr user);

        // int (*)(const char *service, const char *request, char *buf, int cap, void *user)
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate int ValidationFn(IntPtr service, IntPtr request, IntPtr buf, int cap, IntPtr user);

        // The delegates themselves, reachable for as long as the process runs.
        internal static readonly HandlerFn HandlerDelegate = HandlerEntry;
        internal static readonly HandlerFn ContinuationDelegate = ContinuationEntry;
        internal static readonly AlertFn AlertDelegate = AlertEntry;
        internal static readonly TranslateFn TranslateDelegate = TranslateEntry;
        internal static readonly IndicatorFn IndicatorDelegate = IndicatorEntry;
        internal static readonly UuidFn UuidDelegate = UuidEntry;
        internal static readonly ValidationFn ValidationDelegate = ValidationEntry;

        internal static readonly IntPtr Handler = Marshal.GetFunctionPointerForDelegate(HandlerDelegate);
        internal static readonly IntPtr Continuation = Marshal.GetFunctionPointerForDelegate(ContinuationDelegate);
        internal static readonly IntPtr Alert = Marshal.GetFunctionPointerForDelegate(AlertDelegate);
        internal static readonly IntPtr Translate = Marshal.GetFunctionPointerForDelegate(TranslateDelegate);
        internal static readonly IntPtr Indicator = Marshal.GetFunctionPointerForDelegate(IndicatorDelegate);
        internal static readonly IntPtr Uuid = Marshal.GetFunctionPointerForDelegate(UuidDelegate);
        internal static readonly IntPtr Validation = Marshal.GetFunctionPointerForDelegate(ValidationDelegate);

        [MonoPInvokeCallback(typeof(HandlerFn))]
        static int HandlerEntry(IntPtr name, IntPtr user) => Library.HandlerEntry(name);

        [MonoPInvokeCallback(typeof(HandlerFn))]
        static int ContinuationEntry(IntPtr name, IntPtr user) => Library.ContinuationEntry();

        [MonoPInvokeCallback(typeof(AlertFn))]
        static void AlertEntry(IntPtr text, IntPtr user) => Library.AlertEntry(text);

        [MonoPInvokeCallback(typeof(TranslateFn))]
        static IntPtr TranslateEntry(IntPtr key, IntPtr display, IntPtr user) => Library.TranslateEntry(key, display);

        [MonoPInvokeCallback(typeof(IndicatorFn))]
        static void IndicatorEntry(int on, IntPtr user) => Library.IndicatorEntry(on);

        [MonoPInvokeCallback(typeof(UuidFn))]
        static int UuidEntry(IntPtr buf, UIntPtr cap, IntPtr user) => Library.UuidEntry(buf, cap);

        [MonoPInvokeCallback(typeof(ValidationFn))]
        static int ValidationEntry(IntPtr service, IntPtr request, IntPtr buf, int cap, IntPtr user) =>
            Library.ValidationEntry(service, request, buf, cap);
#endif
    }

#if !NET8_0_OR_GREATER
    // Marks a method that native code calls through a delegate, for Mono's
    // ahead-of-time compiler, which knows the attribute by its name.
    [AttributeUsage(AttributeTargets.Method)]
    internal sealed class MonoPInvokeCallbackAttribute : Attribute
    {
        public MonoPInvokeCallbackAttribute(Type delegateType)
        {
            DelegateType = delegateType;
        }

        public Type DelegateType { get; }
    }
#endif
}
