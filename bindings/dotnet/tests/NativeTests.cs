// SPDX-License-Identifier: MIT
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text.RegularExpressions;
using NUnit.Framework;

namespace Vtnh.Tests
{
    /// <summary>The P/Invoke layer, called directly as a host without the idiomatic layer would.</summary>
    [TestFixture]
    public class NativeTests
    {
        static string Text(IntPtr p)
        {
            return Utf8.FromNative(p);
        }

        static int EchoBody(IntPtr name, IntPtr user)
        {
            string greeting = Text(Native.vtnh_in_get("Grüße"));
            Native.vtnh_set("Antwort", greeting + " → " + Text(name) + " " + user.ToInt64());
            return Native.vtnh_result_set_message("Schlüssel", "Grüß dich 😀");
        }

#if VTNH_NET8
        [System.Runtime.InteropServices.UnmanagedCallersOnly(CallConvs = new[] { typeof(System.Runtime.CompilerServices.CallConvCdecl) })]
        static int EchoEntry(IntPtr name, IntPtr user) => EchoBody(name, user);

        static unsafe IntPtr Echo => (IntPtr)(delegate* unmanaged[Cdecl]<IntPtr, IntPtr, int>)&EchoEntry;
#else
        // Kept here for as long as the library holds it.
        static readonly Entry.HandlerFn EchoDelegate = EchoBody;
        static readonly IntPtr Echo = Marshal.GetFunctionPointerForDelegate(EchoDelegate);
#endif

        [SetUp]
        public void Fresh()
        {
            Assert.AreEqual(0, Native.vtnh_init());
        }

        // The C# form of each C type the header uses, as gen_native.py maps them; a type
        // not listed fails the test.
        static readonly Dictionary<string, Type> ParameterTypes = new Dictionary<string, Type>
        {
            { "int", typeof(int) }, { "const char *", typeof(string) }, { "char *", typeof(IntPtr) },
            { "void *", typeof(IntPtr) }, { "size_t", typeof(UIntPtr) }, { "unsigned long long", typeof(ulong) },
            { "vtnh_token", typeof(ulong) }, { "vtnh_token *", typeof(IntPtr) },
        };
        static readonly Dictionary<string, Type> ReturnTypes = new Dictionary<string, Type>
        {
            { "int", typeof(int) }, { "void", typeof(void) }, { "const char *", typeof(IntPtr) },
            { "vtnh_token", typeof(ulong) },
        };

        static Type CSharpType(string c, Dictionary<string, Type> types, string where)
        {
            if (types.TryGetValue(c, out Type t))
                return t;
            if (Regex.IsMatch(c, @"^vtnh_\w+_fn$") || c.EndsWith("*"))
                return typeof(IntPtr);  // a function or any other pointer
            Assert.Fail(where + ": no C# form for the C type \"" + c + "\"");
            return null;
        }

