#!/usr/bin/env bash
# Fetches the Debian source packages the build compiles itself (the xdelta3 library is not
# packaged as a library; the Windows build also needs liblzma's sources) into third_party/,
# with apt-get source against a private list of the machine's own archive, so nothing of the
# system's apt setup changes. Usage: fetch-sources.sh PACKAGE... (each lands in
# third_party/PACKAGE). Does nothing for a package already there.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dest="$root/third_party"
mkdir -p "$dest"

need=()
for p in "$@"; do
    [ -d "$dest/$p" ] || need+=("$p")
done
[ ${#need[@]} -eq 0 ] && exit 0

# The archive and suite the machine installs from, as a deb-src line.
suite="$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")"
mirror="http://deb.debian.org/debian"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial"
echo "deb-src $mirror $suite main" >"$work/sources.list"
apt_opts=(-o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
          -o Dir::State::Lists="$work/lists" -o APT::Sandbox::User=root -qq)
apt-get "${apt_opts[@]}" update >/dev/null || { echo "fetch-sources: apt-get update failed" >&2; exit 1; }
for p in "${need[@]}"; do
    mkdir -p "$work/$p"
    (cd "$work/$p" && apt-get "${apt_opts[@]}" source --download-only "$p" >/dev/null 2>&1) \
        || { echo "fetch-sources: apt-get source $p failed" >&2; exit 1; }
    dsc="$(ls "$work/$p"/*.dsc | head -n 1)"
    if command -v dpkg-source >/dev/null 2>&1; then
        (cd "$work/$p" && dpkg-source --no-check -x "$dsc" src >/dev/null)
    else
        # Without dpkg-dev: the upstream tarball alone (the Debian patches do not touch the
        # library code).
        mkdir -p "$work/$p/src"
        tar -xf "$(ls "$work/$p"/*.orig.tar.* | grep -v '\.asc$' | head -n 1)" -C "$work/$p/src" --strip-components=1
    fi
    mv "$work/$p/src" "$dest/$p"
done
