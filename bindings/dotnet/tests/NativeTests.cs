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

        // Kept here for as long as the library holds it.
        static readonly Native.HandlerFn Echo = (name, user) =>
        {
            string greeting = Text(Native.vtnh_in_get("Grüße"));
            Native.vtnh_set("Antwort", greeting + " → " + Text(name) + " " + user.ToInt64());
            return Native.vtnh_result_set_message("Schlüssel", "Grüß dich 😀");
        };

        [SetUp]
        public void Fresh()
        {
            Assert.AreEqual(0, Native.vtnh_init());
        }

        [Test]
        public void DeclaresEveryFunctionOfTheHeaderWithItsSignature()
        {
            string header = File.ReadAllText(Path.Combine(Fixture.SourceDir, "include", "vtnh.h"));
            var declared = new Dictionary<string, string>();
            foreach (Match m in Regex.Matches(header, @"^VTNH_API\s+(.+?)\b(vtnh_\w+)\((.*?)\);", RegexOptions.Multiline))
                declared[m.Groups[2].Value] = m.Groups[1].Value.Trim() + "|" + m.Groups[3].Value;
            Assert.Greater(declared.Count, 0);

            var methods = typeof(Native).GetMethods(BindingFlags.Public | BindingFlags.Static)
                .Where(mi => mi.GetCustomAttributes(typeof(DllImportAttribute), false).Length > 0)
                .ToDictionary(mi => mi.Name);
            CollectionAssert.AreEquivalent(declared.Keys, methods.Keys);

            foreach (var pair in declared)
            {
                string[] parts = pair.Value.Split('|');
                string ret = parts[0];
                string[] cParams = parts[1] == "void" ? new string[0] : parts[1].Split(',');
                MethodInfo mi = methods[pair.Key];
                Type expectedReturn = ret == "int" ? typeof(int) : ret == "void" ? typeof(void) : typeof(IntPtr);
                Assert.AreEqual(expectedReturn, mi.ReturnType, pair.Key);
                ParameterInfo[] ps = mi.GetParameters();
                Assert.AreEqual(cParams.Length, ps.Length, pair.Key);
                for (int i = 0; i < ps.Length; i++)
                {
                    string c = cParams[i].Trim();
                    Type t = ps[i].ParameterType;
                    if (c.StartsWith("const char *"))
                    {
                        Assert.AreEqual(typeof(string), t, pair.Key);
                        var ma = (MarshalAsAttribute)ps[i].GetCustomAttributes(typeof(MarshalAsAttribute), false).Single();
                        Assert.AreEqual(UnmanagedType.LPUTF8Str, ma.Value, pair.Key);
                    }
                    else if (c.StartsWith("int "))
                        Assert.AreEqual(typeof(int), t, pair.Key);
                    else if (c.StartsWith("void *"))
                        Assert.AreEqual(typeof(IntPtr), t, pair.Key);
                    else
                        Assert.IsTrue(typeof(Delegate).IsAssignableFrom(t), pair.Key + " " + c);
                }
                var dll = (DllImportAttribute)mi.GetCustomAttributes(typeof(DllImportAttribute), false).Single();
                Assert.AreEqual(CallingConvention.Cdecl, dll.CallingConvention, pair.Key);
            }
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
            Assert.AreEqual(Native.VTNH_ERR_INVALID_ARG, Native.vtnh_register("X", null, IntPtr.Zero));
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
            Assert.AreEqual("1.0.0", Text(Native.vtnh_version()));
            string[] names = { "OK", "ERR_NOT_REGISTERED", "ERR_BAD_ARGS", "ERR_HANDLER_FAILED",
                               "ERR_NO_CALLBACK", "ERR_INVALID_ARG", "ERR_OOM" };
            for (int code = 0; code < names.Length; code++)
                Assert.AreEqual(names[code], Text(Native.vtnh_strerror(-code)));
            Assert.AreEqual("ERR_UNKNOWN", Text(Native.vtnh_strerror(1)));
        }
    }

    static class Fixture
    {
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
