#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: once in a normal build,
# once more under AddressSanitizer and UndefinedBehaviorSanitizer, then the Windows build's
# commands and its window under Wine, then the Debian package (made from the tested build) and
# the Windows zip. Each stage prints its time. Any failure fails the run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/deps.sh"
# shellcheck disable=SC2086
zolt_ensure_packages $ZOLT_BUILD_PACKAGES $ZOLT_TEST_PACKAGES $ZOLT_WINDOWS_PACKAGES $ZOLT_WINE_PACKAGES \
    $ZOLT_PACKAGE_PACKAGES

export QT_QPA_PLATFORM=offscreen
jobs=2

# Each stage's time, so a slow run says where the time went.
run_start=$SECONDS
stage() {
    local name="$1" from=$SECONDS; shift
    echo "== $name"
    "$@"
    echo "   ($name: $(( (SECONDS - from) / 60 )) min $(( (SECONDS - from) % 60 )) s," \
        "$(( (SECONDS - run_start) / 60 )) min so far)"
}

run_suite() {
    local dir="$1"; shift
    # Configured every time: unchanged options cost nothing, changed ones take effect.
    cmake -S "$root" -B "$dir" -G Ninja -DZOLT_WERROR=ON "$@" >/dev/null
    local log
    if ! log=$(cmake --build "$dir" -j"$jobs" 2>&1); then
        echo "$log" | grep -v '^\[' | tail -n 80
        echo "build failed in $dir" >&2
        return 1
    fi
    local rc=0
    (cd "$dir" && ctest -j"$jobs" --output-on-failure --timeout 600) >"$dir/ctest.log" 2>&1 || rc=$?
    tail -n 40 "$dir/ctest.log"
    if [ "$rc" -ne 0 ]; then
        # The failing tests' own output sits far above the summary: show it.
        echo "== output of the failing tests"
        awk '/\*\*\*(Failed|Exception)|\*\*\*Timeout|Not Run/ { show = 1 }
             /^ *Start +[0-9]+:/ || (/^ *[0-9]+\/[0-9]+ +Test +#/ && !/\*\*\*|Not Run/) { show = 0 }
             show' "$dir/ctest.log" | tail -n 300
    fi
    return "$rc"
}

# The tested build is the packaged one: Debian's flags, installed under /usr.
mapfile -t debian_flags < <(zolt_debian_cmake_flags)
stage tests run_suite "$root/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${debian_flags[@]}"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
stage "tests under AddressSanitizer and UndefinedBehaviorSanitizer" \
    run_suite "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DZOLT_SANITIZE=ON -DZOLT_BUILD_BENCH=OFF
unset ASAN_OPTIONS UBSAN_OPTIONS

windows_build() {
    ZOLT_JOBS="$jobs" "$root/scripts/build-windows.sh" >/dev/null
    "$root/tests/windows/run_wine.sh" "$root/build-windows/zolt_umd.exe"
}
windows_window() {
    cmake --build "$root/build-windows" -j"$jobs" --target zolt_win32_view_test >/dev/null
    "$root/tests/windows/run_view_test.sh" "$root/build-windows/zolt_win32_view_test.exe"
}
packages() {
    ZOLT_JOBS="$jobs" ZOLT_PACKAGE_BUILD="$root/build-test" "$root/scripts/package.sh" >/dev/null
    "$root/tests/package/check_packages.sh"
}
stage "the Windows build, under Wine" windows_build
stage "the Windows window, under Wine" windows_window
stage "the packages" packages

if [ -x "$root/scripts/fuzz.sh" ] && [ -d "$root/fuzz" ] && ls "$root"/fuzz/*.cpp >/dev/null 2>&1; then
    stage "short fuzz runs" "$root/scripts/fuzz.sh" --all 30
fi
