#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: cross-yyjson.sh ARCH...   (ARCH: arm64, armhf or i386)
# Puts yyjson 0.12 built for each Debian architecture into the build tree,
# at build/cross-ARCH/yyjson, where the preset cross-ARCH finds it
# (VTNH_YYJSON_DIR=build/cross-ARCH/yyjson/usr): Debian's packages
# libyyjson0:ARCH and libyyjson-dev:ARCH of the unstable suite, downloaded
# through a temporary source list and unpacked with dpkg -x. Nothing is
# installed: the machine's packages, package lists and architectures stay
# as they were. An architecture that is already there is left alone.
set -euo pipefail
cd "$(dirname "$0")/.."
die() { echo "cross-yyjson: $*" >&2; exit 1; }
[ $# -gt 0 ] || die "usage: cross-yyjson.sh ARCH... (arm64, armhf, i386)"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 && SUDO="sudo" || SUDO=""
fi

# The multiarch folder of each architecture's libraries.
multiarch() {
    case "$1" in
        arm64) echo aarch64-linux-gnu ;;
        armhf) echo arm-linux-gnueabihf ;;
        i386) echo i386-linux-gnu ;;
        *) die "unknown architecture '$1' (arm64, armhf, i386)" ;;
    esac
}

# 0.12.x and the library of the right architecture are there.
present() {
    local usr=build/cross-$1/yyjson/usr lib
    lib=$usr/lib/$(multiarch "$1")/libyyjson.so
    grep -qE '^#define YYJSON_VERSION_STRING "0\.12\.' "$usr/include/yyjson.h" 2>/dev/null && [ -e "$lib" ]
}

wanted=()
for arch in "$@"; do
    multiarch "$arch" >/dev/null
    present "$arch" || wanted+=("$arch")
done
[ ${#wanted[@]} -gt 0 ] || exit 0

echo "cross-yyjson: fetching yyjson 0.12 for ${wanted[*]} from Debian's unstable suite"
# shellcheck source=unstable-apt.sh
. scripts/unstable-apt.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
unstable_apt_setup "$tmp" "${wanted[@]}" || die "no Debian mirror found in the apt sources"
$SUDO apt-get "${unstable_apt[@]}" update -qq || die "could not read the unstable suite from $unstable_mirror"
for arch in "${wanted[@]}"; do
    (cd "$tmp" && $SUDO apt-get "${unstable_apt[@]}" download "libyyjson0:$arch" "libyyjson-dev:$arch" >/dev/null) ||
        die "could not download libyyjson0:$arch and libyyjson-dev:$arch"
    dest=build/cross-$arch/yyjson
    rm -rf "$dest"
    mkdir -p "$dest"
    for deb in "$tmp"/libyyjson0_*_"$arch".deb "$tmp"/libyyjson-dev_*_"$arch".deb; do
        [ -f "$deb" ] || die "no $(basename "$deb") downloaded"
        dpkg -x "$deb" "$dest"
    done
    present "$arch" || die "the packages for $arch hold no yyjson 0.12 (build/cross-$arch/yyjson)"
    echo "cross-yyjson: $arch in $dest"
done
