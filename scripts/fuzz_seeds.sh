#!/usr/bin/env bash
# Regenerates the committed seed corpora and the patch target's base image from a small
# genisoimage tree: fuzz/data/patch_base.iso, fuzz/corpus/<target>/. Needs genisoimage and a
# built zolt_umd (argument 1, default build-h6/src/zolt_umd) to make the seed patches.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
zolt="${1:-$root/build-h6/src/zolt_umd}"
[ -x "$zolt" ] || { echo "no zolt_umd at $zolt (build it, or pass its path)" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

tree="$work/tree"
mkdir -p "$tree/PSP_GAME/SYSDIR" "$tree/PSP_GAME/USRDIR" "$tree/EMPTYDIR"
head -c 300 /dev/zero | tr '\0' 'S' >"$tree/PSP_GAME/PARAM.SFO"
head -c 3000 /dev/zero | tr '\0' 'E' >"$tree/PSP_GAME/SYSDIR/EBOOT.BIN"
head -c 2048 /dev/zero | tr '\0' 'D' >"$tree/PSP_GAME/USRDIR/DATA.BIN"
: >"$tree/PSP_GAME/USRDIR/EMPTY.BIN"
printf 'ULJM-00000|0000000000000001|0001|G' >"$tree/UMD_DATA.BIN"
genisoimage -quiet -no-pad -sysid "PSP GAME" -xa -N -o "$work/base.iso" "$tree" 2>/dev/null

mkdir -p "$root/fuzz/data"
cp "$work/base.iso" "$root/fuzz/data/patch_base.iso"

# Image seeds: a selector byte (0 as is, 1 raw Mode 1, 2 raw Mode 2) and the image.
img="$root/fuzz/corpus/fuzz_image"
# Files named regress_* are inputs that once failed; they stay.
mkdir -p "$img"
for sel in 0 1 2; do
    { printf "\\x0$sel"; cat "$work/base.iso"; } >"$img/base_sel$sel"
done
python3 "$root/scripts/raw_wrap.py" "$work/base.iso" "$work/base_m2.bin" 2
{ printf '\x00'; cat "$work/base_m2.bin"; } >"$img/raw_m2_as_is"

# Modified images and the patches between them.
cp "$work/base.iso" "$work/mod.iso"
head -c 5000 /dev/zero | tr '\0' 'N' >"$work/EBOOT.BIN"
head -c 100 /dev/zero | tr '\0' 'A' >"$work/ADDED.BIN"
"$zolt" replace "$work/mod.iso" PSP_GAME/SYSDIR/EBOOT.BIN "$work/EBOOT.BIN" >/dev/null
"$zolt" import "$work/mod.iso" "$work/ADDED.BIN" PSP_GAME/USRDIR >/dev/null
{ printf '\x00'; cat "$work/mod.iso"; } >"$img/modified_sel0"

pat="$root/fuzz/corpus/fuzz_patch"
rm -rf "$pat" && mkdir -p "$pat"
"$zolt" mkpatch "$work/base.iso" "$work/mod.iso" "$work/p_plain.zopk" >/dev/null
"$zolt" mkpatch "$work/base.iso" "$work/mod.iso" "$work/p_verify.zopk" --verify >/dev/null
"$zolt" mkpatch "$work/base.iso" "$work/base.iso" "$work/p_empty.zopk" >/dev/null
for p in plain verify empty; do
    { printf '\x00'; cat "$work/p_$p.zopk"; } >"$pat/$p"
    { printf '\x01'; cat "$work/p_$p.zopk"; } >"$pat/${p}_sealed"
done

# PSF seeds: a game's PARAM.SFO laid out as image makers write it (keys sorted, text rooms of
# 4, 8, 16 and 128 bytes), one with a raw value, and a UMD_DATA.BIN.
psf="$root/fuzz/corpus/fuzz_psf"
rm -rf "$psf" && mkdir -p "$psf"
sfo="$root/scripts/make_sfo.py"
python3 "$sfo" "$psf/game_sfo" BOOTABLE=int:1 CATEGORY=text:UG:4 DISC_ID=text:ULJM05047:16 DISC_NUMBER=int:1 \
    DISC_TOTAL=int:1 DISC_VERSION=text:1.01:8 PARENTAL_LEVEL=int:5 PSP_SYSTEM_VER=text:3.40:8 REGION=int:32768 \
    "TITLE=text:汉化测试 ゲーム:128"
python3 "$sfo" "$psf/raw_value_sfo" APP_DATA=raw:010203 TITLE=text:T
printf 'ULJM-05047|0000000000000001|0001|G' >"$psf/umd_data"

# Number box seeds: initial and maximum, then edits (see fuzz/fuzz_inputbox.cpp).
box="$root/fuzz/corpus/fuzz_inputbox"
rm -rf "$box" && mkdir -p "$box"
printf '\x00\x00\x00\x00\x64\x00\x00\x00\x08250\x07FF\x02' >"$box/max100"
printf '\x10\x00\x00\x00\xff\xff\xff\x7f\x0a-5\x0d1fG\x03\x00\x154294967296' >"$box/wide"
printf '\xff\xff\xff\xff\xff\xff\xff\xff\x11ffffffff\x08\x00' >"$box/full"
ls -l "$root/fuzz/data" "$img" "$pat" "$psf" "$box"
