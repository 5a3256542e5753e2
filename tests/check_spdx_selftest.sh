#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: check_spdx_selftest.sh SOURCE_DIR
# scripts/spdx.sh, run in scratch repositories: on a small set of every kind
# of file it puts the licence line in each source file's comment syntax at
# its head (after a shebang, an XML declaration, a byte-order mark; with the
# file's own line ends and mode) and leaves data alone; a second run changes
# nothing; --check fails listing every file that lacks the line and passes
# once none does; a file naming another licence is reported, not rewritten.
# Then on a copy of the project's tracked files: after a run --check passes,
# a second run changes nothing, data is untouched and the sources are still
# formatted.
set -euo pipefail
src=$(cd "$1" && pwd)
fail() { echo "spdx self-test: $*" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
id="SPDX-License-Identifier: MIT"
git_() { git -c user.name=test -c user.email=test@invalid -c init.defaultBranch=main "$@"; }
sums() { git ls-files -z | xargs -0 sha256sum; }

# ---- a set of every kind of file
repo=$tmp/kinds
mkdir -p "$repo/scripts" "$repo/fuzz/corpus/scan" "$repo/abi" "$repo/tests/cli/fixtures" "$repo/man" "$repo/.ci"
# The script itself without its own licence line, so that it is a file to mend too.
grep -vxF "# $id" "$src/scripts/spdx.sh" >"$repo/scripts/spdx.sh"
chmod +x "$repo/scripts/spdx.sh"
cd "$repo"
printf 'int a;\n' >a.c
printf '#pragma once\n' >b.h
printf '#include "b.h"\n' >c.cpp
printf '#pragma once\n' >d.hpp
printf '\xef\xbb\xbfusing System;\n' >e.cs
printf '#!/bin/sh\necho hi\n' >f.sh
chmod +x f.sh
printf '#!/usr/bin/env python3\n"""Doc."""\n' >g.py
printf 'project(x)\n' >CMakeLists.txt
printf 'set(X 1)\n' >h.cmake
printf '<?xml version="1.0" encoding="utf-8"?>\n<Project>\n</Project>\n' >i.csproj
printf '<configuration>\n</configuration>\n' >j.config
printf '.TH X 1\n' >man/k.1
printf '#!/usr/bin/env bash\nexit 0\n' >.ci/run
chmod +x .ci/run
printf 'int l;\r\nint m;\r\n' >crlf.cpp
printf '// %s\nint done;\n' "$id" >already.cpp
printf 'VERSION { global: x; local: *; };\n' >n.map
printf '{"a": 1}\n' >data.json
printf 'text\n' >notes.md
printf 'a list\n' >list.txt
printf 'seed' >fuzz/corpus/scan/seed-00
printf 'sym\n' >abi/symbols.txt
printf '{}\n' >tests/cli/fixtures/page.json
printf 'kw="x"\n' >fuzz.dict
printf 'noshebang\n' >README
git_ init -q . && git_ add -A && git_ commit -qm fixtures

# What the head of each source file must be after a run: its first two lines.
expect() { # FILE LINE1 LINE2
    local got
    got=$(head -n 2 -- "$1")
    [ "$got" = "$2"$'\n'"$3" ] || fail "$1 begins with $(printf %q "$got"), not $(printf %q "$2"$'\n'"$3")"
}
sources=(a.c b.h c.cpp d.hpp e.cs f.sh g.py CMakeLists.txt h.cmake i.csproj j.config man/k.1 .ci/run crlf.cpp n.map scripts/spdx.sh)
data=(data.json notes.md list.txt fuzz/corpus/scan/seed-00 abi/symbols.txt tests/cli/fixtures/page.json fuzz.dict README
      already.cpp)

out=$(scripts/spdx.sh --check 2>&1) && fail "--check passed on files without the line"
for f in "${sources[@]}"; do
    grep -qF "spdx: $f lacks" <<<"$out" || fail "--check does not list $f: $out"
done
for f in "${data[@]}"; do
    ! grep -qF "spdx: $f " <<<"$out" || fail "--check lists $f, which is no source file or has the line"
done
git diff --quiet || fail "--check changed files"

scripts/spdx.sh || fail "the run failed"
expect a.c "/* $id */" 'int a;'
expect b.h "/* $id */" '#pragma once'
expect c.cpp "// $id" '#include "b.h"'
expect d.hpp "// $id" '#pragma once'
expect e.cs $'\xef\xbb\xbf'"// $id" 'using System;'
expect f.sh '#!/bin/sh' "# $id"
expect g.py '#!/usr/bin/env python3' "# $id"
expect CMakeLists.txt "# $id" 'project(x)'
expect h.cmake "# $id" 'set(X 1)'
expect i.csproj '<?xml version="1.0" encoding="utf-8"?>' "<!-- $id -->"
expect j.config "<!-- $id -->" '<configuration>'
expect man/k.1 ".\\\" $id" '.TH X 1'
expect .ci/run '#!/usr/bin/env bash' "# $id"
expect crlf.cpp "// $id"$'\r' $'int l;\r'
expect n.map "/* $id */" 'VERSION { global: x; local: *; };'
expect scripts/spdx.sh '#!/usr/bin/env bash' "# $id"
[ -x f.sh ] && [ -x .ci/run ] || fail "the run dropped a script's executable bit"
[ "$(git diff --numstat | awk '{ s += $1 - $2 } END { print s }')" = "${#sources[@]}" ] ||
    fail "the run did not add exactly one line to each source file: $(git diff --numstat)"
for f in "${data[@]}"; do
    git diff --quiet -- "$f" || fail "the run changed $f"
done

after=$(sums)
scripts/spdx.sh || fail "the second run failed"
[ "$(sums)" = "$after" ] || fail "a second run changed files"
scripts/spdx.sh --check >/dev/null || fail "--check fails after a run"

# A file that names another licence is not rewritten, and still lacks the line.
printf '// SPDX-License-Identifier: Apache-2.0\nint o;\n' >other.cpp
git_ add other.cpp
scripts/spdx.sh 2>"$tmp/err" && fail "the run passed a file that names another licence"
grep -qF "other.cpp" "$tmp/err" || fail "the run does not name other.cpp: $(cat "$tmp/err")"
[ "$(head -n 1 other.cpp)" = "// SPDX-License-Identifier: Apache-2.0" ] || fail "the run rewrote other.cpp"
out=$(scripts/spdx.sh --check 2>&1) && fail "--check passed a file that names another licence"
[ "$(grep -c 'lacks' <<<"$out")" = 1 ] && grep -qF "spdx: other.cpp lacks" <<<"$out" ||
    fail "--check should list other.cpp alone: $out"

# ---- the project's own tracked files
git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1 || fail "$src is not a git checkout"
copy=$tmp/project
mkdir "$copy"
(cd "$src" && git ls-files -z | xargs -0 cp -a --parents -t "$copy")
cd "$copy"
git_ init -q . && git_ add -A && git_ commit -qm copy
scripts/spdx.sh || fail "the run on the project's files failed"
scripts/spdx.sh --check || fail "--check fails on the project's files after a run"
changed=$(git diff --name-only | wc -l)
after=$(sums)
scripts/spdx.sh || fail "the second run on the project's files failed"
[ "$(sums)" = "$after" ] || fail "a second run on the project's files changed files"
git diff --quiet -- abi README.md fuzz/corpus || fail "the run changed data files: $(git diff --name-only -- abi README.md fuzz/corpus)"
scripts/format.sh --check || fail "the sources are no longer formatted after the run"
echo "spdx self-test: the line at the head of each kind of source file, data left alone, idempotent;" \
     "$changed of the project's files given it"
