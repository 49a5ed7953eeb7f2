#!/usr/bin/env bash
# Builds Brindell, starts (or reuses) a local demo database with sample
# patients, stock and expenses, points the program's settings at it and
# starts the program. The demo server keeps its data between runs in
#   ${BRINDELL_DEMO_DIR:-$HOME/.local/share/brindell-demo}
# Stop it with:  scripts/db_server.sh stop <that folder>/server
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
readonly REPO
readonly DEMO_DIR="${BRINDELL_DEMO_DIR:-$HOME/.local/share/brindell-demo}"
readonly SERVER_DIR="$DEMO_DIR/server"
readonly DB_NAME=rezevurove
readonly ADMIN_USER=admin
readonly DOWNLOAD_URL='http://127.0.0.1:9/bl_windows_update.exe'
readonly SETTINGS_FILE="${XDG_CONFIG_HOME:-$HOME/.config}/Brindell/settings.ini"

log() { echo "demo: $*" >&2; }
die() { echo "demo: $*" >&2; exit 1; }

# SQL text literal: backslashes and single quotes doubled.
sql_text() {
    local value=${1//\\/\\\\}
    printf "'%s'" "${value//\'/\'\'}"
}

db() {
    mariadb --no-defaults -u"$(id -un)" --socket="$SERVER_DIR/sock" \
        --default-character-set=utf8mb4 "$@"
}

load_demo_database() {
    log "creating database $DB_NAME with the demo data"
    db -e "DROP DATABASE IF EXISTS $DB_NAME; CREATE DATABASE $DB_NAME CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci"
    db "$DB_NAME" <"$REPO/db/schema.sql"
    db "$DB_NAME" <"$REPO/db/demo.sql"
    touch "$DEMO_DIR/loaded"
}

# The newest "windows" release must carry this build's version, or sign-in
# holds the program at the update dialog.
publish_release() {
    local version current
    version=$(<"$REPO/build/version.txt")
    # Empty without a row; "=" marks a row, so an empty version still differs.
    current=$(db -N -B "$DB_NAME" -e "SELECT CONCAT('=', IFNULL(version, 'null'))
        FROM app_versions WHERE platform = 'windows' ORDER BY id DESC LIMIT 1")
    if [[ "$current" != "=$version" ]]; then
        db "$DB_NAME" -e "INSERT INTO app_versions (platform, version, download_url)
                          VALUES ('windows', $(sql_text "$version"), $(sql_text "$DOWNLOAD_URL"))"
        log "release row for version $version added"
    fi
}

# The demo administrator; its password is made once and kept beside the
# server, the database holds only its hash.
ensure_admin() {
    local password_file="$DEMO_DIR/admin_password" password hash
    if [[ ! -s "$password_file" ]]; then
        ( umask 077 && openssl rand -hex 8 >"$password_file" )
    fi
    chmod 600 "$password_file"
    password=$(<"$password_file")
    hash=$(printf '%s\n' "$password" | "$REPO/build/brindell_hash_password")
    # shellcheck disable=SC2016  # a literal prefix, not an expansion
    [[ "$hash" == '$argon2id$'* ]] || die "brindell_hash_password gave no hash"
    db "$DB_NAME" <<SQL
START TRANSACTION;
DELETE FROM users WHERE username = BINARY $(sql_text "$ADMIN_USER");
INSERT INTO users (username, name, role, password)
VALUES ($(sql_text "$ADMIN_USER"), 'Administrator', 'Admin', $(sql_text "$hash"));
COMMIT;
SQL
    ADMIN_PASSWORD=$password
}

# QSettings reads a bare value with a comma as a list: quote anything unusual.
ini_value() {
    local value=$1
    # A leading "@" would mark a typed value; commas would make a list.
    if [[ "$value" =~ ^[A-Za-z0-9._/:+-]*$ ]]; then
        printf '%s' "$value"
    else
        value=${value//\\/\\\\}
        printf '"%s"' "${value//\"/\\\"}"
    fi
}

# Rewrites the given section/key pairs of the INI file and keeps every other
# line as it was. Arguments: triples of section, key, value.
write_settings() {
    local file=$1; shift
    local dir tmp
    dir=$(dirname "$file")
    mkdir -p "$dir"
    tmp=$(mktemp "$dir/.settings.XXXXXX")
    chmod 600 "$tmp"
    local updates=()
    while (( $# >= 3 )); do
        updates+=("$1" "$2" "$(ini_value "$3")")
        shift 3
    done
    touch "$file"
    awk -v n="$(( ${#updates[@]} / 3 ))" '
        BEGIN {
            for (i = 1; i <= n; i++) {
                sec[i] = ARGV[3 * i - 2]; key[i] = ARGV[3 * i - 1]; val[i] = ARGV[3 * i]
                ARGV[3 * i - 2] = ""; ARGV[3 * i - 1] = ""; ARGV[3 * i] = ""
            }
            current = ""; blanks = 0
        }
        # Keys missing from a section go at its end, before its blank lines.
        function flush(section,   i) {
            for (i = 1; i <= n; i++)
                if (sec[i] == section && !done[i]) { print key[i] "=" val[i]; done[i] = 1 }
        }
        function hold_blanks() { for (; blanks > 0; blanks--) print "" }
        /^[ \t]*$/ { blanks++; next }
        /^[ \t]*\[.*\][ \t]*$/ {
            flush(current); hold_blanks()
            line = $0; sub(/^[ \t]*\[/, "", line); sub(/\][ \t]*$/, "", line)
            current = line; print; next
        }
        {
            hold_blanks()
            eq = index($0, "=")
            if (eq > 0) {
                k = substr($0, 1, eq - 1); gsub(/^[ \t]+|[ \t]+$/, "", k)
                for (i = 1; i <= n; i++)
                    if (sec[i] == current && key[i] == k) {
                        if (!done[i]) { print key[i] "=" val[i]; done[i] = 1 }
                        next
                    }
            }
            print
        }
        END {
            flush(current)
            for (i = 1; i <= n; i++)
                if (!done[i]) {
                    if (!(sec[i] in opened)) {
                        if (NR > 0 || added) print ""
                        print "[" sec[i] "]"; opened[sec[i]] = 1; added = 1
                    }
                    print key[i] "=" val[i]; done[i] = 1
                }
        }
    ' "${updates[@]}" "$file" >"$tmp"
    mv "$tmp" "$file"
    chmod 600 "$file"
}

# The demo needs only the program and the password tool.
"$REPO/scripts/setup.sh" brindell brindell_hash_password
[[ -x "$REPO/build/brindell" ]] || die "build/brindell was not built"

mkdir -p "$DEMO_DIR"
chmod 700 "$DEMO_DIR"
"$REPO/scripts/db_server.sh" start "$SERVER_DIR"
# shellcheck source=/dev/null  # written by db_server.sh
source "$SERVER_DIR/env"

if [[ ! -e "$DEMO_DIR/loaded" ]] || ! db -e "USE $DB_NAME" 2>/dev/null; then
    load_demo_database
fi
publish_release
ADMIN_PASSWORD=""
ensure_admin

write_settings "$SETTINGS_FILE" \
    database address "$BRINDELL_TEST_DB_HOST" \
    database port "$BRINDELL_TEST_DB_PORT" \
    database account "$BRINDELL_TEST_DB_ACCOUNT" \
    database password "$BRINDELL_TEST_DB_PASSWORD" \
    database name "$DB_NAME" \
    database ca_file "$BRINDELL_TEST_DB_CA" \
    probe host localhost
log "settings written to $SETTINGS_FILE"

echo "Demo sign-in: $ADMIN_USER / $ADMIN_PASSWORD"

cd "$REPO"
if [[ -z "${DISPLAY:-}" ]]; then
    log "no DISPLAY: running the program under xvfb-run (a virtual screen)"
    exec xvfb-run -a -s "-screen 0 1280x800x24" "$REPO/build/brindell"
fi
exec "$REPO/build/brindell"
