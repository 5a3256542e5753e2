#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# check_interface.sh HEADER LIBVTNH_JNI: the JNI library calls every function
# the header declares, but for those listed here with why, and exports
# JNI_OnLoad alone (its native methods are registered by it).
set -euo pipefail
header=$1
lib=$2
fail() { echo "check_interface: $*" >&2; exit 1; }

# Not called:
#   vtnh_result_intent  Result.intent(name), from the intents every run copies
#   vtnh_out_json       Result.settings(), the same settings as an ordered map
served_otherwise="vtnh_out_json vtnh_result_intent"

declared=$(grep -oE '^VTNH_API [^(]*\bvtnh_[a-z0-9_]+\(' "$header" | grep -oE 'vtnh_[a-z0-9_]+\($' | tr -d '(' | sort -u)
[ -n "$declared" ] || fail "no function found in $header"
called=$(nm -D --undefined-only "$lib" | grep -oE '\bvtnh_[a-z0-9_]+' | sort -u)
missing=$(comm -23 <(echo "$declared") <(echo "$called") | grep -vxF -f <(tr ' ' '\n' <<<"$served_otherwise") || true)
[ -z "$missing" ] || fail "the Java binding does not reach: $(echo $missing)"
for f in $served_otherwise; do
    grep -qx "$f" <<<"$declared" || fail "$f is listed here but the header lacks it"
done
exported=$(nm -D --defined-only "$lib" | awk '{ print $3 }' | sort -u)
[ "$exported" = "JNI_OnLoad" ] || fail "$lib exports more than JNI_OnLoad: $(echo $exported)"
echo "check_interface: the $(echo "$declared" | wc -l) functions of the header reached but the $(wc -w <<<"$served_otherwise") listed; JNI_OnLoad alone exported"
