// SPDX-License-Identifier: MIT
// Usage: Vtnh.Bench [ROUNDS [RUNS]]
// Invocation.Run of a handler that does nothing, against raw P/Invoke of the
// same C calls that Run makes for such a run (open, run, and read back every
// part of the outcome; texts stay pointers but for the one a trivial run has,
// the summary, converted as any host reading it must), with a handler that
// does nothing, in rounds that alternate the two in one process; prints the
// median time per run of each, their ratio, and the managed bytes each run
// allocates.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Linq;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using Vtnh;

static unsafe partial class RunCost
{
    [LibraryImport("vtnh", StringMarshalling = StringMarshalling.Utf8)]
    [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
    private static partial int vtnh_register(string name, IntPtr fn, IntPtr user);

    [LibraryImport("vtnh", StringMarshalling = StringMarshalling.Utf8)]
    [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
    private static partial int vtnh_invoke_begin(string name);

    [LibraryImport("vtnh")]
    [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
    private static partial int vtnh_invoke();

    [LibraryImport("vtnh")]
    [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
    private static partial int vtnh_result_ok();

    [LibraryImport("vtnh")]
    [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
    private static partial int vtnh_result_has_result();

    [LibraryImport("vtnh")]
    [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
    private static partial int vtnh_result_dismiss();

    [LibraryImport("vtnh")]
    [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
    private static partial int vtnh_result_go_back();

    [LibraryImport("vtnh")]
    [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
    private static partial int vtnh_result_reload();

    [LibraryImport("vtnh")]
    [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
    private static partial int vtnh_result_close();

    [LibraryImport("vtnh")]
    [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
    private static partial IntPtr vtnh_result_message();

    [LibraryImport("vtnh")]
    [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
    private static partial IntPtr vtnh_result_message_key();

    [LibraryImport("vtnh")]
    [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
    private static partial IntPtr vtnh_result_new_page();

    [LibraryImport("vtnh")]
    [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
    private static partial IntPtr vtnh_result_item();

    [LibraryImport("vtnh")]
    [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
    private static partial int vtnh_result_setting_count();

    [LibraryImport("vtnh")]
    [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
    private static partial int vtnh_log_count();

    [LibraryImport("vtnh")]
    [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
    private static partial int vtnh_out_count();

    [LibraryImport("vtnh")]
    [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
    private static partial int vtnh_out_removed_count();

    [LibraryImport("vtnh")]
    [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
    private static partial IntPtr vtnh_out_item_json();

    [LibraryImport("vtnh")]
    [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
    private static partial int vtnh_alert_count();

    [LibraryImport("vtnh")]
    [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
    private static partial IntPtr vtnh_result_json();

    [LibraryImport("vtnh")]
    [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
    private static partial int vtnh_warning_count();

    [UnmanagedCallersOnly(CallConvs = new[] { typeof(CallConvCdecl) })]
    static int Nothing(IntPtr name, IntPtr user) => 0;

    static int Main(string[] args)
    {
        int rounds = args.Length > 0 ? int.Parse(args[0]) : 15;
        int runs = args.Length > 1 ? int.Parse(args[1]) : 20000;
        Library.Initialize();
        Library.Register("Binding", c => VtnhStatus.Ok);
        if (vtnh_register("Raw", (IntPtr)(delegate* unmanaged[Cdecl]<IntPtr, IntPtr, int>)&Nothing, IntPtr.Zero) != 0)
            return 1;
        var invocation = new Invocation("Binding");

        long sink = 0;
        void Raw()
        {
            sink += vtnh_invoke_begin("Raw") + vtnh_invoke();
            sink += vtnh_result_has_result() + vtnh_result_ok() + vtnh_result_dismiss() + vtnh_result_go_back()
                + vtnh_result_reload() + vtnh_result_close();
            sink += (long)vtnh_result_message() + (long)vtnh_result_message_key() + (long)vtnh_result_new_page()
                + (long)vtnh_result_item();
            sink += vtnh_result_setting_count() + vtnh_log_count() + vtnh_out_count() + vtnh_out_removed_count();
            sink += (long)vtnh_out_item_json() + vtnh_alert_count();
            sink += Marshal.PtrToStringUTF8(vtnh_result_json())!.Length + vtnh_warning_count();
        }
        void Binding()
        {
            InvocationResult r = invocation.Run();
            sink += (int)r.Status + (r.Ok ? 1 : 0) + r.SummaryJson!.Length;
        }

        // Warm both paths up (JIT tiers), then alternate.
        for (int i = 0; i < 50000; i++)
        {
            Raw();
            Binding();
        }
        var raw = new List<double>();
        var binding = new List<double>();
        long rawBytes = 0, bindingBytes = 0;
        for (int round = 0; round < rounds; round++)
        {
            foreach (bool isRaw in round % 2 == 0 ? new[] { true, false } : new[] { false, true })
            {
                long bytes = GC.GetAllocatedBytesForCurrentThread();
                var clock = Stopwatch.StartNew();
                for (int i = 0; i < runs; i++)
                {
                    if (isRaw)
                        Raw();
                    else
                        Binding();
                }
                clock.Stop();
                bytes = GC.GetAllocatedBytesForCurrentThread() - bytes;
                double ns = clock.Elapsed.TotalMilliseconds * 1e6 / runs;
                if (isRaw)
                {
                    raw.Add(ns);
                    rawBytes += bytes;
                }
                else
                {
                    binding.Add(ns);
                    bindingBytes += bytes;
                }
            }
        }
        double rawMedian = Median(raw), bindingMedian = Median(binding);
        long total = (long)rounds * runs;
        Console.WriteLine($"raw P/Invoke of the same calls:   {rawMedian,8:F0} ns per run, {(double)rawBytes / total,6:F0} bytes allocated");
        Console.WriteLine($"Invocation.Run:                   {bindingMedian,8:F0} ns per run, {(double)bindingBytes / total,6:F0} bytes allocated");
        Console.WriteLine($"ratio: {bindingMedian / rawMedian:F2} (medians of {rounds} alternating rounds of {runs} runs; checksum {sink})");
        return 0;
    }

    static double Median(List<double> xs)
    {
        var sorted = xs.OrderBy(x => x).ToList();
        return sorted[sorted.Count / 2];
    }
}
