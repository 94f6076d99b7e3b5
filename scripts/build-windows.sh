#!/usr/bin/env bash
# Cross-builds the commands and the console mode for 64-bit Windows with MinGW-w64:
# build-windows/zolt_umd.exe, one static executable (no DLLs beside it, no window).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/deps.sh"
# shellcheck disable=SC2086
zolt_ensure_packages $ZOLT_WINDOWS_PACKAGES

build="${ZOLT_WINDOWS_BUILD_DIR:-$root/build-windows}"
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DZOLT_WERROR=ON -DZOLT_BUILD_UI=OFF -DZOLT_BUILD_BENCH=OFF \
        -DBUILD_TESTING=OFF >/dev/null
fi
if ! log=$(cmake --build "$build" -j"${ZOLT_JOBS:-2}" --target zolt_umd 2>&1); then
    echo "$log" | grep -v '^\[' | tail -n 60 >&2
    echo "the Windows build failed in $build" >&2
    exit 1
fi
echo "$build/zolt_umd.exe"
