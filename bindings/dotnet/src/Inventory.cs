using System;
using System.Collections.Generic;

namespace Vtnh
{
    /// <summary>The handler names that scanned page templates require, and those nobody registered.</summary>
    public static class Inventory
    {
        /// <summary>Scans one JSON page template; returns how many handler nodes it holds.</summary>
        public static int Scan(string templateJson)
        {
            Utf8.Required(templateJson, nameof(templateJson));
            lock (Library.SyncRoot)
            {
                int n = Native.vtnh_scan_template(templateJson);
                if (n < 0)
                    throw Library.Failure(n);
                return n;
            }
        }

        /// <summary>Forgets every scanned template and clears the warnings.</summary>
        public static void Reset()
        {
            lock (Library.SyncRoot) Native.vtnh_scan_reset();
        }

        /// <summary>Handler nodes seen since the last reset.</summary>
        public static int NodeCount
        {
            get { lock (Library.SyncRoot) return Native.vtnh_scan_node_count(); }
        }

        /// <summary>Handler nodes without a usable handler name since the last reset.</summary>
        public static int EmptyCount
        {
            get { lock (Library.SyncRoot) return Native.vtnh_scan_empty_count(); }
        }

        /// <summary>How often the scanned templates refer to name.</summary>
        public static int References(string name)
        {
            Utf8.Check(name, nameof(name));
            lock (Library.SyncRoot) return Native.vtnh_required_refs(name);
        }

        /// <summary>The distinct handler names the templates require, in byte order;
        /// VtnhException (ERR_OOM) when the list cannot be built.</summary>
        public static IReadOnlyList<string> Required
        {
            get
            {
                lock (Library.SyncRoot)
                    return Built(Native.vtnh_required_count(), Native.vtnh_required);
            }
        }

        /// <summary>The required names that no registered handler covers, in byte order;
        /// VtnhException (ERR_OOM) when the list cannot be built.</summary>
        public static IReadOnlyList<string> Missing
        {
            get
            {
                lock (Library.SyncRoot)
                    return Built(Native.vtnh_missing_count(), Native.vtnh_missing);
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
                lock (Library.SyncRoot)
                    return Utf8.List(Native.vtnh_known_count(), Native.vtnh_known_name);
            }
        }

        /// <summary>"builtin", "connection", "service" or "shell" for a known name, else null.</summary>
        public static string Kind(string name)
        {
            Utf8.Check(name, nameof(name));
            lock (Library.SyncRoot) return Utf8.FromNative(Native.vtnh_known_kind(name));
        }
    }
}
