#!/usr/bin/env bash
# The Win32 window under Wine: zolt_win32_view_test.exe drives the window in-process over real
# images in a folder with a Chinese name (see its source); here the images it changed are read
# back with isoinfo and 7z, and the rows it listed are compared with isoinfo's listing.
#   run_view_test.sh [path/to/zolt_win32_view_test.exe]   (default: build-windows/)
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
exe="$(realpath "${1:-$root/build-windows/zolt_win32_view_test.exe}")"
[ -f "$exe" ] || { echo "no $exe: build the target zolt_win32_view_test in build-windows first" >&2; exit 1; }
. "$root/tests/windows/wine_prefix.sh"
# The cases compare the Chinese texts (Wine hands the variable to the Windows program).
export ZOLT_LANG=zh

work="$(mktemp -d /tmp/zolt-view-test.XXXXXX)"
trap 'rm -rf "$work"' EXIT
dir="$work/窗口"
tree="$work/tree"
mkdir -p "$dir/中文/PACK" "$dir/导出" "$tree/PSP_GAME/SYSDIR" "$tree/PSP_GAME/USRDIR"
head -c 100000 /dev/urandom >"$tree/PSP_GAME/SYSDIR/EBOOT.BIN"
head -c 3000 /dev/urandom >"$tree/PSP_GAME/USRDIR/DATA.BIN"
python3 "$root/scripts/make_sfo.py" "$tree/PSP_GAME/PARAM.SFO" DISC_ID=text:ULJM05047:16 \
    DISC_VERSION=text:1.00:8 "TITLE=text:测试游戏:128"
# The icon (a plain 144 x 80 picture, the size game icons have), written without any imaging library.
python3 - "$tree/PSP_GAME/ICON0.PNG" <<'PY'
import struct, sys, zlib
w, h = 144, 80
raw = b"".join(b"\0" + bytes((40, 120, 90)) * w for _ in range(h))
chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + \
    chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
PY
printf 'ULJM-05047|0000000000000001|0001|G' >"$tree/UMD_DATA.BIN"
genisoimage -quiet -sysid "PSP GAME" -xa -N -o "$dir/game.iso" "$tree" 2>/dev/null
cp "$dir/game.iso" "$dir/原版.iso"
cp "$dir/game.iso" "$dir/只读.iso"
# The documents beside the program, as in an unpacked archive: the about box links them.
cp "$root/README.md" "$dir/README.md"
python3 "$root/scripts/raw_wrap.py" "$dir/game.iso" "$dir/raw.bin" 2
head -c 150000 /dev/urandom >"$dir/NEW.BIN"
head -c 1000 /dev/urandom >"$dir/PIECE.BIN"
head -c 7000 /dev/urandom >"$dir/中文/DROP1.BIN"
head -c 5000 /dev/urandom >"$dir/中文/DRAG2.BIN"
head -c 9000 /dev/urandom >"$dir/中文/PACK/INNER.DAT"
printf 'x' >"$dir/中文/坏名字.BIN"
volume_before="$(isoinfo -d -i "$dir/game.iso" | sed -n 's/^Volume size is: //p')"

start=$(date +%s%N)
(cd "$dir" && timeout 300 "$wine" "$exe" "$(win "$dir")" >"$work/out" 2>"$work/err")
rc=$?
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
out="$(tr -d '\r' <"$work/out")"
printf '%s\n' "$out" | grep -E '^(ok|FAILED|message)' | sed 's/^/  /'

