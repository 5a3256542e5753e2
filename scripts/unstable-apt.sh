# SPDX-License-Identifier: MIT
# Sourced by the scripts that fetch yyjson 0.12, which this Debian release
# lacks, from Debian's unstable suite: apt-get run with a temporary source
# list, package lists and cache under a folder of its own, so that the
# machine's own sources, package lists, architectures and installed packages
# stay as they were. The mirror is the one the machine's apt sources name.
#
# unstable_apt_setup DIR [ARCH...]: prepares DIR and sets the array
# unstable_apt to the apt-get options that use it; each ARCH (a Debian
# architecture such as arm64) is added to the architectures whose packages
# the lists hold. Then: apt-get "${unstable_apt[@]}" update, and download.

unstable_apt_setup() {
    local dir=$1
    shift
    local mirror
    mirror=$(
        {
            cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
                awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i ~ /:\/\//) { print $i; break } }'
            cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
                awk 'tolower($1) == "uris:" { for (i = 2; i <= NF; i++) print $i }'
        } | grep -E '/debian/?$' | head -n 1
    )
    [ -n "$mirror" ] || {
        echo "no Debian mirror found in the apt sources" >&2
        return 1
    }
    chmod 755 "$dir"
    mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial"
    local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    echo "deb [signed-by=$keyring] ${mirror%/} sid main" >"$dir/sources.list"
    unstable_apt=(-o "Dir::Etc::SourceList=$dir/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
                  -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache"
                  -o "APT::Sandbox::User=root")
    local arch
    for arch in "$@"; do
        unstable_apt+=(-o "APT::Architectures::=$arch")
    done
    unstable_mirror=$mirror
}
