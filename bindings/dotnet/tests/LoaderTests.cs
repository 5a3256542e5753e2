// SPDX-License-Identifier: MIT
#if NET
using System;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using NUnit.Framework;

namespace Vtnh.Tests
{
    /// <summary>An app that ships the library under another path points the binding at it
    /// with the framework's resolver hook. Run in a process of its own: the hook must be
    /// set before the binding's first call.</summary>
    [TestFixture]
    public class LoaderTests
    {
        string dir;
        string asked;

        [OneTimeSetUp]
        public void PointTheBindingElsewhere()
        {
            if (LoadedLibvtnh().Count > 0)
            {
                // Another fixture of this process loaded it already: the hook comes too late.
                if (!string.IsNullOrEmpty(Environment.GetEnvironmentVariable("VTNH_LOADER_ALONE")))
                    Assert.Fail("the library was loaded before the resolver hook was set");
                Assert.Ignore("the library is loaded already; run this fixture in a process of its own");
            }
            // A copy of the package's native folder under a name no loader would guess.
            string native = Environment.GetEnvironmentVariable("LD_LIBRARY_PATH")?.Split(':').First() ?? "";
            Assert.IsTrue(File.Exists(Path.Combine(native, "libvtnh.so")), "LD_LIBRARY_PATH names the native folder");
            dir = Path.Combine(Path.GetTempPath(), "vtnh-loader-" + Guid.NewGuid().ToString("N"));
            Directory.CreateDirectory(dir);
            foreach (string f in Directory.GetFiles(native))
                File.Copy(f, Path.Combine(dir, Path.GetFileName(f) == "libvtnh.so" ? "libvtnh-app.so" : Path.GetFileName(f)));
            NativeLibrary.SetDllImportResolver(typeof(Library).Assembly, (name, assembly, path) =>
            {
                asked = name;
                return name == "vtnh" ? NativeLibrary.Load(Path.Combine(dir, "libvtnh-app.so")) : IntPtr.Zero;
            });
        }

        [OneTimeTearDown]
        public void Remove()
        {
            if (dir != null)
                Directory.Delete(dir, true);
        }

        [Test]
        public void TheResolverHookDecidesWhichLibraryLoads()
        {
            Assert.AreEqual(Fixture.Version, Library.Version);
            Assert.AreEqual(VtnhStatus.Ok, new Invocation("CancelNewServer").Run().Status);
            Assert.AreEqual("vtnh", asked);
            CollectionAssert.AreEqual(new[] { Path.Combine(dir, "libvtnh-app.so") }, LoadedLibvtnh());
        }

        static System.Collections.Generic.List<string> LoadedLibvtnh()
        {
            return File.ReadAllLines("/proc/self/maps")
                .Select(line => line.Split(' ', StringSplitOptions.RemoveEmptyEntries).LastOrDefault() ?? "")
                .Where(p => Path.GetFileName(p).StartsWith("libvtnh", StringComparison.Ordinal)).Distinct().ToList();
        }
    }
}
#endif