        [Test]
        public void DeclaresEveryFunctionOfTheHeaderWithItsSignature()
        {
            // Every declaration, over as many lines as it takes, comments left out.
            string header = File.ReadAllText(Path.Combine(Fixture.SourceDir, "include", "vtnh.h"));
            header = Regex.Replace(header, @"/\*.*?\*/|//[^\n]*", " ", RegexOptions.Singleline);
            var declared = new Dictionary<string, Tuple<string, string[]>>();
            foreach (Match m in Regex.Matches(header, @"\bVTNH_API\s+([^;{}()]+?)\s*\b(vtnh_\w+)\s*\(([^;{}]*?)\)\s*;"))
            {
                string[] ps = Regex.Replace(m.Groups[3].Value, @"\s+", " ").Trim() == "void" ? new string[0]
                    : m.Groups[3].Value.Split(',');
                declared.Add(m.Groups[2].Value, Tuple.Create(Regex.Replace(m.Groups[1].Value, @"\s+", " ").Trim(), ps));
            }
            Assert.AreEqual(Regex.Matches(header, @"(?<!#define )\bVTNH_API\b").Count, declared.Count,
                "every VTNH_API (but its own definitions) declares a function this test reads");

            var methods = typeof(Native).GetMethods(BindingFlags.NonPublic | BindingFlags.Static)
                .Where(mi => mi.Name.StartsWith("vtnh_") && !mi.Name.Contains("|"))
                .ToDictionary(mi => mi.Name);
            CollectionAssert.AreEquivalent(declared.Keys, methods.Keys, "Native declares exactly the header's functions");

            foreach (var pair in declared)
            {
                MethodInfo mi = methods[pair.Key];
                string ret = Regex.Replace(pair.Value.Item1, @"\*", " *").Replace("  ", " ").Replace("* ", "*").Trim();
                ret = Regex.Replace(ret, @"\s*\*$", " *");
                Assert.AreEqual(CSharpType(ret, ReturnTypes, pair.Key), mi.ReturnType, pair.Key + " returns " + ret);
                ParameterInfo[] ps = mi.GetParameters();
                Assert.AreEqual(pair.Value.Item2.Length, ps.Length, pair.Key + ": parameters");
                for (int i = 0; i < ps.Length; i++)
                {
                    // "const char *name" -> "const char *"; "int on" -> "int".
                    string c = Regex.Replace(pair.Value.Item2[i], @"\s+", " ").Trim();
                    Match parts = Regex.Match(c, @"^(.*?[\s*])(\w+)$");
                    Assert.IsTrue(parts.Success, pair.Key + ": parameter \"" + c + "\" has a name");
                    string type = Regex.Replace(parts.Groups[1].Value.Trim(), @"\s*\*$", " *");
                    Type t = ps[i].ParameterType;
                    Assert.AreEqual(CSharpType(type, ParameterTypes, pair.Key), t, pair.Key + " parameter " + i + " (" + c + ")");
#if !VTNH_NET8
                    if (t == typeof(string))
                    {
                        var ma = (MarshalAsAttribute)ps[i].GetCustomAttributes(typeof(MarshalAsAttribute), false).Single();
                        Assert.AreEqual((UnmanagedType)48, ma.Value, pair.Key + ": UTF-8");
                    }
#endif
                }
                Assert.AreEqual(CallingConvention.Cdecl, Fixture.CallingConventionOf(mi), pair.Key);
            }
        }

        [Test]
        public void TheLimitsAndTheVersionAreTheHeaders()
        {
            string header = File.ReadAllText(Path.Combine(Fixture.SourceDir, "include", "vtnh.h"));
            var defined = Regex.Matches(header, @"^#define VTNH_(MAX_\w+|UUID_BUFFER_BYTES|VALIDATION_MAX_CAP) (\d+)$", RegexOptions.Multiline)
                .Cast<Match>().ToDictionary(m => m.Groups[1].Value, m => int.Parse(m.Groups[2].Value));
            // Each Limits constant is a header limit under its C# name.
            var expected = new Dictionary<string, int>();
            foreach (var pair in defined)
            {
                if (pair.Key == "UUID_BUFFER_BYTES")
                    expected["MaxIdentifierBytes"] = pair.Value - 1;
                else if (pair.Key == "VALIDATION_MAX_CAP")
                    expected["MaxValidationResponseBytes"] = pair.Value;
                else
                    expected[string.Concat(pair.Key.Split('_').Select(w => w.Substring(0, 1) + w.Substring(1).ToLowerInvariant()))] = pair.Value;
            }
            var constants = typeof(Limits).GetFields(BindingFlags.Public | BindingFlags.Static)
                .ToDictionary(f => f.Name, f => (int)f.GetRawConstantValue());
            CollectionAssert.AreEquivalent(expected, constants);
            Assert.AreEqual(Fixture.Version, Library.BindingVersion);
        }

