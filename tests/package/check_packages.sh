#!/usr/bin/env bash
# Checks what scripts/package.sh made in dist/: the Debian package with lintian, its desktop
# entry and metainfo with their validators, then unpacked into a scratch root and run from
# there (version, info, the window opened on an image under Xvfb, its title read back with
# xwininfo); the Windows zip unpacked and its program run under Wine.
#   check_packages.sh [--deb-only|--zip-only]
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
what="${1:-all}"
version="$(sed -n 's/^project(zolt_umd VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")"
work="$(mktemp -d /tmp/zolt-package-check.XXXXXX)"
xvfb=""
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
checks=0
check() {  # check WHAT COMMAND...: runs the command, counts a failure with its output
    local what="$1"; shift
    local out
    checks=$((checks + 1))
    if out="$("$@" 2>&1)"; then
        echo "ok: $what"
    else
        echo "FAILED: $what"
        echo "$out" | sed 's/^/    /' | tail -n 30
        failures=$((failures + 1))
    fi
}

"$root/scripts/sample-image.sh" "$work/sample.iso" >/dev/null 2>&1 || { echo "no sample image" >&2; exit 1; }

check_deb() {
    local deb="$root/dist/zolt-umd_${version}_amd64.deb" pkg="$work/deb"
    [ -f "$deb" ] || { echo "FAILED: no $deb"; failures=$((failures + 1)); return; }
    # Errors fail; warnings are shown.
    check "lintian finds no error" lintian --fail-on error --no-tag-display-limit "$deb"
    lintian --fail-on none "$deb" 2>/dev/null | grep -E '^[WI]:' | sed 's/^/    lintian: /'
    dpkg-deb -x "$deb" "$pkg"
    check "desktop entry valid" desktop-file-validate "$pkg/usr/share/applications/org.zoltumd.ZoltUmd.desktop"
    check "metainfo valid (no address it cannot reach)" appstreamcli validate "$pkg/usr/share/metainfo/org.zoltumd.ZoltUmd.metainfo.xml"
    check "one folder of documents" sh -c "test -f '$pkg/usr/share/doc/zolt-umd/README.md' -a -f '$pkg/usr/share/doc/zolt-umd/copyright' -a ! -e '$pkg/usr/share/doc/zolt_umd'"
    local epoch
    epoch="$(git -C "$root" log -1 --format=%ct)"
    check "no file newer than the last commit" sh -c "dpkg-deb --fsys-tarfile '$deb' | tar -tv --full-time | awk '{print \$4\"T\"\$5}' | while read -r t; do [ \$(date -d \"\$t\" +%s) -le $epoch ] || exit 1; done"
    check "desktop entry opens compressed images" grep -q 'application/x-compressed-iso' "$pkg/usr/share/applications/org.zoltumd.ZoltUmd.desktop"
    check "depends on Qt, from what the binaries link" sh -c "dpkg-deb -f '$deb' Depends | grep -q libqt6widgets6"
    check "--version" sh -c "[ \"\$('$pkg/usr/bin/zolt_umd' --version)\" = 'zolt_umd $version' ]"
    check "info on an image" sh -c "'$pkg/usr/bin/zolt_umd' info '$work/sample.iso' | grep -q '^system identifier: PSP GAME$'"
    check "man page" sh -c "zcat '$pkg/usr/share/man/man1/zolt_umd.1.gz' | grep -q '^.B zolt_umd info IMAGE'"
    check "bash completion" sh -c "bash -c 'source $pkg/usr/share/bash-completion/completions/zolt_umd; complete -p zolt_umd'"
    check "icons" test -f "$pkg/usr/share/icons/hicolor/256x256/apps/org.zoltumd.ZoltUmd.png"
    check "window module beside the program's tree" test -f "$pkg/usr/lib/zolt_umd/zolt_umd_window.so"
    check_window "$pkg/usr/bin/zolt_umd"
}

