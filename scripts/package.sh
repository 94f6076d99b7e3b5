#!/usr/bin/env bash
# Makes the two packages in dist/:
#   zolt-umd_VERSION_amd64.deb            the program, its window module, desktop entry, icons,
#                                         metainfo, the patch MIME type, man page, completion
#   zolt-umd-VERSION-windows-x64.zip      zolt_umd.exe (and zolt_umd.com when built), README,
#                                         licence and third-party notices
# VERSION is the CMake project version. Set ZOLT_MAINTAINER ("Name <mail>") for the package's
# maintainer (default: the last commit's author), ZOLT_HOMEPAGE for its Homepage field and
# ZOLT_WEB_BASE to the address where the screenshots are published (without it the metainfo
# lists no screenshots: no made-up address). Both packages are reproducible: every date in them
# is the last commit's (SOURCE_DATE_EPOCH). ZOLT_PACKAGE_BUILD names a build tree configured
# with zolt_debian_cmake_flags (scripts/deps.sh) to package instead of building one.
#   package.sh [--deb-only|--zip-only]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/deps.sh"
what="${1:-all}"
jobs="${ZOLT_JOBS:-2}"
version="$(sed -n 's/^project(zolt_umd VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")"
[ -n "$version" ] || { echo "package.sh: no project version in CMakeLists.txt" >&2; exit 1; }
dist="$root/dist"
mkdir -p "$dist"
SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}"
export SOURCE_DATE_EPOCH

# Every file no newer than the last commit, so the same sources give the same package.
clamp_times() {
    find "$1" -newermt "@$SOURCE_DATE_EPOCH" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}
stage="$(mktemp -d /tmp/zolt-package.XXXXXX)"
trap 'rm -rf "$stage"' EXIT

