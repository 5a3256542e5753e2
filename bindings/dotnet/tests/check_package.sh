#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: check_package.sh NUPKG WORK_DIR EXAMPLE_PROJECT_DIR EXAMPLES_DATA_DIR RID
# The package as an app meets it: its layout, then the example host restored
# from a local folder feed holding only NUPKG, run on .NET, and published
# with NativeAOT and run. Neither run gets a library path: the package's
# native library is what loads.
set -euo pipefail
nupkg=$1 work=$2 project=$3 data=$4 rid=$5
version=${VTNH_VERSION:?VTNH_VERSION is not set}
fail() { echo "package: $*" >&2; exit 1; }
unset LD_LIBRARY_PATH
[ -f "$nupkg" ] || fail "no $nupkg"
[ "$(basename "$nupkg")" = "Vtnh.$version.nupkg" ] || fail "$nupkg is not Vtnh.$version.nupkg"

entries=$(python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$nupkg")
for want in lib/netstandard2.0/Vtnh.dll lib/netstandard2.0/Vtnh.xml lib/net8.0/Vtnh.dll lib/net8.0/Vtnh.xml \
    "runtimes/$rid/native/libvtnh.so" README.md; do
    grep -qx "$want" <<<"$entries" || fail "the package lacks $want"
done
! grep -q 'dll.config$' <<<"$entries" || fail "the package holds a dllmap config"
# Each RID's library is built for that machine, and what it needs beyond the
# C library lies beside it.
natives=$work/natives
rm -rf "$natives"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$nupkg" "$natives"
for lib in "$natives"/runtimes/*/native/libvtnh.so; do
    rid_dir=$(basename "$(dirname "$(dirname "$lib")")")
    machine=$(readelf -h "$lib" | awk -F: '/Machine:/ { gsub(/^ +/, "", $2); print $2 }')
    case "$rid_dir:$machine" in
        linux-x64:*X86-64*|linux-arm64:AArch64|linux-arm:ARM) ;;
        *) fail "runtimes/$rid_dir/native/libvtnh.so is built for $machine" ;;
    esac
    readelf -d "$lib" | grep -q 'RUNPATH.*\[\$ORIGIN\]' || fail "runtimes/$rid_dir/native/libvtnh.so does not look beside itself (\$ORIGIN)"
    for needed in $(readelf -d "$lib" | awk '/NEEDED/ { gsub(/[][]/, "", $5); print $5 }'); do
        case "$needed" in libc.so.*|libm.so.*|libdl.so.*|libpthread.so.*|ld-linux*) continue ;; esac
        [ -f "$(dirname "$lib")/$needed" ] || fail "runtimes/$rid_dir/native/ lacks $needed, which libvtnh.so needs"
    done
    echo "package: runtimes/$rid_dir/native: $(cd "$(dirname "$lib")" && ls | tr '\n' ' ')($machine)"
done

# Only this build's package: a fresh feed, and no copy of Vtnh left from an
# earlier restore (the other packages are kept between runs).
feed=$work/feed
rm -rf "$feed" "$work/src" "$work/packages/vtnh" "$work/aot"
mkdir -p "$feed" "$work/src"
cp "$nupkg" "$feed/"
cp "$project/VtnhExample.csproj" "$project/Host.cs" "$work/src/"
props=(-p:VtnhVersion="$version" -p:RestoreAdditionalProjectSources="$feed" -p:RestorePackagesPath="$work/packages"
       -nodeReuse:false --disable-build-servers -p:UseSharedCompilation=false -v:q -nologo)

expect() { # WHAT OUTPUT_FILE
    grep -q "^missing:  ExportJSON, .*, UserPageReviewApp$" "$2" &&
        grep -q "^  changed ID = [0-9a-f-]*$" "$2" &&
        grep -q "^  message: The server connection was saved. \[VANTAROX_Code_SaveCompleted\]$" "$2" &&
        [ "$(grep -c '^  status: Ok$' "$2")" -eq 2 ] || { cat "$2" >&2; fail "$1: unexpected output"; }
    grep -q "^vtnh $version$" "$2" || { cat "$2" >&2; fail "$1: not version $version"; }
}

dotnet build "$work/src/VtnhExample.csproj" -c Release -o "$work/jit" "${props[@]}" >"$work/build.log" 2>&1 ||
    { cat "$work/build.log" >&2; fail "the consumer does not build"; }
[ -f "$work/jit/runtimes/$rid/native/libvtnh.so" ] || fail "the consumer's output lacks the package's libvtnh.so"
dotnet "$work/jit/VtnhExample.dll" "$data" >"$work/jit.out" 2>&1 || { cat "$work/jit.out" >&2; fail "the consumer failed on .NET"; }
expect ".NET" "$work/jit.out"
echo "package: restored from $feed, ran on .NET"

start=$SECONDS
dotnet publish "$work/src/VtnhExample.csproj" -c Release -r "$rid" -p:PublishAot=true -o "$work/aot" "${props[@]}" \
    >"$work/aot.log" 2>&1 || { cat "$work/aot.log" >&2; fail "the NativeAOT publish failed"; }
! grep -E "warning (IL|CS)[0-9]+" "$work/aot.log" || fail "the NativeAOT publish warns"
[ -x "$work/aot/VtnhExample" ] || fail "no native executable"
! [ -f "$work/aot/VtnhExample.dll" ] || fail "the publish is not ahead-of-time compiled"
"$work/aot/VtnhExample" "$data" >"$work/aot.out" 2>&1 || { cat "$work/aot.out" >&2; fail "the NativeAOT executable failed"; }
expect "NativeAOT" "$work/aot.out"
echo "package: NativeAOT publish ($((SECONDS - start)) s) ran"