        [Test]
        public void TheReferenceDocumentationCoversEveryPublicMemberAndNothingElse()
        {
            Assembly binding = typeof(Library).Assembly;
            string xml = Path.ChangeExtension(binding.Location, ".xml");
            Assert.IsTrue(File.Exists(xml), xml);
            var file = new System.Xml.XmlDocument();
            file.Load(xml);
            var members = file.GetElementsByTagName("member").Cast<System.Xml.XmlElement>()
                .ToDictionary(m => m.GetAttribute("name"));
            var publicTypes = binding.GetExportedTypes();

            // Only public types and their public members are in the file.
            var publicNames = new HashSet<string>(publicTypes.Select(t => t.FullName));
            foreach (string name in members.Keys)
            {
                string target = name.Substring(2);
                string type = name.StartsWith("T:") ? target
                    : target.Substring(0, (target.IndexOf('(') < 0 ? target : target.Substring(0, target.IndexOf('('))).LastIndexOf('.'));
                Assert.IsTrue(publicNames.Contains(type), name + " documents a type that is not public");
            }

            // Every public method, constructor and property says what each parameter is, what it
            // returns, and (where it calls the library or checks its arguments) what it throws.
            var missing = new List<string>();
            const BindingFlags all = BindingFlags.Public | BindingFlags.Instance | BindingFlags.Static | BindingFlags.DeclaredOnly;
            foreach (Type t in publicTypes)
            {
                bool throwing = t.Namespace == "Vtnh" && new[] { "Library", "Invocation", "HandlerContext", "Inventory", "Catalog", "Catalogue" }.Contains(t.Name);
                foreach (MemberInfo m in t.GetMembers(all))
                {
                    string id = DocId(m);
                    if (id == null || (m is MethodInfo mi && mi.IsSpecialName) || t.IsEnum && m is FieldInfo f && f.IsSpecialName)
                        continue;
                    if (m.DeclaringType.IsSubclassOf(typeof(Delegate)))
                        continue;
                    if (!members.TryGetValue(id, out var doc))
                    {
                        missing.Add(id + ": no documentation");
                        continue;
                    }
                    bool inherited = doc["inheritdoc"] != null;
                    if (doc["summary"] == null && !inherited)
                        missing.Add(id + ": no summary");
                    if (m is MethodBase mb && !inherited)
                    {
                        foreach (ParameterInfo p in mb.GetParameters())
                            if (!doc.GetElementsByTagName("param").Cast<System.Xml.XmlElement>().Any(e => e.GetAttribute("name") == p.Name))
                                missing.Add(id + ": no param " + p.Name);
                        if (mb is MethodInfo method && method.ReturnType != typeof(void) && doc["returns"] == null)
                            missing.Add(id + ": no returns");
                    }
                    if (m is PropertyInfo && doc["value"] == null)
                        missing.Add(id + ": no value");
                    if (throwing && (m is MethodBase || m is PropertyInfo) && doc["exception"] == null && !NeverThrows.Contains(id))
                        missing.Add(id + ": no exception");
                }
            }
            CollectionAssert.IsEmpty(missing);
        }

        // Members of the throwing classes that cannot throw.
        static readonly HashSet<string> NeverThrows = new HashSet<string>
        {
            "P:Vtnh.Invocation.Handler", "P:Vtnh.HandlerContext.Name",
            // Its failures complete the task.
            "M:Vtnh.Invocation.RunAsync(System.Threading.CancellationToken)",
        };

        static string DocId(MemberInfo m)
        {
            string type = m.DeclaringType.FullName.Replace('+', '.');
            string Params(MethodBase mb)
            {
                var ps = mb.GetParameters();
                if (ps.Length == 0)
                    return "";
                return "(" + string.Join(",", ps.Select(p => TypeId(p.ParameterType))) + ")";
            }
            switch (m)
            {
                case ConstructorInfo c: return c.IsStatic ? null : "M:" + type + ".#ctor" + Params(c);
                case MethodInfo mi: return "M:" + type + "." + mi.Name + Params(mi);
                case PropertyInfo p: return "P:" + type + "." + p.Name;
                case FieldInfo f: return "F:" + type + "." + f.Name;
                case EventInfo e: return "E:" + type + "." + e.Name;
                default: return null;
            }
        }

