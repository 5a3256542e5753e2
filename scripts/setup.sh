#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs everything the build, the tests, the tools and the benchmarks need,
# from Debian's packages, and the SARIF validator of the command-line tests
# from npm. Idempotent: does nothing when all is there. With --demo, only
# what scripts/demo.sh needs: the compiler, CMake, Ninja, pkg-config, CLI11
# and yyjson. --list (after --demo or alone) prints what the mode installs,
# one name a line, and installs nothing.
#
# yyjson 0.12 is not in this Debian release; it comes from Debian's unstable
# suite, fetched from the mirror this machine's apt sources already name,
# through a temporary source list that leaves the machine's own sources and
# package lists as they were.
set -euo pipefail

die() { echo "setup: $*" >&2; exit 1; }

demo="" list=""
for arg in "$@"; do
    case "$arg" in
        --demo) demo=1 ;;
        --list) list=1 ;;
        *) die "usage: setup.sh [--demo] [--list]" ;;
    esac
done
# The packages of --demo: the release build of the library and the vtnh program.
DEMO_PACKAGES=" g++ cmake ninja-build pkg-config libcli11-dev "

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 && SUDO="sudo" || SUDO=""
fi

# Debian packages and a file each one installs (a cheap presence test).
PACKAGES=(
    "g++:/usr/bin/g++"
    "clang:/usr/bin/clang++"
    "clang-format:/usr/bin/clang-format"
    "libclang-rt-14-dev:/usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a"
    "cmake:/usr/bin/cmake"
    "ninja-build:/usr/bin/ninja"
    "pkg-config:/usr/bin/pkg-config"
    "make:/usr/bin/make"
    "libgtest-dev:/usr/include/gtest/gtest.h"
    "libgmock-dev:/usr/include/gmock/gmock.h"
    "libbenchmark-dev:/usr/include/benchmark/benchmark.h"
    "libcli11-dev:/usr/include/CLI/CLI.hpp"
    "valgrind:/usr/bin/valgrind"
    "binutils:/usr/bin/readelf"
    "abigail-tools:/usr/bin/abidiff"
    "python3:/usr/bin/python3"
    "python3-jsonschema:/usr/lib/python3/dist-packages/jsonschema/__init__.py"
    "nodejs:/usr/bin/node"
    "npm:/usr/bin/npm"
    "doxygen:/usr/bin/doxygen"
    "groff-base:/usr/bin/groff"
    # Mono and the class libraries the NUnit console (from NuGet) runs the C#
    # binding's tests with; gdb for the package test's check that the natives'
    # debug information is found by build ID.
    "mono-runtime:/usr/bin/mono"
    "libmono-system4.0-cil:/usr/lib/mono/4.5/System.dll"
    "libmono-system-core4.0-cil:/usr/lib/mono/4.5/System.Core.dll"
    "libmono-system-xml4.0-cil:/usr/lib/mono/4.5/System.Xml.dll"
    "libmono-system-configuration4.0-cil:/usr/lib/mono/4.5/System.Configuration.dll"
    "libmono-system-runtime4.0-cil:/usr/lib/mono/4.5/System.Runtime.Remoting.dll"
    "libmono-system-web4.0-cil:/usr/lib/mono/4.5/System.Web.dll"
    "gdb:/usr/bin/gdb"
    # The command-line tests apply the diff of vtnh inventory --fix-dry-run.
    "patch:/usr/bin/patch"
    # The Java binding: the JDK (javac, jar, jni.h), JUnit 5's console
    # launcher for its tests, the nullability annotations it compiles with,
    # and patchelf for the names of its Android layout's libraries.
    "openjdk-17-jdk-headless:/usr/lib/jvm/java-17-openjdk-amd64/include/jni.h"
    "junit5:/usr/share/java/junit-platform-console-standalone.jar"
    "libjsr305-java:/usr/share/java/jsr305.jar"
    "patchelf:/usr/bin/patchelf"
    # Cross builds for arm64, armhf and i386, run under qemu-user; GoogleTest
    # is built for each target from its sources.
    "g++-aarch64-linux-gnu:/usr/bin/aarch64-linux-gnu-g++"
    "g++-arm-linux-gnueabihf:/usr/bin/arm-linux-gnueabihf-g++"
    "g++-i686-linux-gnu:/usr/bin/i686-linux-gnu-g++"
    "qemu-user:/usr/bin/qemu-aarch64"
    "googletest:/usr/src/googletest/CMakeLists.txt"
)

