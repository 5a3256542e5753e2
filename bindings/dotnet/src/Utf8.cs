// SPDX-License-Identifier: MIT
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Text;

namespace Vtnh
{
    // UTF-8 texts across the boundary, exactly.
    internal static class Utf8
    {
        // A copy of the NUL-terminated UTF-8 text at p, or null for NULL.
        // Bytes that are not valid UTF-8 become U+FFFD.
        internal static unsafe string? FromNative(IntPtr p)
        {
            if (p == IntPtr.Zero)
                return null;
#if NET8_0_OR_GREATER
            // A vectorised search for the NUL.
            return Encoding.UTF8.GetString(System.Runtime.InteropServices.MemoryMarshal.CreateReadOnlySpanFromNullTerminated((byte*)p));
#else
            byte* b = (byte*)p;
            int n = 0;
            while (b[n] != 0)
                n++;
            return Encoding.UTF8.GetString(b, n);
#endif
        }

        // Copies of the n texts that at(0) ... at(n - 1) return, in order.
        internal static IReadOnlyList<string> List(int n, Func<int, IntPtr> at)
        {
            if (n <= 0)
                return Array.Empty<string>();
            var list = new string[n];
            for (int i = 0; i < n; i++)
                list[i] = FromNative(at(i)) ?? "";
            return list;
        }

        // s itself when it has an exact UTF-8 form that the library reads whole:
        // no NUL character (the library would stop there) and no unpaired
        // surrogate (which has no UTF-8 form at all). Otherwise ArgumentException.
        // A null s passes as null.
        internal static string? Check(string? s, string param)
        {
            if (s == null)
                return null;
            string? problem = Problem(s);
            if (problem != null)
                throw new ArgumentException(problem, param);
            return s;
        }

        // Why s has no exact UTF-8 form that the library reads whole, or null.
        internal static string? Problem(string s)
        {
            for (int i = 0; i < s.Length; i++)
            {
                char c = s[i];
                if (c == '\0')
                    return "text contains a NUL character at index " + i;
                if (char.IsHighSurrogate(c) && i + 1 < s.Length && char.IsLowSurrogate(s[i + 1]))
                    i++;
                else if (char.IsSurrogate(c))
                    return "text contains an unpaired surrogate at index " + i;
            }
            return null;
        }

        // As Check, and ArgumentNullException for null.
        internal static string Required(string? s, string param)
        {
            if (s == null)
                throw new ArgumentNullException(param);
            return Check(s, param)!;
        }

        internal static byte[] Encode(string s)
        {
            return Encoding.UTF8.GetBytes(s);
        }

        // A NUL-terminated copy of s in memory from Marshal.AllocHGlobal.
        internal static IntPtr ToHGlobal(string s)
        {
            byte[] b = Encode(s);
            IntPtr p = Marshal.AllocHGlobal(b.Length + 1);
            Marshal.Copy(b, 0, p, b.Length);
            Marshal.WriteByte(p, b.Length, 0);
            return p;
        }
    }
}