make_deb() {
    # shellcheck disable=SC2086
    zolt_ensure_packages $ZOLT_BUILD_PACKAGES $ZOLT_PACKAGE_PACKAGES
    local build="${ZOLT_PACKAGE_BUILD:-$root/build-package}" pkgroot="$stage/root" id=org.zoltumd.ZoltUmd
    # ZOLT_PACKAGE_BUILD: a build tree configured so already (test.sh's), packaged as tested.
    if [ -z "${ZOLT_PACKAGE_BUILD:-}" ]; then
        local flags
        mapfile -t flags < <(zolt_debian_cmake_flags)
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
            -DZOLT_BUILD_BENCH=OFF "${flags[@]}" >/dev/null
    fi
    cmake --build "$build" -j"$jobs" --target zolt_umd zolt_make_icons >/dev/null
    DESTDIR="$pkgroot" cmake --install "$build" --strip >/dev/null
    chmod 644 "$pkgroot/usr/lib/zolt_umd/"*.so
    strip --remove-section=.comment "$pkgroot/usr/bin/zolt_umd" "$pkgroot/usr/lib/zolt_umd/"*.so

    local share="$pkgroot/usr/share" doc="$pkgroot/usr/share/doc/zolt-umd"
    install -Dm644 "$root/packaging/$id.desktop" "$share/applications/$id.desktop"
    mkdir -p "$share/metainfo"
    local screenshots=(-e "s|@ZOLT_WEB_BASE@|${ZOLT_WEB_BASE:-}|")
    [ -n "${ZOLT_WEB_BASE:-}" ] || screenshots=(-e '/<screenshots>/,/<\/screenshots>/d')
    sed "${screenshots[@]}" -e "s|@ZOLT_VERSION@|$version|" \
        -e "s|@ZOLT_DATE@|$(date -u -d "@$SOURCE_DATE_EPOCH" +%F)|" \
        "$root/packaging/$id.metainfo.xml.in" >"$share/metainfo/$id.metainfo.xml"
    install -Dm644 "$root/packaging/zolt-umd-mime.xml" "$share/mime/packages/zolt-umd.xml"
    mkdir -p "$stage/icons"
    QT_QPA_PLATFORM=offscreen "$build/src/zolt_make_icons" "$stage/icons" 16 24 32 48 64 128 256
    for size in 16 24 32 48 64 128 256; do
        install -Dm644 "$stage/icons/$size.png" "$share/icons/hicolor/${size}x$size/apps/$id.png"
    done
    gzip -9n "$share/man/man1/zolt_umd.1"

    local maintainer="${ZOLT_MAINTAINER:-$(git -C "$root" log -1 --format='%an <%ae>')}"
    install -Dm644 "$root/packaging/copyright" "$doc/copyright"
    printf 'zolt-umd (%s) unstable; urgency=medium\n\n  * Built from the project'"'"'s sources at %s.\n\n -- %s  %s\n' \
        "$version" "$(git -C "$root" rev-parse --short HEAD)" "$maintainer" \
        "$(date -R -d "@$SOURCE_DATE_EPOCH")" | gzip -9n >"$doc/changelog.gz"

    # Dependencies from what the binaries link; the window needs a platform plugin too.
    mkdir -p "$stage/debian" "$pkgroot/DEBIAN"
    printf 'Source: zolt-umd\n\nPackage: zolt-umd\nArchitecture: amd64\n' >"$stage/debian/control"
    local shlibs
    shlibs="$(cd "$stage" && dpkg-shlibdeps -O "$pkgroot/usr/bin/zolt_umd" "$pkgroot/usr/lib/zolt_umd/"*.so 2>/dev/null)"
    shlibs="${shlibs#shlibs:Depends=}"
    cat >"$pkgroot/DEBIAN/control" <<CONTROL
Package: zolt-umd
Version: $version
Architecture: amd64
Maintainer: $maintainer${ZOLT_HOMEPAGE:+
Homepage: $ZOLT_HOMEPAGE}
Installed-Size: $(du -sk --exclude=DEBIAN "$pkgroot" | cut -f1)
Depends: $shlibs, qt6-qpa-plugins
Recommends: fonts-noto-cjk, qt6-translations-l10n
Section: utils
Priority: optional
Description: edit PSP UMD disc images in place
 ZOLT_UMD opens an ISO 9660 disc image, in 2048-byte sectors or in raw
 2352-byte CD sectors (Mode 1 or Mode 2 Form 1, whose EDC/ECC it rebuilds),
 and changes it without rebuilding it: browse its folders with each file's
 first sector and size, export files and folders, import and replace files
 while keeping their sectors whenever possible, write a file's bytes at an
 offset, grow the image, and make and apply file-level patches.
 .
 Every change can be undone, and an interrupted change is rolled back the
 next time the image is opened. It has a window and a command line.
CONTROL
    (cd "$pkgroot" && find usr -type f -exec md5sum {} + | sort -k2 >DEBIAN/md5sums)
    clamp_times "$pkgroot"
    local deb="$dist/zolt-umd_${version}_amd64.deb"
    dpkg-deb --root-owner-group -Zxz --build "$pkgroot" "$deb" >/dev/null
    echo "$deb"
}

make_zip() {
    # shellcheck disable=SC2086
    zolt_ensure_packages $ZOLT_WINDOWS_PACKAGES zip
    ZOLT_JOBS="$jobs" "$root/scripts/build-windows.sh" >/dev/null
    local top="$stage/zolt-umd-$version-windows-x64" exe
    mkdir -p "$top"
    for exe in zolt_umd.exe zolt_umd.com; do
        [ -f "$root/build-windows/$exe" ] && cp "$root/build-windows/$exe" "$top/"
    done
    x86_64-w64-mingw32-strip "$top"/zolt_umd.*
    # Windows' own editors want CRLF line ends.
    sed 's/$/\r/' "$root/README.md" >"$top/README.txt"
    cat "$root/packaging/licence.txt" "$root/LICENCE" | sed 's/$/\r/' >"$top/LICENCE.txt"
    sed 's/$/\r/' "$root/packaging/windows-notices.txt" >"$top/THIRD-PARTY-NOTICES.txt"
    local zip="$dist/zolt-umd-$version-windows-x64.zip"
    rm -f "$zip"
    clamp_times "$top"
    (cd "$stage" && find "$(basename "$top")" | LC_ALL=C sort | zip -q -X -@ "$zip")
    echo "$zip"
}

case "$what" in
    --deb-only) make_deb ;;
    --zip-only) make_zip ;;
    all) make_deb && make_zip ;;
    *) echo "usage: package.sh [--deb-only|--zip-only]" >&2; exit 2 ;;
esac