missing=()
for entry in "${PACKAGES[@]}"; do
    pkg=${entry%%:*}
    file=${entry#*:}
    [ -z "$demo" ] || [[ "$DEMO_PACKAGES" == *" $pkg "* ]] || continue
    [ -z "$list" ] || { echo "$pkg"; continue; }
    [ -e "$file" ] || missing+=("$pkg")
done
if [ -n "$list" ]; then
    echo "libyyjson-dev (0.12, from Debian's unstable suite)"
    [ -n "$demo" ] || printf '%s\n' "sarif-multitool (npm, tests/sarif)" "dotnet (8 or newer, checked)" \
        "yyjson 0.12 for arm64, armhf, i386 (scripts/cross-yyjson.sh)"
    exit 0
fi

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    command -v apt-get >/dev/null 2>&1 || die "apt-get not found; install ${missing[*]} by hand"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq || die "apt-get update failed"
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
        die "could not install ${missing[*]}"
fi

# shellcheck source=unstable-apt.sh
. "$(dirname "$0")/unstable-apt.sh"

yyjson_version() { pkg-config --modversion yyjson 2>/dev/null || true; }

case "$(yyjson_version)" in
    0.12.*) ;;
    *)
        echo "setup: installing yyjson 0.12 from Debian's unstable suite"
        tmp=$(mktemp -d)
        trap 'rm -rf "$tmp"' EXIT
        unstable_apt_setup "$tmp" || die "no Debian mirror found in the apt sources"
        apt_tmp=("${unstable_apt[@]}")
        mirror=$unstable_mirror
        $SUDO apt-get "${apt_tmp[@]}" update -qq || die "could not read the unstable suite from $mirror"
        (cd "$tmp" && $SUDO apt-get "${apt_tmp[@]}" download libyyjson0 libyyjson-dev >/dev/null) ||
            die "could not download libyyjson0 and libyyjson-dev"
        $SUDO apt-get install -y -qq "$tmp"/libyyjson0_*.deb "$tmp"/libyyjson-dev_*.deb >/dev/null ||
            die "could not install the yyjson packages"
        case "$(yyjson_version)" in
            0.12.*) ;;
            *) die "yyjson 0.12 is still not installed (pkg-config finds '$(yyjson_version)')" ;;
        esac
        ;;
esac

[ -z "$demo" ] || exit 0

# The SARIF validator that the command-line tests run, at the version that
# tests/sarif/package-lock.json pins (the lock file names no registry: npm
# uses the one it is configured for). It ships its own self-contained
# binary, so it needs no .NET runtime.
root=$(cd "$(dirname "$0")/.." && pwd)
sarif_dir="$root/tests/sarif"
if ! [ -x "$sarif_dir/node_modules/.bin/sarif-multitool" ] ||
    ! cmp -s "$sarif_dir/package-lock.json" "$sarif_dir/node_modules/.vtnh-installed-lock"; then
    echo "setup: installing the SARIF validator (npm ci in tests/sarif)"
    (cd "$sarif_dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null) ||
        die "npm ci in tests/sarif failed"
    cp "$sarif_dir/package-lock.json" "$sarif_dir/node_modules/.vtnh-installed-lock"
fi

# The .NET SDK (8 or newer) builds the C# binding; it is not a Debian package,
# and the machines that run the suite carry it. Its NuGet packages come from
# the machine's NuGet sources when the build restores them.
if ! command -v dotnet >/dev/null 2>&1; then
    die "the .NET SDK (dotnet, 8 or newer) is not installed; the C# binding needs it"
fi
sdk_major=$(dotnet --version 2>/dev/null | cut -d. -f1)
[ "${sdk_major:-0}" -ge 8 ] 2>/dev/null || die "the .NET SDK is $(dotnet --version 2>/dev/null); the C# binding needs 8 or newer"

# yyjson 0.12 for each cross target, unpacked into its build folder.
bash "$(dirname "$0")/cross-yyjson.sh" arm64 armhf i386