cases=0
failed=0
check() {
    cases=$((cases + 1))
    if "${@:2}"; then echo "ok      $1"; else failed=$((failed + 1)); echo "FAILED  $1"; fi
}
iso_cat() { 7z e -so "$1" "${2#/}" 2>/dev/null; }
same_in_iso() { cmp -s <(iso_cat "$1" "$2") "$3"; }
# The 2048-byte image inside a raw Mode 2 Form 1 one: each sector's user data.
unwrap() {
    python3 - "$1" "$2" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(b"".join(data[i + 24:i + 24 + 2048] for i in range(0, len(data), 2352)))
PY
}
# The rows the window listed for folder $1 against isoinfo's records: name, LBA and size.
rows_match() {
    local listed expected
    listed="$(printf '%s\n' "$out" | awk -F'\t' -v d="row $1" '$1 == d { print $2 "\t" $3 "\t" $4 }' | sort)"
    expected="$(isoinfo -l -i "$2" | python3 -c '
import re, sys
want, cur = sys.argv[1], None
for line in sys.stdin:
    m = re.match(r"Directory listing of (.*)/$", line.strip())
    if m: cur = m.group(1) or "/"; continue
    if cur != want: continue
    f = re.match(r"([d-])\S*\s+\S+\s+\S+\s+\S+\s+(\d+)\s+\S+\s+\S+\s+\S+\s+\[\s*(\d+)\s+\d+\]\s+(\S+)", line.strip())
    if not f or f.group(4) in (".", ".."): continue
    name = f.group(4).split(";")[0]
    print(name + ("\t\t" if f.group(1) == "d" else "\t%s\t%s" % (f.group(3), f.group(2))))
' "$1" | sort)"
    [ -n "$listed" ] && [ "$listed" = "$expected" ] || { echo "        listed:"; echo "$listed"; echo "        isoinfo:"; echo "$expected"; return 1; }
}

check "the view test program: every check inside passed (exit $rc)" test "$rc" -eq 0
check "rows of / match isoinfo" rows_match / "$dir/原版.iso"
check "rows of /PSP_GAME match isoinfo" rows_match /PSP_GAME "$dir/原版.iso"
mkdir -p "$work/7z" && 7z x -o"$work/7z" "$dir/原版.iso" >/dev/null
check "export: the folder as 7-Zip extracts it" diff -r "$work/7z/PSP_GAME" "$dir/导出/PSP_GAME"
check "export: the file" cmp -s "$work/7z/UMD_DATA.BIN" "$dir/导出/UMD_DATA.BIN"
cp "$dir/NEW.BIN" "$work/expected"
dd if="$dir/PIECE.BIN" of="$work/expected" bs=1 seek=16 conv=notrunc status=none
check "replace, then write at offset 16" same_in_iso "$dir/game.iso" PSP_GAME/SYSDIR/EBOOT.BIN "$work/expected"
check "drop: the file from the Chinese folder" same_in_iso "$dir/game.iso" PSP_GAME/USRDIR/DROP1.BIN "$dir/中文/DROP1.BIN"
check "drag through OLE: the file" same_in_iso "$dir/game.iso" PSP_GAME/USRDIR/DRAG2.BIN "$dir/中文/DRAG2.BIN"
check "drop: the folder" same_in_iso "$dir/game.iso" PSP_GAME/USRDIR/PACK/INNER.DAT "$dir/中文/PACK/INNER.DAT"
check "drop: the refused name was not written" test -z "$(isoinfo -f -i "$dir/game.iso" | grep -i 'BIN;1$' | grep -v -E 'EBOOT|DATA|DROP1|DRAG2|UMD_DATA')"
check "expand undone by Ctrl+Z: the volume size as before" \
    test "$(isoinfo -d -i "$dir/game.iso" | sed -n 's/^Volume size is: //p')" -eq "$volume_before"
check "create patch: a patch file" test "$(head -c 16 "$dir/补丁.zopk")" = "ZOLT-IsoFilePack"
unwrap "$dir/raw.bin" "$work/raw.iso"
check "apply patch to the raw image: EBOOT.BIN" same_in_iso "$work/raw.iso" PSP_GAME/SYSDIR/EBOOT.BIN "$work/expected"
check "apply patch to the raw image: the other files as they were" same_in_iso "$work/raw.iso" PSP_GAME/USRDIR/DATA.BIN "$tree/PSP_GAME/USRDIR/DATA.BIN"
check "the read-only image is unchanged" cmp -s "$dir/只读.iso" "$dir/原版.iso"
echo "the view test took ${elapsed_ms} ms under Wine"
echo "$((cases - failed)) of $cases passed"
[ "$failed" -eq 0 ]
