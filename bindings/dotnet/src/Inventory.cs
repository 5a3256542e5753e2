// SPDX-License-Identifier: MIT
using System;
using System.Collections.Generic;

namespace Vtnh
{
    /// <summary>What one template scan found: its handler nodes and its own warnings.</summary>
    public sealed class TemplateScan
    {
        internal TemplateScan(int handlerNodes, IReadOnlyList<string> warnings)
        {
            HandlerNodes = handlerNodes;
            Warnings = warnings;
        }

        /// <summary>How many handler nodes the template holds.</summary>
        public int HandlerNodes { get; }

        /// <summary>The warnings this scan gave, in order (those of other scans and runs aside).</summary>
        public IReadOnlyList<string> Warnings { get; }
    }

    /// <summary>The handler names that scanned page templates require, and those nobody registered.</summary>
    public static class Inventory
    {
        /// <summary>Scans one JSON page template into the reference table. Outside a run
        /// the warnings held before are cleared: afterwards <see cref="Library.Warnings"/>
        /// holds this scan's, as the result does. Inside a handler or callback the run's
        /// warnings stay and the scan's are added to them.</summary>
        public static TemplateScan Scan(string templateJson)
        {
            Utf8.Required(templateJson, nameof(templateJson));
            lock (Library.Sync)
            {
                Library.EnsureInitialised();
                // Outside a run the warnings held are then this scan's alone; inside one
                // the run's own stay, and the scan's are those it adds.
                bool inRun = Library.Current != null;
                if (!inRun)
                    Library.Check(Native.vtnh_warnings_clear());
                int before = inRun ? Native.vtnh_warning_count() : 0;
                int n = Native.vtnh_scan_template(templateJson);
                if (n < 0)
                    throw Library.Failure(n);
                int after = Native.vtnh_warning_count();
                var warnings = new List<string>(Math.Max(0, after - before));
                for (int i = before; i < after; i++)
                    warnings.Add(Utf8.FromNative(Native.vtnh_warning(i)) ?? "");
                return new TemplateScan(n, warnings);
            }
        }

        /// <summary>Forgets every scanned template and clears the warnings.</summary>
        public static void Reset()
        {
            lock (Library.Sync)
            {
                Library.EnsureInitialised();
                Native.vtnh_scan_reset();
            }
        }

        /// <summary>Handler nodes seen since the last reset.</summary>
        public static int NodeCount
        {
            get
            {
                lock (Library.Sync)
                {
                    Library.EnsureInitialised();
                    return Native.vtnh_scan_node_count();
                }
            }
        }

        /// <summary>Handler nodes without a usable handler name since the last reset.</summary>
        public static int EmptyCount
        {
            get
            {
                lock (Library.Sync)
                {
                    Library.EnsureInitialised();
                    return Native.vtnh_scan_empty_count();
                }
            }
        }

        /// <summary>How often the scanned templates refer to name.</summary>
        public static int References(string? name)
        {
            Utf8.Check(name, nameof(name));
            lock (Library.Sync)
            {
                Library.EnsureInitialised();
                return Native.vtnh_required_refs(name);
            }
        }

        /// <summary>The distinct handler names the templates require, in byte order;
        /// VtnhException (ERR_OOM) when the list cannot be built.</summary>
        public static IReadOnlyList<string> Required
        {
            get
            {
                lock (Library.Sync)
                {
                    Library.EnsureInitialised();
                    return Built(Native.vtnh_required_count(), Native.vtnh_required);
                }
            }
        }

        /// <summary>The required names that no registered handler covers, in byte order;
        /// VtnhException (ERR_OOM) when the list cannot be built.</summary>
        public static IReadOnlyList<string> Missing
        {
            get
            {
                lock (Library.Sync)
                {
                    Library.EnsureInitialised();
                    return Built(Native.vtnh_missing_count(), Native.vtnh_missing);
                }
            }
        }

        // A list whose count is a status when the library could not build it.
        static IReadOnlyList<string> Built(int count, Func<int, IntPtr> at)
        {
            if (count < 0)
                throw Library.Failure(count);
            return Utf8.List(count, at);
        }
    }

    /// <summary>The catalogue of known handler names.</summary>
    public static class Catalogue
    {
        /// <summary>The known handler names, in byte order.</summary>
        public static IReadOnlyList<string> Names
        {
            get
            {
                lock (Library.Sync)
                {
                    Library.EnsureInitialised();
                    return Utf8.List(Native.vtnh_known_count(), Native.vtnh_known_name);
                }
            }
        }

        /// <summary>"builtin", "connection", "service" or "shell" for a known name, else null.</summary>
        public static string? Kind(string? name)
        {
            Utf8.Check(name, nameof(name));
            lock (Library.Sync)
            {
                Library.EnsureInitialised();
                return Utf8.FromNative(Native.vtnh_known_kind(name));
            }
        }
    }
}
