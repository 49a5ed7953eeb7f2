#!/usr/bin/env bash
# Prepares a Debian 12 machine to build, test and run Brindell, then builds
# it into build/. Safe to run again: installed packages, fetched fonts and an
# existing build folder are reused.
#
#   scripts/setup.sh [target...]   (default: every target)
#   scripts/setup.sh --no-build    (packages and fonts only)
#
# Run as root, or as a user who may use sudo (needed only while packages are
# missing).
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
readonly REPO
readonly BUILD_DIR="$REPO/build"
readonly FONT_DIR="$REPO/assets/fonts"

readonly PACKAGES=(
    build-essential cmake ninja-build pkg-config
    # Links the ninety-odd test executables several times faster.
    lld
    qt6-base-dev libqt6opengl6-dev qcoro-qt6-dev
    # The menu's SVG pictures are read through its image plugin.
    libqt6svg6
    libmariadb-dev libssl-dev libsodium-dev nlohmann-json3-dev libbenchmark-dev
    mariadb-server poppler-utils qpdf xvfb xauth imagemagick
    # The scripts themselves: certificates and the font download.
    openssl ca-certificates npm
)

# Font packages: name@version, then the sha512 integrity the registry
# publishes for that tarball.
readonly FONT_PACKAGES=(
    "@expo-google-fonts/poppins@0.4.1 LiX5oEryJqDt3UmWwr4oqf11hGMz/JEffkkNcZ3UtGwyoMFzXmBmTwcrAWrEttxypxmLNmPykDg+CY2VjKve9A=="
    "@expo-google-fonts/montserrat@0.4.2 Xyq7rKJhhZOE1Xk4wKSSVoUeOkFmQEMhtZ3pdFrgYckGZMs115Apmld1AI8Ju+yrl5GzDdfRCCqRr33dvEDYUA=="
    "@expo-google-fonts/lora@0.4.2 Bnofh2mIOUKp4KUS48VjaBgug4lQOcw/ftU0NFv5OPtiutL422//G1v63xDZEMUEL6ft4fi5q94/uKcpDjbPag=="
)
# Files the program compiles in (CMakeLists.txt lists the same), and where
# they sit in the unpacked tarballs. A checkout that lacks any of them
# fetches again, so a file added here reaches existing checkouts on their
# next set-up.
readonly REQUIRED_FONTS=(
    "poppins/package/300Light/Poppins_300Light.ttf Poppins-Light.ttf"
    "poppins/package/400Regular/Poppins_400Regular.ttf Poppins-Regular.ttf"
    "poppins/package/500Medium/Poppins_500Medium.ttf Poppins-Medium.ttf"
    "poppins/package/600SemiBold/Poppins_600SemiBold.ttf Poppins-SemiBold.ttf"
    "poppins/package/700Bold/Poppins_700Bold.ttf Poppins-Bold.ttf"
    "montserrat/package/400Regular/Montserrat_400Regular.ttf Montserrat-Regular.ttf"
    "montserrat/package/700Bold/Montserrat_700Bold.ttf Montserrat-Bold.ttf"
    "montserrat/package/900Black/Montserrat_900Black.ttf Montserrat-Black.ttf"
    "lora/package/400Regular/Lora_400Regular.ttf Lora-Regular.ttf"
)
FONT_WORK=""
cleanup() { if [[ -n "$FONT_WORK" ]]; then rm -rf "$FONT_WORK"; fi; }
trap cleanup EXIT

log() { echo "setup: $*" >&2; }
die() { echo "setup: $*" >&2; exit 1; }

# Runs a command as root: directly when we are root, else through sudo.
as_root() {
    if (( EUID == 0 )); then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        die "packages are missing and this is neither root nor a user with sudo: run as root"
    fi
}

is_installed() {
    [[ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true)" == "install ok installed" ]]
}

install_packages() {
    local missing=() pkg
    for pkg in "${PACKAGES[@]}"; do
        if [[ "$pkg" == npm ]] && command -v npm >/dev/null 2>&1; then
            continue  # any npm will do for `npm pack`
        fi
        is_installed "$pkg" || missing+=("$pkg")
    done
    if (( ${#missing[@]} == 0 )); then
        log "all Debian packages are installed"
        return
    fi
    log "installing: ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

fonts_present() {
    local entry
    for entry in "${REQUIRED_FONTS[@]}"; do
        [[ -s "$FONT_DIR/${entry##* }" ]] || return 1
    done
}

sha512_integrity() {
    openssl dgst -sha512 -binary "$1" | openssl base64 -A
}

fetch_fonts() {
    if fonts_present; then
        log "fonts are in place"
        return
    fi
    local work entry wanted expected name tarball actual source target
    work=$(mktemp -d)
    FONT_WORK=$work
    for entry in "${FONT_PACKAGES[@]}"; do
        wanted=${entry% *}
        expected=${entry##* }
        name=${wanted%@*}
        name=${name##*/}
        mkdir -p "$work/$name"
        log "fetching $wanted"
        (cd "$work/$name" && npm pack --silent "$wanted" >/dev/null) || die "npm pack $wanted failed"
        tarball=$(find "$work/$name" -maxdepth 1 -name '*.tgz' -print -quit)
        [[ -n "$tarball" ]] || die "npm pack $wanted produced no tarball"
        actual=$(sha512_integrity "$tarball")
        if [[ "$actual" != "$expected" ]]; then
            die "integrity mismatch for $wanted: expected sha512-$expected, got sha512-$actual"
        fi
        tar -xzf "$tarball" -C "$work/$name"
    done
    mkdir -p "$FONT_DIR"
    for entry in "${REQUIRED_FONTS[@]}"; do
        source="$work/${entry% *}"
        target="$FONT_DIR/${entry##* }"
        [[ -s "$source" ]] || die "font ${entry% *} is missing from its package"
        install -m 644 "$source" "$target"
    done
    rm -rf "$work"
    FONT_WORK=""
    log "fonts copied to $FONT_DIR"
}

build() {
    if [[ -f "$BUILD_DIR/CMakeCache.txt" ]]; then
        # Keep the folder's own generator and options.
        cmake -S "$REPO" -B "$BUILD_DIR"
    else
        local launcher=()
        if command -v ccache >/dev/null 2>&1; then
            launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
        fi
        cmake -S "$REPO" -B "$BUILD_DIR" -G Ninja "${launcher[@]}"
    fi
    local targets=()
    (( $# == 0 )) || targets=(--target "$@")
    cmake --build "$BUILD_DIR" --parallel "$(nproc)" "${targets[@]}"
}

install_packages
fetch_fonts
if [[ "${1:-}" == --no-build ]]; then
    log "done (nothing built)"
    exit 0
fi
build "$@"
log "done: $BUILD_DIR"