        static string TypeId(Type t)
        {
            if (t.IsByRef)
                return TypeId(t.GetElementType()) + "@";
            if (t.IsGenericType)
            {
                string name = t.GetGenericTypeDefinition().FullName;
                name = name.Substring(0, name.IndexOf('`'));
                return name + "{" + string.Join(",", t.GetGenericArguments().Select(TypeId)) + "}";
            }
            return t.FullName.Replace('+', '.');
        }

        [Test]
        public void TheEntryPointsTheLibraryCallsUseTheCCallingConvention()
        {
            var entries = typeof(Entry).GetMethods(BindingFlags.NonPublic | BindingFlags.Static)
                .Where(mi => mi.Name.EndsWith("Entry")).ToList();
            Assert.AreEqual(7, entries.Count);
            foreach (MethodInfo mi in entries)
            {
#if VTNH_NET8
                var uco = mi.GetCustomAttribute<UnmanagedCallersOnlyAttribute>();
                Assert.IsNotNull(uco, mi.Name);
                CollectionAssert.AreEqual(new[] { typeof(System.Runtime.CompilerServices.CallConvCdecl) }, uco.CallConvs, mi.Name);
#else
                var mono = mi.GetCustomAttributes(false).Single(a => a.GetType().Name == "MonoPInvokeCallbackAttribute");
                var type = (Type)mono.GetType().GetProperty("DelegateType").GetValue(mono);
                var ufp = (UnmanagedFunctionPointerAttribute)type.GetCustomAttributes(typeof(UnmanagedFunctionPointerAttribute), false).Single();
                Assert.AreEqual(CallingConvention.Cdecl, ufp.CallingConvention, type.Name);
                Assert.AreEqual(type.GetMethod("Invoke").GetParameters().Length, mi.GetParameters().Length, mi.Name);
#endif
            }
#if !VTNH_NET8
            // One delegate per entry point for the life of the process, the very one
            // whose function pointer the library holds.
            foreach (var pair in new Dictionary<Delegate, IntPtr>
            {
                { Entry.HandlerDelegate, Entry.Handler }, { Entry.ContinuationDelegate, Entry.Continuation },
                { Entry.AlertDelegate, Entry.Alert },
                { Entry.TranslateDelegate, Entry.Translate }, { Entry.IndicatorDelegate, Entry.Indicator },
                { Entry.UuidDelegate, Entry.Uuid }, { Entry.ValidationDelegate, Entry.Validation },
            })
                Assert.AreEqual(Marshal.GetFunctionPointerForDelegate(pair.Key), pair.Value);
#endif
        }

        [Test]
        public void RunsAHandlerWithUtf8TextsBothWays()
        {
            Assert.AreEqual(0, Native.vtnh_register("Échö", Echo, new IntPtr(42)));
            Assert.AreEqual(0, Native.vtnh_invoke_begin("Échö"));
            Assert.AreEqual(0, Native.vtnh_arg_set("Grüße", "Hallo 世界"));
            Assert.AreEqual(0, Native.vtnh_invoke());
            Assert.AreEqual("Hallo 世界 → Échö 42", Text(Native.vtnh_out_value("Antwort")));
            Assert.AreEqual("Schlüssel", Text(Native.vtnh_result_message_key()));
            Assert.AreEqual("Grüß dich 😀", Text(Native.vtnh_result_message()));
            Assert.AreEqual(1, Native.vtnh_out_changed("Antwort"));
            StringAssert.Contains("\"runtime_settings\":{\"Grüße\":\"Hallo 世界\",\"Antwort\":\"Hallo 世界 → Échö 42\"}",
                Text(Native.vtnh_result_json()));
        }

