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
        /// <value>The count, 0 or more.</value>
        public int HandlerNodes { get; }

        /// <summary>The warnings this scan gave, in order (those of other scans and runs aside).</summary>
        /// <value>A copy of the texts.</value>
        public IReadOnlyList<string> Warnings { get; }
    }

    /// <summary>The handler names that scanned page templates require, and those nobody registered.</summary>
    public static class Inventory
    {
        /// <summary>Scans one JSON page template into the reference table. Outside a run
        /// the warnings held before are cleared: afterwards <see cref="Library.Warnings"/>
        /// holds this scan's, as the result does. Inside a handler or callback the run's
        /// warnings stay and the scan's are added to them.</summary>
        /// <param name="templateJson">The template's JSON text (at most
        /// <see cref="Limits.MaxJsonBytes"/>).</param>
        /// <returns>The handler nodes found and the scan's warnings.</returns>
        /// <exception cref="ArgumentNullException">templateJson is null.</exception>
        /// <exception cref="ArgumentException">templateJson has no exact UTF-8 form.</exception>
        /// <exception cref="VtnhException">Not JSON or over the limit
        /// (<see cref="VtnhStatus.InvalidArg"/>); out of memory.</exception>
        /// <exception cref="VtnhBusyException">Another thread stayed inside the library
        /// longer than <see cref="Library.BusyTimeout"/>.</exception>
        public static TemplateScan Scan(string templateJson)
        {
            const string member = "Inventory.Scan";
            Utf8.Required(templateJson, nameof(templateJson));
            using (Library.Enter(member))
            {
                Library.EnsureInitialised(member);
                // Outside a run the warnings held are then this scan's alone; inside one
                // the run's own stay, and the scan's are those it adds.
                bool inRun = Library.Current != null;
                if (!inRun)
                    Library.Check(Native.vtnh_warnings_clear(), member);
                int before = inRun ? Native.vtnh_warning_count() : 0;
                int n = Native.vtnh_scan_template(templateJson);
                if (n < 0)
                    throw Library.Failure(n, member);
                int after = Native.vtnh_warning_count();
                var warnings = new List<string>(Math.Max(0, after - before));
                for (int i = before; i < after; i++)
                    warnings.Add(Utf8.FromNative(Native.vtnh_warning(i)) ?? "");
                return new TemplateScan(n, warnings);
            }
        }

        /// <summary>Forgets every scanned template and clears the warnings.</summary>
        /// <exception cref="VtnhBusyException">Another thread stayed inside the library
        /// longer than <see cref="Library.BusyTimeout"/>.</exception>
        public static void Reset()
        {
            using (Library.Enter("Inventory.Reset"))
            {
                Library.EnsureInitialised("Inventory.Reset");
                Native.vtnh_scan_reset();
            }
        }

        /// <summary>Handler nodes seen since the last reset.</summary>
        /// <value>The count.</value>
        /// <exception cref="VtnhBusyException">Another thread stayed inside the library
        /// longer than <see cref="Library.BusyTimeout"/>.</exception>
        public static int NodeCount => Count("Inventory.NodeCount", Native.vtnh_scan_node_count);

        /// <summary>Handler nodes without a usable handler name since the last reset.</summary>
        /// <value>The count.</value>
        /// <exception cref="VtnhBusyException">Another thread stayed inside the library
        /// longer than <see cref="Library.BusyTimeout"/>.</exception>
        public static int EmptyCount => Count("Inventory.EmptyCount", Native.vtnh_scan_empty_count);

        /// <summary>How often the scanned templates refer to a handler name.</summary>
        /// <param name="name">The handler name; null is never referred to.</param>
        /// <returns>The number of references, 0 or more.</returns>
        /// <exception cref="ArgumentException">name has no exact UTF-8 form.</exception>
        /// <exception cref="VtnhBusyException">Another thread stayed inside the library
        /// longer than <see cref="Library.BusyTimeout"/>.</exception>
        public static int References(string? name)
        {
            Utf8.Check(name, nameof(name));
            return Count("Inventory.References", () => Native.vtnh_required_refs(name));
        }

        /// <summary>The distinct handler names the templates require, in byte order.</summary>
        /// <value>A copy of the names.</value>
        /// <exception cref="VtnhException">The list cannot be built (out of memory).</exception>
        /// <exception cref="VtnhBusyException">Another thread stayed inside the library
        /// longer than <see cref="Library.BusyTimeout"/>.</exception>
        public static IReadOnlyList<string> Required =>
            Built("Inventory.Required", Native.vtnh_required_count, Native.vtnh_required);

        /// <summary>The required names that no registered handler covers, in byte order.</summary>
        /// <value>A copy of the names.</value>
        /// <exception cref="VtnhException">The list cannot be built (out of memory).</exception>
        /// <exception cref="VtnhBusyException">Another thread stayed inside the library
        /// longer than <see cref="Library.BusyTimeout"/>.</exception>
        public static IReadOnlyList<string> Missing =>
            Built("Inventory.Missing", Native.vtnh_missing_count, Native.vtnh_missing);

        static int Count(string member, Func<int> count)
        {
            using (Library.Enter(member))
            {
                Library.EnsureInitialised(member);
                int n = count();
                if (n == Native.VTNH_ERR_BUSY)
                    throw Library.Failure(n, member);
                return n;
            }
        }

        // A list whose count is a status when the library could not build it.
        static IReadOnlyList<string> Built(string member, Func<int> count, Func<int, IntPtr> at)
        {
            using (Library.Enter(member))
            {
                Library.EnsureInitialised(member);
                int n = count();
                if (n < 0)
                    throw Library.Failure(n, member);
                return Utf8.List(n, at);
            }
        }
    }

    /// <summary>The catalog of known handler names.</summary>
    public static class Catalog
    {
        /// <summary>The known handler names, in byte order.</summary>
        /// <value>A copy of the names.</value>
        /// <exception cref="VtnhBusyException">Another thread stayed inside the library
        /// longer than <see cref="Library.BusyTimeout"/>.</exception>
        public static IReadOnlyList<string> Names
        {
            get
            {
                using (Library.Enter("Catalog.Names"))
                {
                    Library.EnsureInitialised("Catalog.Names");
                    return Utf8.List(Native.vtnh_known_count(), Native.vtnh_known_name);
                }
            }
        }

        /// <summary>The kind of a known handler name.</summary>
        /// <param name="name">The name (compared exactly); null is not known.</param>
        /// <returns>"builtin", "connection", "service" or "shell"; null for a name that is not known.</returns>
        /// <exception cref="ArgumentException">name has no exact UTF-8 form.</exception>
        /// <exception cref="VtnhBusyException">Another thread stayed inside the library
        /// longer than <see cref="Library.BusyTimeout"/>.</exception>
        public static string? Kind(string? name)
        {
            Utf8.Check(name, nameof(name));
            using (Library.Enter("Catalog.Kind"))
            {
                Library.EnsureInitialised("Catalog.Kind");
                return Utf8.FromNative(Native.vtnh_known_kind(name));
            }
        }
    }

    /// <summary>The former name of <see cref="Catalog"/>.</summary>
    [Obsolete("Use Catalog.")]
    public static class Catalogue
    {
        /// <summary>As <see cref="Catalog.Names"/>.</summary>
        /// <value>A copy of the names.</value>
        /// <exception cref="VtnhBusyException">As <see cref="Catalog.Names"/>.</exception>
        public static IReadOnlyList<string> Names => Catalog.Names;

        /// <summary>As <see cref="Catalog.Kind"/>.</summary>
        /// <param name="name">The name; null is not known.</param>
        /// <returns>The kind, or null.</returns>
        /// <exception cref="ArgumentException">name has no exact UTF-8 form.</exception>
        /// <exception cref="VtnhBusyException">As <see cref="Catalog.Kind"/>.</exception>
        public static string? Kind(string? name) => Catalog.Kind(name);
    }
}
