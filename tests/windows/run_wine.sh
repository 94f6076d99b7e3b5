#!/usr/bin/env bash
# The Windows build under Wine. Every command and the console mode run as zolt_umd.exe on
# Z:\ paths inside a folder with a Chinese name; what they wrote is read back on the Linux side
# with isoinfo and 7z. Two Windows processes on one image: the second is refused while the
# first writes.
#   run_wine.sh [path/to/zolt_umd.exe]        (default: build-windows/zolt_umd.exe)
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
exe="$(realpath "${1:-$root/build-windows/zolt_umd.exe}")"
[ -f "$exe" ] || { echo "no $exe: run scripts/build-windows.sh first" >&2; exit 1; }

# Wine reads the arguments' bytes in the locale's character set: UTF-8 keeps the Chinese names.
. "$root/tests/windows/wine_prefix.sh"
# The cases compare the English texts (Wine hands the variable to the Windows program).
export ZOLT_LANG=en

work="$(mktemp -d /tmp/zolt-wine-test.XXXXXX)"
dir="$work/游戏"
holder=""
cleanup() {
    [ -n "$holder" ] && kill -CONT "$holder" 2>/dev/null && wait "$holder" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$dir"

# Runs zolt_umd.exe in $dir; $rc, $out and $err hold the exit status and the two outputs
# with Windows line ends taken off ($rawout and $rawerr keep them).
run() {
    (cd "$dir" && "$wine" "$exe" "$@" >"$work/out" 2>"$work/err")
    rc=$?
    rawout="$(cat "$work/out")"
    rawerr="$(cat "$work/err")"
    out="$(tr -d '\r' <"$work/out")"
    err="$(tr -d '\r' <"$work/err")"
    # A rare silent failure (status 1, nothing printed) has been seen only in whole test runs:
    # the same command once more with Wine's own error messages, for diagnosis only (the case
    # is still judged by the first run).
    if [ $rc -ne 0 ] && [ -z "$rawout$rawerr" ]; then
        (cd "$dir" && WINEDEBUG=err+all,+seh "$wine" "$exe" "$@" >"$work/out2" 2>"$work/err2")
        echo "        silent exit $rc of: $*; again: exit $?, $(wc -c <"$work/out2") bytes out; Wine said:"
        head -n 30 "$work/err2" | sed 's/^/          /'
    fi
}

cases=0
failed=0
# check NAME COMMAND...: the command (usually t, redefined before each case) decides.
check() {
    local name="$1"
    shift
    cases=$((cases + 1))
    if "$@"; then
        echo "ok      $name"
    else
        failed=$((failed + 1))
        echo "FAILED  $name"
        echo "        exit status $rc; output: ${out:0:400}"
        echo "        errors: ${err:0:400}"
    fi
}
has() { [[ "$1" == *"$2"* ]]; }
# The content of a file of an image, as 7-Zip reads it.
iso_cat() { 7z e -so "$1" "${2#/}" 2>/dev/null; }
same_in_iso() { cmp -s <(iso_cat "$1" "$2") "$3"; }
volume_size() { isoinfo -d -i "$1" | sed -n 's/^Volume size is: //p'; }

# Fixtures: an image made by genisoimage, its untouched copy, files to put in.
tree="$work/tree"
mkdir -p "$tree/PSP_GAME/SYSDIR" "$tree/PSP_GAME/USRDIR"
head -c 100000 /dev/urandom >"$tree/PSP_GAME/SYSDIR/EBOOT.BIN"
head -c 3000 /dev/urandom >"$tree/PSP_GAME/USRDIR/DATA.BIN"
printf 'sfo' >"$tree/PSP_GAME/PARAM.SFO"
image="$dir/光盘.iso"
genisoimage -quiet -sysid "PSP GAME" -xa -N -o "$image" "$tree" 2>/dev/null
cp "$image" "$dir/原版.iso"
python3 "$root/scripts/raw_wrap.py" "$image" "$dir/原始扇区.bin" 2
head -c 150000 /dev/urandom >"$dir/NEW.BIN"
head -c 1000 /dev/urandom >"$dir/PIECE.BIN"
head -c 7000 /dev/urandom >"$dir/CONSOLE.BIN"
mkdir -p "$dir/导入/SUB"
printf 'hello from a folder' >"$dir/导入/SUB/A.TXT"
head -c 5000 /dev/urandom >"$dir/导入/ADD.BIN"
I="$(win "$image")"

# --- The usage with Windows paths (without arguments the window opens: run_view_test.sh),
# naming the program as scripts call it.
run --help
t() { [ $rc -eq 0 ] && has "$out" 'zolt_umd --iso=c:\umd0001.iso --file=.\EBOOT.BIN' && ! has "$out" 'zolt_umd.exe'; }
check "--help: usage with Windows paths" t
# zolt_umd.com, the console-subsystem twin a prompt runs for "zolt_umd", answers the same.
com="${exe%.exe}.com"
exe_out="$out"
(cd "$dir" && "$wine" "$com" --help >"$work/out" 2>"$work/err")
rc=$?
out="$(tr -d '\r' <"$work/out")"
t() { [ -f "$com" ] && [ $rc -eq 0 ] && [ "$out" = "$exe_out" ]; }
check "zolt_umd.com: the same program for a console" t
t() { has "$rawout" $'\r\n'; }
check "console text: Windows line ends" t

# One argument naming an image opens the window on it (it stays open until closed: still
# running after a few seconds, nothing printed); a missing file is named in one line.
(cd "$dir" && timeout 8 "$wine" "$exe" "$I" >"$work/out" 2>"$work/err")
rc=$?
out="$(tr -d '\r' <"$work/out")"
t() { [ $rc -eq 124 ] && [ -z "$out" ]; }
check "one image argument: the window, not a command" t
run "$(win "$dir/没有.iso")"
t() { [ $rc -eq 4 ] && has "$err" "没有.iso: no such file" && [ "$(printf '%s' "$err" | wc -l)" -le 1 ]; }
check "one missing file: no such file, in one line" t

# --- Reading.
run info "$I"
t() { [ $rc -eq 0 ] && has "$out" "sector format: 2048" && has "$out" "system identifier: PSP GAME"; }
check "info" t
run info "$(win "$dir/原始扇区.bin")"
t() { [ $rc -eq 0 ] && has "$out" "sector format: raw Mode 2"; }
check "info: raw 2352-byte image" t
run ls "$I" -r
t() { [ $rc -eq 0 ] && [ "$(printf '%s\n' "$out" | cut -f5 | sort)" = "$(isoinfo -f -i "$image" | sort)" ]; }
check "ls -r: every path isoinfo lists" t
t() { [ "$(printf '%s\n' "$out" | awk -F'\t' '$5 == "/PSP_GAME/SYSDIR/EBOOT.BIN" { print $1 $3 }')" = f100000 ]; }
check "ls -r: kind and size" t
run check "$(win "$dir/原始扇区.bin")"
t() { [ $rc -eq 0 ] && has "$out" "no problems found"; }
check "check: raw image" t
# --- Compressed images: the Windows build's own LZ4 and its static zlib, both ways.
run convert "$I" "$(win "$dir/压缩.cso")"
t() { [ $rc -eq 0 ] && /usr/bin/python3 "$root/tests/support/blockimg.py" unpack "$dir/压缩.cso" "$work/unpacked.iso" &&
      cmp -s "$work/unpacked.iso" "$image"; }
check "convert to CSO: unpacked by an independent reader, the image" t
run convert "$I" "$(win "$dir/压缩.zso")"
t() { [ $rc -eq 0 ] && /usr/bin/python3 "$root/tests/support/blockimg.py" unpack "$dir/压缩.zso" "$work/unpacked2.iso" &&
      cmp -s "$work/unpacked2.iso" "$image"; }
check "convert to ZSO (LZ4): unpacked by an independent reader, the image" t
/usr/bin/python3 "$root/tests/support/blockimg.py" pack cso2 "$image" "$dir/v2.cso" --plain-every 5
run export "$(win "$dir/v2.cso")" /PSP_GAME/SYSDIR/EBOOT.BIN "$(win "$dir/from_cso.bin")"
t() { [ $rc -eq 0 ] && cmp -s "$dir/from_cso.bin" "$tree/PSP_GAME/SYSDIR/EBOOT.BIN"; }
check "export from a CSO v2 (deflate and LZ4 blocks)" t
run check "$(win "$dir/v2.cso")"
t() { [ $rc -eq 0 ] && has "$out" "blocks verified" && has "$out" "no problems found"; }
check "check: compressed image" t
run import "$(win "$dir/压缩.cso")" "$(win "$tree/PSP_GAME/SYSDIR/EBOOT.BIN")" /
t() { [ $rc -eq 0 ] && /usr/bin/python3 "$root/tests/support/blockimg.py" unpack "$dir/压缩.cso" "$work/edited.iso" &&
      isoinfo -i "$work/edited.iso" -x /EBOOT.BIN | cmp -s - "$tree/PSP_GAME/SYSDIR/EBOOT.BIN"; }
check "import into a CSO: every block decodes, isoinfo reads the new file" t

run info "$(win "$dir/missing.iso")"
t() { [ $rc -eq 4 ] && has "$err" "missing.iso" && { has "${err,,}" "not found" || has "${err,,}" "cannot find"; }; }
check "failed open: the system's text" t

# --- Export, checked against 7-Zip's own extraction.
run export "$I" /PSP_GAME "$(win "$dir/导出")"
mkdir -p "$work/7z" && 7z x -o"$work/7z" "$image" >/dev/null
t() { [ $rc -eq 0 ] && diff -r "$work/7z/PSP_GAME" "$dir/导出" >/dev/null; }
check "export: a folder" t
mkdir -p "$dir/单个"
run export "$I" /PSP_GAME/SYSDIR/EBOOT.BIN "$(win "$dir/单个")"
t() { [ $rc -eq 0 ] && cmp -s "$dir/单个/EBOOT.BIN" "$tree/PSP_GAME/SYSDIR/EBOOT.BIN"; }
check "export: a file into a folder" t

# A name Windows reads as a device is refused, not written to the device.
mkdir -p "$work/devtree/PSP_GAME"
printf 'x' >"$work/devtree/PSP_GAME/CON.BIN"
genisoimage -quiet -sysid "PSP GAME" -xa -N -o "$dir/设备.iso" "$work/devtree" 2>/dev/null
run export "$(win "$dir/设备.iso")" /PSP_GAME "$(win "$dir/设备导出")"
t() { [ $rc -eq 1 ] && has "$err" "CON.BIN" && [ -z "$(ls -A "$dir/设备导出" 2>/dev/null)" ]; }
check "export: a device name is refused" t
mkdir -p "$dir/设备导出2"
run export "$(win "$dir/设备.iso")" /PSP_GAME/CON.BIN "$(win "$dir/设备导出2")"
t() { [ $rc -eq 1 ] && has "$err" "CON.BIN" && [ -z "$(ls -A "$dir/设备导出2")" ]; }
check "export: a device name is refused for a file too" t

# --- Writing. The original stays aside for the patch cases.
run replace "$I" /PSP_GAME/SYSDIR/EBOOT.BIN "$(win "$dir/NEW.BIN")"
t() { [ $rc -eq 0 ] && same_in_iso "$image" PSP_GAME/SYSDIR/EBOOT.BIN "$dir/NEW.BIN"; }
check "replace: a larger file" t
run write "$I" /PSP_GAME/SYSDIR/EBOOT.BIN 0x10 "$(win "$dir/PIECE.BIN")"
cp "$dir/NEW.BIN" "$work/expected"
dd if="$dir/PIECE.BIN" of="$work/expected" bs=1 seek=16 conv=notrunc status=none
t() { [ $rc -eq 0 ] && same_in_iso "$image" PSP_GAME/SYSDIR/EBOOT.BIN "$work/expected"; }
check "write: at an offset" t
run import "$I" "$(win "$dir/导入/ADD.BIN")" /PSP_GAME/USRDIR
t() { [ $rc -eq 0 ] && same_in_iso "$image" PSP_GAME/USRDIR/ADD.BIN "$dir/导入/ADD.BIN"; }
check "import: a file" t

run mkpatch "$(win "$dir/原版.iso")" "$I" "$(win "$dir/补丁.zopk")" --verify
t() { [ $rc -eq 0 ] && [ "$(head -c 16 "$dir/补丁.zopk")" = "ZOLT-IsoFilePack" ]; }
check "mkpatch" t
run diff "$(win "$dir/原版.iso")" "$I"
t() {
    [ $rc -eq 1 ] && has "$out" $'changed\t/PSP_GAME/SYSDIR/EBOOT.BIN\t100000\t150000' &&
        has "$out" $'added\t/PSP_GAME/USRDIR/ADD.BIN\t-\t5000'
}
check "diff: status 1 and the files the patch carries" t
cp "$dir/原版.iso" "$dir/打补丁.iso"
run patch "$(win "$dir/打补丁.iso")" "$(win "$dir/补丁.zopk")" --dry-run
t() {
    [ $rc -eq 0 ] && has "$out" "file /PSP_GAME/USRDIR/ADD.BIN new: sector " && has "$out" "image grows by: " &&
        cmp -s "$dir/打补丁.iso" "$dir/原版.iso" && [ ! -e "$dir/打补丁.iso.zolt-undo" ]
}
check "patch --dry-run: the plan, the image unchanged" t
run patch "$(win "$dir/打补丁.iso")" "$(win "$dir/补丁.zopk")"
t() {
    [ $rc -eq 0 ] && same_in_iso "$dir/打补丁.iso" PSP_GAME/SYSDIR/EBOOT.BIN "$work/expected" &&
        same_in_iso "$dir/打补丁.iso" PSP_GAME/USRDIR/ADD.BIN "$dir/导入/ADD.BIN" &&
        same_in_iso "$dir/打补丁.iso" PSP_GAME/USRDIR/DATA.BIN "$tree/PSP_GAME/USRDIR/DATA.BIN"
}
check "patch: every file as in the modified image" t
# Whole-image patches: xdelta3's own (lzma secondary compression, its default) applied by the
# Windows build, and the Windows build's xdelta read back by xdelta3 on the Linux side.
cp "$dir/原版.iso" "$dir/xd.iso"
xdelta3 -e -f -S lzma -s "$dir/原版.iso" "$image" "$dir/补丁.xdelta"
run patch "$(win "$dir/xd.iso")" "$(win "$dir/补丁.xdelta")"
t() { [ $rc -eq 0 ] && cmp -s "$dir/xd.iso" "$image"; }
check "patch: an xdelta3 patch (lzma) gives the modified image" t
run mkpatch "$(win "$dir/原版.iso")" "$I" "$(win "$dir/ours.xdelta")" --format xdelta
t() {
    [ $rc -eq 0 ] && xdelta3 -d -f -s "$dir/原版.iso" "$dir/ours.xdelta" "$work/xd_out.iso" &&
        cmp -s "$work/xd_out.iso" "$image"
}
check "mkpatch --format xdelta: xdelta3 -d gives the modified image" t

# "/" separators after the drive letter are accepted as well as "\".
run import "Z:$image" "Z:$dir/导入/SUB" /PSP_GAME
t() { [ $rc -eq 0 ] && [ "$(iso_cat "$image" PSP_GAME/SUB/A.TXT)" = "hello from a folder" ]; }
check "import: a folder, with / separators" t
before="$(volume_size "$image")"
run grow "$I" 10
t() { [ $rc -eq 0 ] && [ "$(volume_size "$image")" -eq $((before + 10)) ] && [ "$(stat -c %s "$image")" -eq $(((before + 10) * 2048)) ]; }
check "grow" t
run check "$I"
t() { [ $rc -eq 0 ] && has "$out" "no problems found"; }
check "check: after every change" t
run undo "$I"
t() { [ $rc -eq 0 ] && [ "$(volume_size "$image")" -eq "$before" ] && [ "$(stat -c %s "$image")" -eq $((before * 2048)) ]; }
check "undo: the growth" t

# --- The console mode, with a relative ".\" path and the log in the current folder.
run "--iso=$I" '--file=.\CONSOLE.BIN' --importdir=PSP_GAME/SYSDIR --log
t() { [ $rc -eq 0 ] && has "$out" "Import ok." && same_in_iso "$image" PSP_GAME/SYSDIR/CONSOLE.BIN "$dir/CONSOLE.BIN"; }
check "console mode: import" t
t() { grep -qF "use '--iso=$I --file=.\\CONSOLE.BIN" "$dir/zolt_umd_log.txt" && grep -q $'^Import ok.\r$' "$dir/zolt_umd_log.txt"; }
check "console mode: the log, with Windows line ends" t
mkdir -p "$dir/有 空格"
head -c 100 /dev/urandom >"$dir/有 空格/BLANK.BIN"
run "--iso=$I" "--file=$(win "$dir/有 空格/BLANK.BIN")" --importdir=PSP_GAME --log
t() { [ $rc -eq 0 ] && grep -qF "use '--iso=$I \"--file=$(win "$dir/有 空格/BLANK.BIN")\" --importdir" "$dir/zolt_umd_log.txt"; }
check "console mode: a path with a blank, quoted in the log as typed" t
run "--iso=$(win "$dir/missing.iso")" '--file=.\CONSOLE.BIN'
t() { [ $rc -eq 255 ] && has "$out" "Open iso file $(win "$dir/missing.iso") error."; }
check "console mode: exit code -1" t
# Texts that hold "\r\n" themselves (the image core's messages) end each line with one "\r",
# on the console and in the log.
run "--iso=$I" '--file=.\NOPE.BIN' --log
t() { [ $rc -eq 255 ] && has "$rawout" $'NOPE.BIN\r\nThe file does not exist\r' && ! has "$rawout" $'\r\r' &&
      grep -q $'^The file does not exist\r$' "$dir/zolt_umd_log.txt" && ! grep -q $'\r\r' "$dir/zolt_umd_log.txt"; }
check "console mode: one \\r a line end where a message holds \\r\\n" t
run replace "$I" /PSP_GAME/NOPE.BIN "$(win "$dir/CONSOLE.BIN")"
# A command's failure is one line, "zolt_umd: IMAGE: reason", ended the Windows way.
# (The captured text has lost its last "\n"; no other is left.)
t() { [ $rc -eq 1 ] && [[ "$rawerr" == "zolt_umd: "*$'/PSP_GAME/NOPE.BIN: The ISO has no such file\r' ]] &&
      ! has "$rawerr" $'\n' && ! has "$rawerr" $'\r\r'; }
check "commands: a failure is one line, ended by \\r\\n" t

# --- Two processes: the first is stopped while it writes (its journal exists); the second,
# writing or reading, is refused and changes nothing; the first then finishes.
truncate -s 256M "$dir/BIG.BIN"
# Starts a 256 MiB import and stops it once it has begun writing; false if it ended first.
hold_while_writing() {
    (cd "$dir" && exec "$wine" "$exe" import "$I" "$(win "$dir/BIG.BIN")" /PSP_GAME/USRDIR >/dev/null 2>&1) &
    holder=$!
    for _ in $(seq 2000); do
        [ -e "$image.zolt-journal" ] && break
        sleep 0.005
    done
    kill -STOP "$holder" 2>/dev/null && [ -e "$image.zolt-journal" ]
}

# Killed while it writes: the next open puts the image back as it was.
before="$(md5sum <"$image")"
if hold_while_writing; then
    kill -KILL "$holder"
    wait "$holder" 2>/dev/null
    holder=""
    run info "$I"
    t() { [ $rc -eq 0 ] && [ "$(md5sum <"$image")" = "$before" ] && [ ! -e "$image.zolt-journal" ]; }
    check "killed while writing: rolled back at the next open" t
else
    rc=-
    out=""
    err="the import ended before it could be held"
    check "killed while writing: rolled back at the next open" false
fi

if hold_while_writing; then
    held="$(md5sum <"$image")"
    run replace "$I" /PSP_GAME/PARAM.SFO "$(win "$dir/PIECE.BIN")"
    t() { [ $rc -eq 3 ] && [ "$(md5sum <"$image")" = "$held" ]; }
    check "two processes: a second writer is refused (status 3)" t
    run ls "$I"
    t() { [ $rc -eq 3 ] && has "$err" "光盘.iso"; }
    check "two processes: a reader is refused while the first writes (status 3)" t
    echo "        (the reader was told: $(printf '%s' "$err" | tail -n 1))"
    kill -CONT "$holder"
else
    rc=-
    out=""
    err="the first process ended before it could be held"
    check "two processes: the first held while it writes" false
fi
wait "$holder"
rc=$?
holder=""
t() { [ $rc -eq 0 ] && [ "$(md5sum <"$image")" != "$before" ] && [ "$(iso_cat "$image" PSP_GAME/USRDIR/BIG.BIN | wc -c)" -eq $((256 << 20)) ]; }
check "two processes: the first finishes" t

echo "$cases cases, $failed failed"
[ "$failed" -eq 0 ]
