#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's walkthrough on a fresh machine: installs what is missing,
# builds the library and the vtnh program (in build/release), and runs vtnh on
# the examples: an inventory of the example pages, a save on the new-server
# page, and a validation of media-server settings that the bundled answer
# accepts.
set -euo pipefail
cd "$(dirname "$0")/.."

# Only what the demo needs, not the test suite's tools.
bash scripts/setup.sh --demo

build=build/release
log=$build/build.log
mkdir -p "$build"
echo "== building vtnh in $build"
if ! { cmake --preset release -DVTNH_BUILD_DOTNET=OFF && cmake --build --preset release --target vtnh-tool; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "demo: the build failed" >&2
    exit 1
fi
vtnh=$build/bin/vtnh

# Prints the command, then runs it.
show() {
    printf '\n$ vtnh %s\n' "$*"
    "$vtnh" "$@"
}

show inventory examples/pages
show run SaveNewServer --arg ID=5b1e2c8a-3f4d-4e6b-9a7c-0d2e4f6a8b1c --arg RuntimeType=MEDIASERVERSETTINGS \
    --translations examples/translations.json --pretty
show run ValidateMediaServerSettings --args examples/mediaserver-settings.json --context UserID=anna \
    --translations examples/translations.json --validation-response examples/validation/accept.json --pretty
