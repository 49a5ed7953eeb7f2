#!/usr/bin/env bash
# Builds the quick tests with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ (nothing else: no program, reliability suite or
# benchmark) and runs them under the sanitizers against a throwaway TLS
# MariaDB server. Any report fails its test. Extra arguments go to ctest,
# e.g.
#   scripts/run_sanitized_tests.sh -R test_sql_params
#   scripts/run_sanitized_tests.sh --build-only   (build, run nothing)
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
readonly REPO
readonly BUILD_DIR="$REPO/build-asan"
readonly SANITIZE="-fsanitize=address,undefined -fno-omit-frame-pointer"
# -O1 keeps the instrumented code quick to build and run; -g1 still gives
# every report its file and line.
readonly OPTIMIZE="-O1 -g1 -DNDEBUG"

build_only=false
if [[ "${1:-}" == --build-only ]]; then
    build_only=true
    shift
fi

"$REPO/scripts/setup.sh" --no-build

configure=(-S "$REPO" -B "$BUILD_DIR")
if [[ ! -f "$BUILD_DIR/CMakeCache.txt" ]]; then
    configure+=(-G Ninja)
    if command -v ccache >/dev/null 2>&1; then
        configure+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
fi
cmake "${configure[@]}" -DBRINDELL_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$OPTIMIZE" \
    -DCMAKE_CXX_FLAGS="$SANITIZE" \
    -DCMAKE_EXE_LINKER_FLAGS="$SANITIZE"
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target brindell_quick_tests
if $build_only; then
    exit 0
fi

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
