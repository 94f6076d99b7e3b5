# Sourced by the Wine tests: the project's own Wine prefix, made once and set up for them.
#   WINEPREFIX (ZOLT_WINEPREFIX, default /tmp/zolt-wine-UID), $wine and $wineserver are set.
# Windows are drawn by Wine's null display driver, so the window tests need no X server; the
# Chinese texts use Noto Sans CJK (fonts-noto-cjk) in place of the Windows fonts they name.
export LC_ALL=C.UTF-8 WINEDEBUG=-all
export WINEPREFIX="${ZOLT_WINEPREFIX:-/tmp/zolt-wine-$(id -u)}"
wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "making the Wine prefix $WINEPREFIX (once)"
    "$wine" wineboot -i </dev/null >/dev/null 2>&1
fi
if ! grep -q '"Graphics"="null"' "$WINEPREFIX/user.reg" 2>/dev/null; then
    reg="$(mktemp --suffix=.reg)"
    cjk="$(fc-match -f '%{file}' 'Noto Sans CJK SC' 2>/dev/null || true)"
    {
        printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Drivers]\r\n"Graphics"="null"\r\n\r\n'
        printf '[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n"Managed"="N"\r\n\r\n'
        printf '[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
        for f in "Microsoft YaHei UI" "Microsoft YaHei" "SimSun" "MS Shell Dlg" "MS Shell Dlg 2" "Tahoma" "Segoe UI"; do
            printf '"%s"="Noto Sans CJK SC"\r\n' "$f"
        done
    } >"$reg"
    "$wine" regedit /S "$(printf 'Z:%s' "${reg//\//\\}")" </dev/null >/dev/null 2>&1
    rm -f "$reg"
    [ -n "$cjk" ] && mkdir -p "$WINEPREFIX/drive_c/windows/Fonts" && ln -sf "$cjk" "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null
    "$wineserver" -w 2>/dev/null || true
fi
# One server for the whole run, so each process starts in a fraction of a second; it ends by
# itself a minute after the last one (never killed here: another run may share the prefix).
"$wineserver" -p60 </dev/null >/dev/null 2>&1
# A Linux path as Windows sees it: drive Z: is the Linux root.
win() { local p="$1"; printf 'Z:%s' "${p//\//\\}"; }
