#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it with the given arguments.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/deps.sh"
# shellcheck disable=SC2086
zolt_ensure_packages $ZOLT_BUILD_PACKAGES
build="$root/build"
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DBUILD_TESTING=OFF -DZOLT_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j2 --target zolt_umd >/dev/null
exec "$build/src/zolt_umd" "$@"
