#!/usr/bin/env bash
# Makes a small PSP-style image to try the program on:
#   scripts/sample-image.sh OUT [--mode1|--mode2]
# The default is 2048-byte sectors; --mode1/--mode2 give raw 2352-byte sectors.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
usage() { echo "usage: $0 OUT [--mode1|--mode2]" >&2; exit 2; }
[ $# -ge 1 ] && [ $# -le 2 ] || usage
out="$1"
mode=0
case "${2:-}" in
    "") ;;
    --mode1) mode=1 ;;
    --mode2) mode=2 ;;
    *) usage ;;
esac
. "$root/scripts/deps.sh"
zolt_ensure_packages genisoimage

tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/PSP_GAME/SYSDIR" "$tree/PSP_GAME/USRDIR" "$tree/EMPTYDIR"
head -c 5000 /dev/urandom >"$tree/PSP_GAME/SYSDIR/EBOOT.BIN"
python3 "$root/scripts/make_sfo.py" "$tree/PSP_GAME/PARAM.SFO" BOOTABLE=int:1 CATEGORY=text:UG:4 \
    DISC_ID=text:ULJM00000:16 DISC_VERSION=text:1.00:8 PARENTAL_LEVEL=int:1 PSP_SYSTEM_VER=text:6.60:8 \
    REGION=int:32768 "TITLE=text:Sample Game:128"
head -c 10000 /dev/urandom >"$tree/PSP_GAME/USRDIR/DATA.BIN"
: >"$tree/PSP_GAME/USRDIR/EMPTY.BIN"
printf 'ULJM-00000|0000000000000001|0001|G' >"$tree/UMD_DATA.BIN"
for n in 1 2047 2048 2049; do head -c "$n" /dev/urandom >"$tree/F$n.BIN"; done

plain="$out"
[ "$mode" -ne 0 ] && plain="$tree.iso"
if ! log=$(genisoimage -quiet -sysid "PSP GAME" -volid "SAMPLE" -xa -N -o "$plain" "$tree" 2>&1); then
    echo "$log" >&2
    exit 1
fi

if [ "$mode" -ne 0 ]; then
    # Raw copy: each 2048-byte sector wrapped with sync, MSF header, EDC and P/Q parity.
    python3 "$root/scripts/raw_wrap.py" "$plain" "$out" "$mode"
    rm -f "$plain"
fi
echo "$out"
