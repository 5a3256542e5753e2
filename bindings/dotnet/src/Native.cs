// SPDX-License-Identifier: MIT
using System.Runtime.InteropServices;

namespace Vtnh
{
    // The library's C interface: one declaration per exported function of
    // include/vtnh.h and its integer constants, generated from the header at
    // build time (gen_native.py, into Native.g.cs). Texts go in as UTF-8 (null
    // passes NULL); returned texts come back as the library's own pointers,
    // owned by the library and valid only as long as vtnh.h says:
    // Utf8.FromNative copies them at once. Callbacks pass as function
    // pointers (Entry holds the binding's own). Every caller holds the
    // binding's lock (Library.Enter) around each sequence of calls that
    // belongs together.
    internal static partial class Native
    {
        // The library's name: "libvtnh.so" on Linux and Android, the
        // platform's own form of "vtnh" elsewhere, found without a config file.
        internal const string Lib = "vtnh";

#if !NET8_0_OR_GREATER
        // UnmanagedType.LPUTF8Str, which Mono and .NET marshal but netstandard2.0 does
        // not name (so the analyzer cannot see that every text is marshalled as UTF-8).
        const UnmanagedType Utf8Str = (UnmanagedType)48;
#endif
    }
}
