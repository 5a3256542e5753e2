#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Puts the project's licence identifier (SPDX, MIT) in a comment as the
# first line of every tracked source file (the second line where the
# first is a shebang, an XML declaration or a roff preprocessor line; after a
# UTF-8 byte-order mark).
#
#   scripts/spdx.sh          adds the line to every source file that lacks it;
#                            a file that has it is left as it is
#   scripts/spdx.sh --check  changes nothing; lists each source file that
#                            lacks the line and fails when there is one
#
# Source files: C and C++ sources and headers, C#, Java, CMake, shell, Python,
# makefiles, the linker version script, the templates configured into
# installed files, MSBuild and other XML files, the manual page, and any
# other file that starts with a shebang. Data is left alone: JSON, the
# examples and test fixtures, fuzz corpora and dictionaries, the ABI records
# (one of them derived from others' work under another licence, see
# abi/README.md), Markdown and the licence texts themselves.
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
case "${1:-}" in
    --check) check=1 ;;
    "") ;;
    *) echo "usage: scripts/spdx.sh [--check]" >&2; exit 2 ;;
esac

id="SPDX-License-Identifier: MIT"
bom=$'\xef\xbb\xbf'

# The comment line for FILE, or nothing when FILE is no source file.
comment_for() {
    local f=$1 base=${1##*/}
    case "$f" in
        abi/* | fuzz/corpus/* | */fixtures/*) return 0 ;;
    esac
    case "$base" in
        CMakeLists.txt) printf '# %s' "$id" ;;
        *.json | *.md | *.txt | *.dict | LICENSE* | NOTICE) return 0 ;;
        *.c | *.h | *.h.in | *.map) printf '/* %s */' "$id" ;;
        *.cpp | *.hpp | *.cc | *.cxx | *.hh | *.cs | *.java) printf '// %s' "$id" ;;
        *.cmake | *.cmake.in | *.pc.in | Doxyfile.in | *.sh | *.py | Makefile | *.mk)
            printf '# %s' "$id" ;;
        *.csproj | *.props | *.targets | *.config | *.xml) printf '<!-- %s -->' "$id" ;;
        *.[1-8]) printf '.\\" %s' "$id" ;;
        *)
            # Scripts without a suffix (.ci/run).
            if head -c 2 -- "$f" | grep '^#!' >/dev/null; then printf '# %s' "$id"; fi ;;
    esac
}

# Whether the first line of FILE (its byte-order mark aside) must stay first.
keeps_first_line() {
    local first
    IFS= read -r first <"$1" || [ -n "$first" ] || return 1
    first=${first#"$bom"}
    case "$first" in
        '#!'* | '<?xml'* | "'\\\""*) return 0 ;;
    esac
    return 1
}

# Whether FILE has LINE where it belongs.
has_line() {
    local f=$1 line=$2 n=1 got
    keeps_first_line "$f" && n=2
    got=$(sed -n "${n}p" -- "$f")
    [ "$n" -eq 2 ] || got=${got#"$bom"}
    [ "${got%$'\r'}" = "$line" ]
}

# Writes LINE into FILE where it belongs, keeping the file's mode and its
# line ends.
add_line() {
    local f=$1 line=$2 tmp first=
    IFS= read -r first <"$f" || true
    [ "${first%$'\r'}" = "$first" ] || line+=$'\r'
    tmp=$(mktemp)
    if keeps_first_line "$f"; then
        { printf '%s\n%s\n' "$first" "$line"; tail -n +2 -- "$f"; } >"$tmp"
    elif [ "$(head -c 3 -- "$f")" = "$bom" ]; then
        { printf '%s%s\n' "$bom" "$line"; tail -c +4 -- "$f"; } >"$tmp"
    else
        { printf '%s\n' "$line"; cat -- "$f"; } >"$tmp"
    fi
    cat "$tmp" >"$f"
    rm -f "$tmp"
}

# The whole run is one function, read before it starts: this file is one of
# those it writes.
main() {
    mapfile -t files < <(git ls-files)
    [ ${#files[@]} -gt 0 ] || { echo "spdx: no tracked file found" >&2; exit 1; }

    sources=0 lacking=0
    for f in "${files[@]}"; do
        [ -f "$f" ] && [ ! -L "$f" ] || continue
        line=$(comment_for "$f")
        [ -n "$line" ] || continue
        sources=$((sources + 1))
        has_line "$f" "$line" && continue
        if [ "$check" -eq 1 ]; then
            # A file with the identifier elsewhere, or another one, still lacks it.
            echo "spdx: $f lacks the line '$line' at its head (scripts/spdx.sh adds it)"
            lacking=$((lacking + 1))
        elif head -n 5 -- "$f" | grep -F "SPDX-License-Identifier:" >/dev/null; then
            echo "spdx: $f names a licence, but not as its first line: left for a person to mend" >&2
            lacking=$((lacking + 1))
        else
            add_line "$f" "$line"
        fi
    done
    if [ "$check" -eq 1 ]; then
        [ "$lacking" -eq 0 ] && echo "spdx: all $sources source files carry '$id'"
    fi
    [ "$lacking" -eq 0 ]
}
main "$@"; exit