# The unpacked program with one image argument opens its window on that image (title with
# the write mode), found by its title on an X server of its own.
check_window() {
    local program="$1" display=":$((90 + RANDOM % 100))"
    Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    sleep 1
    cp "$work/sample.iso" "$work/window.iso"
    # In Chinese, whatever this machine's locale: the title's mode is matched as the window words it.
    DISPLAY="$display" QT_QPA_PLATFORM=xcb ZOLT_LANG=zh "$program" "$work/window.iso" >"$work/window.log" 2>&1 &
    local app=$! title="" i
    for i in $(seq 1 50); do
        title="$(DISPLAY="$display" xwininfo -root -tree 2>/dev/null | grep -o '"ZOLT_UMD v[^"]*"' | head -n 1)"
        [[ $title == *写模式* ]] && break
        sleep 0.2
    done
    local id wmclass=""
    id="$(DISPLAY="$display" xwininfo -root -tree 2>/dev/null | grep '"ZOLT_UMD v' | head -n 1 | awk '{print $1}')"
    [ -n "$id" ] && wmclass="$(DISPLAY="$display" xprop -id "$id" WM_CLASS 2>/dev/null)"
    kill "$app" 2>/dev/null
    wait "$app" 2>/dev/null
    check "the window's class is the desktop entry's StartupWMClass (${wmclass:-none})" \
        sh -c "echo '$wmclass' | grep -q '\"zolt_umd\"' && grep -qx 'StartupWMClass=zolt_umd' '$root/packaging/org.zoltumd.ZoltUmd.desktop'"
    check "window opens the image given (title: ${title:-none})" \
        sh -c "case '$title' in *'ZOLT_UMD v$version'*写模式*window.iso*|*window.iso*'ZOLT_UMD v$version'*写模式*) exit 0;;
               *) cat '$work/window.log'; exit 1;; esac"
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    xvfb=""
}

check_zip() {
    local zip="$root/dist/zolt-umd-$version-windows-x64.zip" top="$work/zip/zolt-umd-$version-windows-x64"
    [ -f "$zip" ] || { echo "FAILED: no $zip"; failures=$((failures + 1)); return; }
    mkdir -p "$work/zip"
    unzip -q "$zip" -d "$work/zip"
    check "zip holds the program, README, licence and notices" \
        test -f "$top/zolt_umd.exe" -a -f "$top/README.txt" -a -f "$top/LICENCE.txt" -a -f "$top/THIRD-PARTY-NOTICES.txt"
    check "no DLL beside the program" sh -c "! ls '$top' | grep -qi '\\.dll$'"
    check "the program carries its version resource" sh -c "strings -el '$top/zolt_umd.exe' | grep -qx '$version'"
    check "each program's version resource names its own file" \
        sh -c "strings -el '$top/zolt_umd.exe' | grep -qx zolt_umd.exe && strings -el '$top/zolt_umd.com' | grep -qx zolt_umd.com && ! strings -el '$top/zolt_umd.com' | grep -qx zolt_umd.exe"
    export LC_ALL=C.UTF-8 WINEDEBUG=-all WINEPREFIX="${ZOLT_WINEPREFIX:-/tmp/zolt-wine-$(id -u)}"
    local wine
    wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
    [ -f "$WINEPREFIX/system.reg" ] || "$wine" wineboot -i </dev/null >/dev/null 2>&1
    # The console twin is what a prompt runs when "zolt_umd" is typed.
    local exe
    for exe in zolt_umd.exe zolt_umd.com; do
        [ -f "$top/$exe" ] || continue
        check "Windows $exe --version under Wine" \
            sh -c "'$wine' '$top/$exe' --version | tr -d '\\r' | grep -qx 'zolt_umd $version'"
    done
    check "Windows info under Wine" sh -c "'$wine' '$top/zolt_umd.exe' info 'Z:${work//\//\\}\\sample.iso' | tr -d '\\r' | grep -q '^system identifier: PSP GAME$'"
}

case "$what" in
    --deb-only) check_deb ;;
    --zip-only) check_zip ;;
    *) check_deb; check_zip ;;
esac
echo "$checks package checks, $failures failed"
[ "$failures" -eq 0 ]
