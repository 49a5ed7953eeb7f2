#!/usr/bin/env bash
# Builds Brindell and runs its tests against a throwaway TLS MariaDB server
# that lives only for this run. Extra arguments go to ctest, e.g.
#   scripts/run_tests.sh -R test_sql_params
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
readonly REPO

"$REPO/scripts/setup.sh"

SERVER_DIR=$(mktemp -d "${TMPDIR:-/tmp}/brindell-test-db.XXXXXX")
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

status=0
ctest --test-dir "$REPO/build" --output-on-failure -j2 "$@" || status=$?
exit "$status"
