#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the binding's P/Invoke declarations from the C header.

Usage: gen_native.py HEADER OUT

OUT is a C# file with the partial class Vtnh.Native: one declaration per
VTNH_API function of HEADER (LibraryImport on .NET, DllImport on Mono and
netstandard2.0), with the C types mapped by the table below, and every
integer constant of the header (#define VTNH_NAME N) as an int constant. A
C type the table does not know stops the build, so that each new one is
mapped on purpose. OUT is rewritten only when its text changes.
"""

import re
import sys

PARAMETERS = {
    "int": "int",
    "const char *": "string?",
    "char *": "IntPtr",
    "void *": "IntPtr",
    "size_t": "UIntPtr",
    "unsigned long long": "ulong",
    "vtnh_token": "ulong",
}
RETURNS = {"int": "int", "void": "void", "const char *": "IntPtr", "vtnh_token": "ulong"}
KEYWORDS = {"in", "out", "ref", "params", "string", "object", "base", "class", "event", "fixed",
            "lock", "operator", "checked", "default", "delegate", "internal", "namespace", "new"}


def c_type(text):
    """A C type with its pointer stars written as 'T *'."""
    text = re.sub(r"\s+", " ", text).strip()
    text = re.sub(r"\s*\*\s*", " *", text).replace("* *", "**")
    return text.strip()


def cs_type(c, table, where):
    if c in table:
        return table[c]
    if re.fullmatch(r"vtnh_\w+_fn", c) or c.endswith("*"):
        return "IntPtr"  # a function or any other pointer
    sys.exit(f"gen_native.py: {where}: no C# form for the C type \"{c}\"")


def main():
    header, out = sys.argv[1], sys.argv[2]
    text = open(header, encoding="utf-8").read()
    text = re.sub(r"/\*.*?\*/|//[^\n]*", " ", text, flags=re.S)
    constants = re.findall(r"^#define (VTNH_[A-Z0-9_]+) \(?(-?\d+)\)?\s*$", text, re.M)
    functions = re.findall(r"\bVTNH_API\s+([^;{}()]+?)\s*\b(vtnh_\w+)\s*\(([^;{}]*?)\)\s*;", text)
    if not functions:
        sys.exit(f"gen_native.py: no VTNH_API function in {header}")

    lines = [
        "// Generated from include/vtnh.h by bindings/dotnet/gen_native.py: do not edit.",
        "#nullable enable",
        "using System;",
        "using System.Runtime.InteropServices;",
        "#if NET8_0_OR_GREATER",
        "using System.Runtime.CompilerServices;",
        "#endif",
        "",
        "namespace Vtnh",
        "{",
        "    internal static partial class Native",
        "    {",
        "#if !NET8_0_OR_GREATER",
        "#pragma warning disable CA2101",
        "#endif",
    ]
    for name, value in constants:
        lines.append(f"        internal const int {name} = {value};")
    for ret, name, params in functions:
        ret_cs = cs_type(c_type(ret), RETURNS, name)
        plist = [] if re.sub(r"\s+", "", params) in ("", "void") else params.split(",")
        net8, mono = [], []
        for p in plist:
            m = re.fullmatch(r"\s*(.*?[\s*])(\w+)\s*", p)
            if not m:
                sys.exit(f"gen_native.py: {name}: a parameter without a name: \"{p.strip()}\"")
            t = cs_type(c_type(m.group(1)), PARAMETERS, name)
            pname = ("@" if m.group(2) in KEYWORDS else "") + m.group(2)
            net8.append(f"{t} {pname}")
            mono.append(("[MarshalAs(Utf8Str)] " if t == "string?" else "") + f"{t} {pname}")
        lines += [
            "#if NET8_0_OR_GREATER",
            "        [LibraryImport(Lib, StringMarshalling = StringMarshalling.Utf8)]",
            "        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]",
            f"        internal static partial {ret_cs} {name}({', '.join(net8)});",
            "#else",
            "        [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]",
            f"        internal static extern {ret_cs} {name}({', '.join(mono)});",
            "#endif",
        ]
    lines += [
        "#if !NET8_0_OR_GREATER",
        "#pragma warning restore CA2101",
        "#endif",
        "    }",
        "}",
        "",
    ]
    result = "\n".join(lines)
    try:
        if open(out, encoding="utf-8").read() == result:
            return
    except FileNotFoundError:
        pass
    with open(out, "w", encoding="utf-8") as f:
        f.write(result)


if __name__ == "__main__":
    main()
