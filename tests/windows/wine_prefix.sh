# Sourced by the Wine tests: the project's own Wine prefix, made once and set up for them.
#   WINEPREFIX (ZOLT_WINEPREFIX, default /tmp/zolt-wine-UID), $wine and $wineserver are set.
# Windows are drawn by Wine's null display driver, so the window tests need no X server; the
# Chinese texts use Noto Sans CJK (fonts-noto-cjk, found through fontconfig) in place of the
# Windows fonts they name.
export LC_ALL=C.UTF-8 WINEDEBUG=-all
export WINEPREFIX="${ZOLT_WINEPREFIX:-/tmp/zolt-wine-$(id -u)}"
wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "making the Wine prefix $WINEPREFIX (once)"
    "$wine" wineboot -i </dev/null >/dev/null 2>&1
fi
if ! grep -q '"Microsoft YaHei UI"="Noto Sans CJK SC"' "$WINEPREFIX/user.reg" 2>/dev/null; then
    reg() { "$wine" reg add "$1" /v "$2" /d "$3" /f </dev/null >/dev/null 2>&1; }
    reg 'HKCU\Software\Wine\Drivers' Graphics null
    reg 'HKCU\Software\Wine\X11 Driver' Managed N
    for f in "Microsoft YaHei UI" "Microsoft YaHei" "SimSun" "MS Shell Dlg" "MS Shell Dlg 2" "Tahoma" "Segoe UI"; do
        reg 'HKCU\Software\Wine\Fonts\Replacements' "$f" "Noto Sans CJK SC"
    done
    "$wineserver" -w 2>/dev/null || true
fi
# One server for the whole run, so each process starts in a fraction of a second; it ends by
# itself a minute after the last one (never killed here: another run may share the prefix).
"$wineserver" -p60 </dev/null >/dev/null 2>&1
# A Linux path as Windows sees it: drive Z: is the Linux root.
win() { local p="$1"; printf 'Z:%s' "${p//\//\\}"; }
