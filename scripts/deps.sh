# Sourced by run.sh and test.sh: installs the Debian packages the build and the tests need.
# Quiet and quick when everything is present; 'apt-get update' only when something is missing.

zolt_missing_packages() {
    local p missing=()
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    echo "${missing[@]}"
}

zolt_ensure_packages() {
    local missing
    if ! command -v dpkg-query >/dev/null 2>&1; then
        echo "This machine has no dpkg/apt-get. Install these packages by hand: $*" >&2
        return 1
    fi
    missing=$(zolt_missing_packages "$@")
    [ -z "$missing" ] && return 0
    if ! command -v apt-get >/dev/null 2>&1; then
        echo "Missing packages and no apt-get to install them: $missing" >&2
        return 1
    fi
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Installing: $missing" >&2
    $sudo apt-get update -qq >/dev/null || { echo "apt-get update failed" >&2; return 1; }
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing >/dev/null \
        || { echo "apt-get install failed for: $missing" >&2; return 1; }
}

# What the program needs to build and run.
# gettext: msgfmt compiles the message catalogues (po/) into the program.
# qt6-translations-l10n: Qt's own dialogs and buttons in the window's language (Chinese).
# liblzma-dev: xdelta patches with lzma secondary compression; dpkg-dev: unpacking the source
# packages scripts/fetch-sources.sh fetches (the xdelta3 library).
ZOLT_BUILD_PACKAGES="g++ cmake ninja-build gettext qt6-base-dev libgl-dev fonts-noto-cjk qt6-translations-l10n zlib1g-dev liblzma-dev dpkg-dev"
# What the tests and benchmarks need: fixture builders, independent readers, baselines.
ZOLT_TEST_PACKAGES="libgtest-dev genisoimage libcdio-utils p7zip-full python3 python3-pycdlib zlib1g-dev liblz4-dev python3-lz4 xorriso xdelta3 clang libclang-rt-14-dev"
# The Windows cross-build (scripts/build-windows.sh) and the tests of what it builds, under Wine.
ZOLT_WINDOWS_PACKAGES="cmake ninja-build gettext g++-mingw-w64-x86-64-posix libz-mingw-w64-dev"
ZOLT_WINE_PACKAGES="wine64"
# Making and checking the packages (scripts/package.sh, tests/package/check_packages.sh).
ZOLT_PACKAGE_PACKAGES="dpkg-dev lintian desktop-file-utils appstream zip unzip xvfb xauth x11-utils"

# CMake options for Debian's build flags, hardening included (bind now too): the tested build
# and the packaged one are the same build.
zolt_debian_cmake_flags() {
    # From the project's folder: the flags map it to "." in the debug data.
    local get=(env -C "${root:-.}" DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get) cppflags
    cppflags="$("${get[@]}" CPPFLAGS)"
    # The folder's mapping for the debug data only: the error records' source names keep the
    # project's own mapping (src/...), which -ffile-prefix-map would override.
    local debug_only='s/-ffile-prefix-map=/-fdebug-prefix-map=/g'
    printf '%s\n' -DCMAKE_INSTALL_PREFIX=/usr \
        "-DCMAKE_CXX_FLAGS=$("${get[@]}" CXXFLAGS | sed "$debug_only") $cppflags" \
        "-DCMAKE_C_FLAGS=$("${get[@]}" CFLAGS | sed "$debug_only") $cppflags" \
        "-DCMAKE_EXE_LINKER_FLAGS=$("${get[@]}" LDFLAGS)" \
        "-DCMAKE_MODULE_LINKER_FLAGS=$("${get[@]}" LDFLAGS)"
}
