#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: check_package.sh FEED WORK_DIR EXAMPLE_PROJECT_DIR EXAMPLES_DATA_DIR RID README
# The package as apps meet it: its layout and its stripped natives (their
# debug information found by build ID), then the example host restored from
# a local folder feed holding only FEED's package, as each kind of project
# builds it: .NET (JIT), NativeAOT, trimmed self-contained, and .NET
# Framework run by Mono with and without a runtime identifier; and builds for
# runtime identifiers the package holds no natives for, which must fail
# saying so; and the README's first host, built and run as it says. No run
# gets a library path: the package's natives are what load.
# VTNH_VERSION is the native library's version; VTNH_MONO runs the Mono
# consumers (left out without it, except under CI).
set -euo pipefail
feed_in=$1 work=$2 project=$3 data=$4 rid=$5 readme=$6
version=${VTNH_VERSION:?VTNH_VERSION is not set}
fail() { echo "package: $*" >&2; exit 1; }
unset LD_LIBRARY_PATH
mono=${VTNH_MONO:-}
[ -x "$mono" ] || mono=""
[ -n "$mono" ] || [ -z "${CI:-}" ] || fail "mono is needed for the Mono consumers"

shopt -s nullglob
packages=("$feed_in"/Vtnh.*.nupkg)
[ ${#packages[@]} -eq 1 ] || fail "$feed_in holds ${#packages[@]} packages, not one"
nupkg=${packages[0]}
package_version=$(basename "$nupkg" .nupkg)
package_version=${package_version#Vtnh.}
case "$package_version" in
    "$version"|"$version"-dev.g*) ;;
    *) fail "the package's version $package_version is neither $version nor a pre-release of it" ;;
esac

entries=$(python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$nupkg")
for want in lib/netstandard2.0/Vtnh.dll lib/netstandard2.0/Vtnh.xml lib/net8.0/Vtnh.dll lib/net8.0/Vtnh.xml \
    "runtimes/$rid/native/libvtnh.so" buildTransitive/Vtnh.targets build/Vtnh.targets README.md; do
    grep -qx "$want" <<<"$entries" || fail "the package lacks $want"
done
! grep -q 'dll.config$' <<<"$entries" || fail "the package holds a dllmap config"
! grep -q '\.debug$' <<<"$entries" || fail "the package holds debug files"
# Each RID's library is built for that machine, stripped, and what it needs
# beyond the C library lies beside it; its debug information is in
# native-debug.zip under its build ID, where gdb finds it.
natives=$work/natives debug=$work/native-debug
rm -rf "$natives" "$debug"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$nupkg" "$natives"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$feed_in/native-debug.zip" "$debug"
for lib in "$natives"/runtimes/*/native/libvtnh.so; do
    rid_dir=$(basename "$(dirname "$(dirname "$lib")")")
    machine=$(readelf -h "$lib" | awk -F: '/Machine:/ { gsub(/^ +/, "", $2); print $2 }')
    case "$rid_dir:$machine" in
        linux-x64:*X86-64*|linux-arm64:AArch64|linux-arm:ARM) ;;
        *) fail "runtimes/$rid_dir/native/libvtnh.so is built for $machine" ;;
    esac
    readelf -d "$lib" | grep 'RUNPATH.*\[\$ORIGIN\]' >/dev/null || fail "runtimes/$rid_dir/native/libvtnh.so does not look beside itself (\$ORIGIN)"
    for needed in $(readelf -d "$lib" | awk '/NEEDED/ { gsub(/[][]/, "", $5); print $5 }'); do
        case "$needed" in libc.so.*|libm.so.*|libdl.so.*|libpthread.so.*|ld-linux*) continue ;; esac
        [ -f "$(dirname "$lib")/$needed" ] || fail "runtimes/$rid_dir/native/ lacks $needed, which libvtnh.so needs"
    done
    ! readelf -S "$lib" | grep '\.debug_' >/dev/null || fail "runtimes/$rid_dir/native/libvtnh.so is not stripped"
    id=$(readelf -n "$lib" | awk '/Build ID:/ { print $3 }')
    dbg=$debug/.build-id/${id:0:2}/${id:2}.debug
    [ -f "$dbg" ] && readelf -S "$dbg" | grep '\.debug_info' >/dev/null || fail "no debug information for runtimes/$rid_dir/native/libvtnh.so (build ID $id)"
    echo "package: runtimes/$rid_dir/native: $(cd "$(dirname "$lib")" && ls -l | awk 'NR > 1 { printf "%s (%d KB) ", $9, $5 / 1024 }')($machine)"
done
# gdb, told where the debug files are, finds the host library's source lines.
lines=$(gdb -batch -nx -iex "set debug-file-directory $debug" -ex "info line vtnh_init" \
    "$natives/runtimes/$rid/native/libvtnh.so" 2>&1)
grep -q '^Line [0-9]* of ".*"' <<<"$lines" || { echo "$lines" >&2; fail "gdb finds no source lines for libvtnh.so by its build ID"; }
echo "package: debug information by build ID found by gdb"

# Only this build's package: a fresh feed, and no copy of Vtnh left from an
# earlier restore (the other packages are kept between runs). The feed is
# named by the project's own NuGet.Config, as the README says, so that no
# user-wide configuration changes.
feed=$work/feed
rm -rf "$feed" "$work/src" "$work/packages/vtnh" "$work/out"
mkdir -p "$feed" "$work/src"
cp "$nupkg" "$feed/"
cp "$project/VtnhExample.csproj" "$project/Host.cs" "$work/src/"
cat >"$work/src/NuGet.Config" <<EOF
<?xml version="1.0" encoding="utf-8"?>
<configuration>
  <packageSources>
    <add key="vtnh-local" value="$feed" />
  </packageSources>
</configuration>
EOF
props=(-p:VtnhVersion="$package_version" -p:RestorePackagesPath="$work/packages"
       -nodeReuse:false --disable-build-servers -p:UseSharedCompilation=false -v:q -nologo)

expect() { # WHAT OUTPUT_FILE
    grep -q "^missing:  ExportJSON, .*, UserPageReviewApp$" "$2" &&
        grep -q "^  changed ID = [0-9a-f-]*$" "$2" &&
        grep -q "^  message: The server connection was saved. \[VANTAROX_Code_SaveCompleted\]$" "$2" &&
        [ "$(grep -c '^  status: Ok$' "$2")" -eq 2 ] || { cat "$2" >&2; fail "$1: unexpected output"; }
    grep -q "^vtnh $version$" "$2" || { cat "$2" >&2; fail "$1: not version $version"; }
    echo "package: $1 ran"
}
build() { # WHAT LOG dotnet-arguments...
    local what=$1 log=$2
    shift 2
    start=$SECONDS
    dotnet "$@" "${props[@]}" >"$log" 2>&1 || { cat "$log" >&2; fail "$what: the build failed"; }
    ! grep -E "warning (IL|CS|NU|VTNH)[0-9]+" "$log" || fail "$what: the build warns"
    echo "package: $what built ($((SECONDS - start)) s)"
}
out=$work/out src=$work/src/VtnhExample.csproj

# One build for both frameworks without a runtime identifier: .NET finds the
# natives through its deps.json, .NET Framework gets them copied beside it.
build "net8.0 and net462" "$work/build.log" build "$src" -c Release
bin=$work/src/bin/Release
[ -f "$bin/net8.0/runtimes/$rid/native/libvtnh.so" ] || fail "the net8.0 output lacks the package's libvtnh.so"
dotnet "$bin/net8.0/VtnhExample.dll" "$data" >"$work/jit.out" 2>&1 || { cat "$work/jit.out" >&2; fail "the consumer failed on .NET"; }
expect ".NET" "$work/jit.out"
for f in libvtnh.so libyyjson.so.0; do
    [ -f "$bin/net462/$f" ] || fail "the net462 output (no runtime identifier) lacks $f"
done
if [ -n "$mono" ]; then
    "$mono" "$bin/net462/VtnhExample.exe" "$data" >"$work/mono.out" 2>&1 || { cat "$work/mono.out" >&2; fail "the net462 consumer failed on Mono"; }
    expect "Mono, net462" "$work/mono.out"
fi

build "net462 -r $rid" "$work/build-rid.log" build "$src" -c Release -f net462 -r "$rid" -o "$out/net462-rid"
if [ -n "$mono" ]; then
    "$mono" "$out/net462-rid/VtnhExample.exe" "$data" >"$work/mono-rid.out" 2>&1 || { cat "$work/mono-rid.out" >&2; fail "the net462 -r $rid consumer failed on Mono"; }
    expect "Mono, net462 -r $rid" "$work/mono-rid.out"
fi

build "NativeAOT" "$work/aot.log" publish "$src" -c Release -f net8.0 -p:TargetFrameworks=net8.0 -r "$rid" -p:PublishAot=true -o "$out/aot"
[ -x "$out/aot/VtnhExample" ] && ! [ -f "$out/aot/VtnhExample.dll" ] || fail "the NativeAOT publish made no native executable"
"$out/aot/VtnhExample" "$data" >"$work/aot.out" 2>&1 || { cat "$work/aot.out" >&2; fail "the NativeAOT executable failed"; }
expect "NativeAOT" "$work/aot.out"

build "trimmed" "$work/trim.log" publish "$src" -c Release -f net8.0 -p:TargetFrameworks=net8.0 -r "$rid" --self-contained -p:PublishTrimmed=true -o "$out/trim"
"$out/trim/VtnhExample" "$data" >"$work/trim.out" 2>&1 || { cat "$work/trim.out" >&2; fail "the trimmed executable failed"; }
expect "trimmed" "$work/trim.out"

# (Publishing for .NET alone: NativeAOT and trimming are not for net462.)

# Runtime identifiers without natives in the package: the build fails and says why.
for target in "net462 linux-musl-x64" "net462 win-x64" "net8.0 linux-musl-x64"; do
    set -- $target
    log=$work/refused-$1-$2.log
    if dotnet build "$src" -c Release -f "$1" -r "$2" -p:UseAppHost=false --no-self-contained -o "$out/refused" "${props[@]}" >"$log" 2>&1; then
        fail "-f $1 -r $2 built, though the package holds no natives for $2"
    fi
    grep -q "error VTNH001: The Vtnh package holds no native library for the runtime identifier '$2'; it holds: " "$log" ||
        { cat "$log" >&2; fail "-f $1 -r $2 failed without saying that the package holds no natives for it"; }
    echo "package: -f $1 -r $2 refused"
done

# The README's first host, a console app as `dotnet new console` makes one,
# prints what the README says.
first=$work/first
rm -rf "$first"
mkdir -p "$first"
cp "$work/src/NuGet.Config" "$first/"
python3 - "$readme" "$first" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
m = re.search(r"<!-- first host[^>]*-->\n```csharp\n(.*?)```\n.*?It prints:\n\n```\n(.*?)```", text, re.S)
if not m:
    sys.exit("package: the README has no first host with its output")
open(sys.argv[2] + "/Program.cs", "w", encoding="utf-8").write(m.group(1))
open(sys.argv[2] + "/expected.txt", "w", encoding="utf-8").write(m.group(2))
PY
cat >"$first/FirstHost.csproj" <<EOF
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <OutputType>Exe</OutputType>
    <TargetFramework>net8.0</TargetFramework>
    <RollForward>Major</RollForward>
    <ImplicitUsings>enable</ImplicitUsings>
    <Nullable>enable</Nullable>
    <TreatWarningsAsErrors>true</TreatWarningsAsErrors>
  </PropertyGroup>
  <ItemGroup>
    <PackageReference Include="Vtnh" Version="$package_version" />
  </ItemGroup>
</Project>
EOF
build "the README's first host" "$work/first.log" build "$first/FirstHost.csproj" -c Release -o "$out/first"
dotnet "$out/first/FirstHost.dll" >"$work/first.out" 2>&1 || { cat "$work/first.out" >&2; fail "the README's first host failed"; }
diff -u "$first/expected.txt" "$work/first.out" || fail "the README's first host prints something else than the README says"
echo "package: the README's first host prints what the README says"
