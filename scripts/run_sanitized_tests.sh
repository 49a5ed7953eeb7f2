#!/usr/bin/env bash
# Builds Brindell with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ (benchmarks off) and runs the quick tests under them against a
# throwaway TLS MariaDB server. Any report fails its test. Extra arguments go
# to ctest, e.g.
#   scripts/run_sanitized_tests.sh -R test_sql_params
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
readonly REPO
readonly BUILD_DIR="$REPO/build-asan"
readonly SANITIZE="-fsanitize=address,undefined -fno-omit-frame-pointer"

"$REPO/scripts/setup.sh" --no-build

if [[ ! -f "$BUILD_DIR/CMakeCache.txt" ]]; then
    launcher=()
    if command -v ccache >/dev/null 2>&1; then
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S "$REPO" -B "$BUILD_DIR" -G Ninja -DBRINDELL_BENCH=OFF \
        -DCMAKE_CXX_FLAGS="$SANITIZE" \
        -DCMAKE_EXE_LINKER_FLAGS="$SANITIZE" \
        "${launcher[@]}"
else
    cmake -S "$REPO" -B "$BUILD_DIR"
fi
cmake --build "$BUILD_DIR" --parallel "$(nproc)"

SERVER_DIR=$(mktemp -d "${TMPDIR:-/tmp}/brindell-asan-db.XXXXXX")
readonly SERVER_DIR

# shellcheck disable=SC2317  # called by the EXIT trap
cleanup() {
    "$REPO/scripts/db_server.sh" stop "$SERVER_DIR" || true
    rm -rf "$SERVER_DIR"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"$REPO/scripts/db_server.sh" start "$SERVER_DIR"
# shellcheck source=/dev/null  # written by db_server.sh
source "$SERVER_DIR/env"
export BRINDELL_SCHEMA="$REPO/db/schema.sql"

# An address report ends its test with a failure; undefined behaviour too.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure -j2 -L quick "$@" || status=$?
exit "$status"