        [Test]
        public void NullTextsPassAsNull()
        {
            Assert.AreEqual(0, Native.vtnh_is_registered(null));
            Assert.AreEqual(IntPtr.Zero, Native.vtnh_context_get(null));
            Assert.AreEqual(Native.VTNH_ERR_INVALID_ARG, Native.vtnh_register(null, Echo, IntPtr.Zero));
            Assert.AreEqual("register: empty, NULL or over-long name", Text(Native.vtnh_last_error()));
            Assert.AreEqual(Native.VTNH_ERR_INVALID_ARG, Native.vtnh_register("X", IntPtr.Zero, IntPtr.Zero));
            Assert.AreEqual("register \"X\": NULL function", Text(Native.vtnh_last_error()));
        }

        [Test]
        public void FailuresReturnTheirCodeAndMessage()
        {
            Native.vtnh_shutdown();
            Assert.AreEqual(Native.VTNH_ERR_INVALID_ARG, Native.vtnh_arg_set("k", "v"));
            Assert.AreEqual("vtnh_arg_set before vtnh_invoke_begin", Text(Native.vtnh_last_error()));
            Assert.AreEqual(Native.VTNH_ERR_NOT_REGISTERED, Native.vtnh_unregister("Nobody"));
            Assert.AreEqual("\"Nobody\" is not registered", Text(Native.vtnh_last_error()));
            Assert.AreEqual(Fixture.Version, Text(Native.vtnh_version()));
            string[] names = { "OK", "ERR_NOT_REGISTERED", "ERR_BAD_ARGS", "ERR_HANDLER_FAILED",
                               "ERR_NO_CALLBACK", "ERR_INVALID_ARG", "ERR_OOM" };
            for (int code = 0; code < names.Length; code++)
                Assert.AreEqual(names[code], Text(Native.vtnh_strerror(-code)));
            Assert.AreEqual("ERR_UNKNOWN", Text(Native.vtnh_strerror(1)));
        }
    }

    static class Fixture
    {
        /// <summary>The calling convention a P/Invoke declaration states.</summary>
        public static CallingConvention CallingConventionOf(MethodInfo mi)
        {
#if VTNH_NET8
            var li = mi.GetCustomAttribute<LibraryImportAttribute>();
            Assert.IsNotNull(li, mi.Name + " is a LibraryImport");
            Assert.AreEqual(StringMarshalling.Utf8, li.StringMarshalling, mi.Name + ": UTF-8");
            var cc = mi.GetCustomAttribute<UnmanagedCallConvAttribute>();
            Assert.IsNotNull(cc, mi.Name + " states its calling convention");
            return cc.CallConvs.SequenceEqual(new[] { typeof(System.Runtime.CompilerServices.CallConvCdecl) })
                ? CallingConvention.Cdecl : CallingConvention.Winapi;
#else
            var dll = (DllImportAttribute)mi.GetCustomAttributes(typeof(DllImportAttribute), false).Single();
            Assert.IsTrue(dll.ExactSpelling, mi.Name);
            return dll.CallingConvention;
#endif
        }

        /// <summary>The version the build gives the library (VTNH_VERSION, set by the test registration).</summary>
        public static string Version
        {
            get
            {
                string v = Environment.GetEnvironmentVariable("VTNH_VERSION");
                if (string.IsNullOrEmpty(v))
                    Assert.Fail("VTNH_VERSION is not set");
                return v;
            }
        }

        /// <summary>The source tree, from VTNH_SOURCE_DIR (set by the test registration).</summary>
        public static string SourceDir
        {
            get
            {
                string dir = Environment.GetEnvironmentVariable("VTNH_SOURCE_DIR");
                if (string.IsNullOrEmpty(dir))
                    Assert.Fail("VTNH_SOURCE_DIR is not set");
                return dir;
            }
        }

        public static string Example(params string[] parts)
        {
            return File.ReadAllText(Path.Combine(new[] { SourceDir, "examples" }.Concat(parts).ToArray()));
        }
    }
}
