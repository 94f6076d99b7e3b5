#!/usr/bin/env bash
# Runs libFuzzer targets from fuzz/ for a number of seconds each and prints their figures.
#   scripts/fuzz.sh TARGET SECONDS     one target (fuzz_image, fuzz_patch, fuzz_psf, fuzz_inputbox)
#   scripts/fuzz.sh --all SECONDS      every target in turn
# Any crash, leak, timeout above 1 s or memory use above 2 GiB fails the run; the input is
# kept in build-fuzz/artifacts/TARGET/. The corpus grows in build-fuzz/corpus/TARGET, seeded
# from fuzz/corpus/TARGET.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/deps.sh"

usage() { echo "usage: $0 TARGET SECONDS | --all SECONDS" >&2; exit 2; }
[ $# -eq 2 ] || usage
what="$1"
seconds="$2"
[[ "$seconds" =~ ^[0-9]+$ ]] && [ "$seconds" -gt 0 ] || usage

# shellcheck disable=SC2086
zolt_ensure_packages $ZOLT_BUILD_PACKAGES clang libclang-rt-14-dev

build="$root/build-fuzz"
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZOLT_BUILD_FUZZ=ON \
        -DZOLT_BUILD_UI=OFF -DBUILD_TESTING=OFF -DZOLT_BUILD_BENCH=OFF >/dev/null
fi

if [ "$what" = "--all" ]; then
    targets=()
    for src in "$root"/fuzz/fuzz_*.cpp; do targets+=("$(basename "$src" .cpp)"); done
else
    [ -f "$root/fuzz/$what.cpp" ] || { echo "no fuzz target $what (fuzz/$what.cpp)" >&2; exit 2; }
    targets=("$what")
fi

# Two runs started side by side share the build folder: one builds at a time.
mkdir -p "$build"
log=$(flock "$build/.fuzz-build.lock" cmake --build "$build" -j2 --target "${targets[@]}" 2>&1) || {
    echo "$log" | grep -v '^\[' | tail -n 60
    echo "fuzz build failed" >&2
    exit 1
}

# Longest input each target is given: a few dozen image sectors, a few patch blocks.
max_len() {
    case "$1" in
        fuzz_image) echo 131072 ;;
        fuzz_patch) echo 32768 ;;
        *) echo 4096 ;;
    esac
}

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:allocator_may_return_null=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
timeout_exit=70

# A timeout on a busy machine (other builds sharing the cores) is only believed when the
# input also exceeds the limit when run alone: three tries, each within 1 s, clear it.
reproduces_alone() {
    local bin="$1" input="$2" i
    for i in 1 2 3; do
        "$bin" -timeout=1 -rss_limit_mb=2048 -runs=1 "$input" >/dev/null 2>&1 || return 0
    done
    return 1
}

status=0
summary=()
for t in "${targets[@]}"; do
    bin="$build/fuzz/$t"
    corpus="$build/corpus/$t"
    artifacts="$build/artifacts/$t/"
    logfile="$build/logs/$t.log"
    mkdir -p "$corpus" "$artifacts" "$(dirname "$logfile")"
    : >"$logfile"
    seeds=()
    [ -d "$root/fuzz/corpus/$t" ] && seeds=("$root/fuzz/corpus/$t")
    echo "== $t for $seconds s (log: $logfile)"
    started=$(date +%s)
    runs=0 restarts=0 rc=0 cov=""
    while :; do
        left=$((seconds - ($(date +%s) - started)))
        [ "$left" -gt 0 ] || break
        seg="$logfile.segment"
        rc=0
        "$bin" -max_total_time="$left" -timeout=1 -timeout_exitcode=$timeout_exit -rss_limit_mb=2048 \
            -detect_leaks=1 -max_len="$(max_len "$t")" -print_final_stats=1 -artifact_prefix="$artifacts" \
            "$corpus" "${seeds[@]}" >"$seg" 2>&1 || rc=$?
        cat "$seg" >>"$logfile"
        n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$seg" | tail -n 1 || true)
        runs=$((runs + ${n:-0}))
        c=$(grep -o 'cov: [0-9]*' "$seg" | tail -n 1 | cut -d' ' -f2 || true)
        cov="${c:-$cov}"
        [ "$rc" -eq 0 ] && break
        unit=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$seg" | tail -n 1 || true)
        if [ "$rc" -eq "$timeout_exit" ] && [ -n "$unit" ] && [ "$restarts" -lt 5 ] && ! reproduces_alone "$bin" "$unit"; then
            mkdir -p "$artifacts/unconfirmed"
            mv "$unit" "$artifacts/unconfirmed/"
            restarts=$((restarts + 1))
            echo "   timeout did not reproduce alone (machine busy); kept in ${artifacts}unconfirmed/, fuzzing on"
            rc=0
            continue
        fi
        break
    done
    rm -f "$logfile.segment"
    elapsed=$(($(date +%s) - started))
    rate=$((runs / (elapsed > 0 ? elapsed : 1)))
    if [ "$rc" -ne 0 ]; then
        grep -E 'ERROR|SUMMARY|fuzz property|Test unit written|leak' "$logfile" | head -n 20 || true
        tail -n 30 "$logfile"
        echo "$t FAILED (exit $rc); input kept in $artifacts" >&2
        status=1
    fi
    line="$t: $runs executions in $elapsed s, $rate exec/s, coverage ${cov:-?}, $([ "$rc" -eq 0 ] && echo ok || echo FAILED)"
    [ "$restarts" -gt 0 ] && line="$line ($restarts unconfirmed timeouts on a busy machine)"
    echo "$line"
    summary+=("$line")
done
if [ ${#summary[@]} -gt 1 ]; then
    echo "== fuzz summary"
    printf '%s\n' "${summary[@]}"
fi
exit "$status"
