#!/usr/bin/env bash
# Renders the window with a sample image open, its context menu, the number box, the about
# box, the open picker, a message box, the undo question, the progress dialog and a drag over
# the list to docs/*.png (offscreen, no display needed); then the Windows window, its number box
# and about box under Wine to docs/win-*.png (Wine's null display driver: no X server either).
# Installs what it needs first.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/deps.sh"
# shellcheck disable=SC2086
zolt_ensure_packages $ZOLT_BUILD_PACKAGES libgtest-dev genisoimage python3 fonts-noto-cjk

build="${ZOLT_BUILD_DIR:-$root/build-screenshot}"  # any configured build folder may be reused
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOLT_BUILD_UI=ON \
        -DZOLT_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j2 --target test_ui >/dev/null

mkdir -p "$root/docs"
if ! log=$(QT_QPA_PLATFORM=offscreen ZOLT_SCREENSHOT_DIR="$root/docs" \
    "$build/tests/test_ui" --gtest_filter='Screenshots.*' 2>&1); then
    echo "$log" | tail -n 40
    echo "rendering the screenshots failed" >&2
    exit 1
fi
for f in main-window context-menu input-box about-box open-picker message-box undo-question progress drop-hint; do
    echo "docs/$f.png"
done

# The Windows window: the view test draws each window as it prints itself.
# shellcheck disable=SC2086
zolt_ensure_packages $ZOLT_WINDOWS_PACKAGES $ZOLT_WINE_PACKAGES xorriso p7zip-full
ZOLT_JOBS=2 "$root/scripts/build-windows.sh" >/dev/null
cmake --build "$root/build-windows" -j2 --target zolt_win32_view_test >/dev/null
docs_win="Z:${root//\//\\}\\docs"
if ! log=$(ZOLT_SHOT_DIR="$docs_win" "$root/tests/windows/run_view_test.sh" 2>&1); then
    echo "$log" | tail -n 40
    echo "rendering the Windows screenshots failed" >&2
    exit 1
fi
for f in win-main-window win-input-box win-about-box; do
    echo "docs/$f.png"
done
