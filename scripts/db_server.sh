#!/usr/bin/env bash
# A private MariaDB server for tests and the demo: one folder holds its data,
# its certificates, its socket and its account; it listens on 127.0.0.1 only
# and accepts TLS connections only. The account `admins` may only read and
# change rows (see set_account); the OS user signs in over the socket for
# everything else.
#
#   scripts/db_server.sh start <folder> [--port N]
#   scripts/db_server.sh stop <folder>
#
# `start` writes <folder>/env, a file of exports to source:
#   BRINDELL_TEST_DB_HOST BRINDELL_TEST_DB_PORT BRINDELL_TEST_DB_ACCOUNT
#   BRINDELL_TEST_DB_PASSWORD BRINDELL_TEST_DB_CA BRINDELL_TEST_DB_SOCKET
#   BRINDELL_TEST_DB_BASE
# A running server in <folder> is reused; a stopped one is started again
# with the same data, port and password.
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
readonly REPO
readonly ACCOUNT=admins
readonly ACCOUNT_SQL="$REPO/db/desk_account.sql"
readonly READY_TIMEOUT_S=30
readonly STOP_TIMEOUT_S=60
readonly PORT_TRIES=20

die() { echo "db_server: $*" >&2; exit 1; }

usage() {
    echo "usage: $0 start <folder> [--port N] | stop <folder>" >&2
    exit 2
}

# The server is started as the calling user; mariadbd insists on --user when
# that is root. The same name signs in over the socket (unix_socket plugin).
os_user() { id -un; }

mariadbd_bin() {
    local candidate
    for candidate in /usr/sbin/mariadbd /usr/sbin/mysqld; do
        [[ -x "$candidate" ]] && { echo "$candidate"; return; }
    done
    command -v mariadbd || die "mariadbd not found (install mariadb-server)"
}

# Root client over the unix socket; the socket counts as a secure transport.
socket_client() {
    local base=$1; shift
    mariadb --no-defaults -u"$(os_user)" --socket="$base/sock" "$@"
}

server_pid() {
    local base=$1 pid
    [[ -s "$base/pid" ]] || return 1
    pid=$(<"$base/pid")
    [[ "$pid" =~ ^[0-9]+$ ]] || return 1
    is_our_server "$pid" "$base" || return 1
    echo "$pid"
}

# True when `pid` is a live mariadbd serving the data folder of `base`; keeps
# a stale pid file from making us signal an unrelated process.
is_our_server() {
    local pid=$1 base=$2 cmdline
    kill -0 "$pid" 2>/dev/null || return 1
    cmdline=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) || return 1
    [[ "$cmdline" == *mariadbd* || "$cmdline" == *mysqld* ]] || return 1
    [[ "$cmdline" == *"--datadir=$base/data "* ]]
}

# A server that is still starting (another `start` just launched it) gets the
# usual time to answer.
wait_until_answering() {
    local base=$1 pid=$2 waited=0
    until socket_client "$base" -e 'SELECT 1' >/dev/null 2>&1; do
        kill -0 "$pid" 2>/dev/null || die "the server in $base (pid $pid) ended; see $base/err.log"
        if (( waited >= READY_TIMEOUT_S * 10 )); then
            tail -n 40 "$base/err.log" >&2 || true
            die "the server in $base (pid $pid) does not answer"
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
}

port_in_use() {
    local port=$1
    # A successful connect means somebody listens there.
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null
}

random_port() {
    echo $(( 20000 + (RANDOM * 32768 + RANDOM) % 40000 ))
}

make_certificates() {
    local base=$1 work
    work=$(mktemp -d "$base/certs.XXXXXX")
    (
        cd "$work"
        openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Brindell Test CA" \
            -keyout ca-key.pem -out ca.pem 2>/dev/null
        openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
            -keyout server-key.pem -out server.csr 2>/dev/null
        printf '%s\n' 'subjectAltName=IP:127.0.0.1,DNS:localhost' 'basicConstraints=CA:FALSE' \
            'keyUsage=digitalSignature,keyEncipherment' 'extendedKeyUsage=serverAuth' >ext.cnf
        openssl x509 -req -in server.csr -CA ca.pem -CAkey ca-key.pem -CAcreateserial \
            -days 3650 -extfile ext.cnf -out server-cert.pem 2>/dev/null
    )
    # The CA key is not needed once the server certificate is signed.
    mv "$work/ca.pem" "$work/server-cert.pem" "$work/server-key.pem" "$base/"
    rm -rf "$work"
    chmod 644 "$base/ca.pem" "$base/server-cert.pem"
    chmod 600 "$base/server-key.pem"
}

initialise_data() {
    local base=$1 log attempt
    log="$base/install.log"
    # Its own folder for temporary tables: servers set up side by side
    # (the reliability suite starts several) share nothing. One more try
    # from scratch, since a set-up on a machine under heavy load has been
    # seen to lose one of its own temporary tables.
    mkdir -p "$base/tmp"
    for attempt in 1 2; do
        if mariadb-install-db --no-defaults --user="$(os_user)" --datadir="$base/data" \
            --tmpdir="$base/tmp" --auth-root-authentication-method=socket --skip-test-db \
            --skip-name-resolve >"$log" 2>&1; then
            return 0
        fi
        (( attempt == 1 )) && rm -rf "$base/data"
    done
    cat "$log" >&2
    die "mariadb-install-db failed in $base"
}

# Starts mariadbd on `port`; returns 0 once it answers, 3 when the port was
# taken, and exits on any other failure. The SQL mode is set strict on
# purpose: a value too long for its column must be refused, never cut.
launch() {
    local base=$1 port=$2 pid err_size waited
    rm -f "$base/sock" "$base/pid"
    mkdir -p "$base/tmp"
    touch "$base/err.log"
    err_size=$(stat -c %s "$base/err.log")
    "$(mariadbd_bin)" --no-defaults --user="$(os_user)" --datadir="$base/data" \
        --socket="$base/sock" --port="$port" --bind-address=127.0.0.1 --tmpdir="$base/tmp" \
        --skip-name-resolve --pid-file="$base/pid" --log-error="$base/err.log" \
        --ssl-ca="$base/ca.pem" --ssl-cert="$base/server-cert.pem" \
        --ssl-key="$base/server-key.pem" --require-secure-transport=ON \
        --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
        --innodb-buffer-pool-size=64M --innodb-flush-log-at-trx-commit=2 \
        --sql-mode=STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_AUTO_CREATE_USER,NO_ENGINE_SUBSTITUTION \
        --skip-log-bin </dev/null >>"$base/err.log" 2>&1 &
    pid=$!
    waited=0
    while (( waited < READY_TIMEOUT_S * 10 )); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid" 2>/dev/null || true
            if tail -c +"$((err_size + 1))" "$base/err.log" | grep -q -i -E "address already in use|bind on tcp/ip port"; then
                return 3
            fi
            echo "db_server: mariadbd exited during start-up; its log:" >&2
            tail -c +"$((err_size + 1))" "$base/err.log" >&2
            exit 1
        fi
        if socket_client "$base" -e 'SELECT 1' >/dev/null 2>&1; then
            return 0
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
    echo "db_server: mariadbd did not answer within ${READY_TIMEOUT_S}s; its log:" >&2
    tail -c +"$((err_size + 1))" "$base/err.log" >&2
    kill -TERM "$pid" 2>/dev/null || true
    exit 1
}

# Starts on the wanted port, or on a free one when none is wanted; a taken
# free port is replaced by another. Prints the port in use.
launch_on_free_port() {
    local base=$1 wanted=$2 port try rc
    for (( try = 1; try <= PORT_TRIES; try++ )); do
        if [[ -n "$wanted" ]]; then
            port=$wanted
        else
            port=$(random_port)
            port_in_use "$port" && continue
        fi
        rc=0
        launch "$base" "$port" || rc=$?
        if (( rc == 0 )); then
            echo "$port"
            return
        fi
        [[ -n "$wanted" ]] && die "port $wanted is taken"
    done
    die "no free port found after $PORT_TRIES tries"
}

# SQL text literal: backslashes and single quotes doubled.
sql_text() {
    local value=${1//\\/\\\\}
    printf "'%s'" "${value//\'/\'\'}"
}

# The program's account with the rights a clinic's server gives it
# (db/desk_account.sql: rows of `rezevurove` only, TLS only), and the same
# rights on the tests' databases, all named t_<hex>. Whatever needs more (the
# databases themselves, the schema, the tests' triggers, locks and server
# settings) is done over the socket by the OS user, an account no desk holds.
# Run at every start: a folder made when the account had every right loses
# them, and the rights are granted before anything is taken back.
set_account() {
    local base=$1 password=$2 host
    for host in 127.0.0.1 localhost; do
        {
            printf 'SET @desks = %s, @password = %s;\n' "$(sql_text "$host")" "$(sql_text "$password")"
            cat "$ACCOUNT_SQL"
            # shellcheck disable=SC2016  # SQL's quoted names, not an expansion
            printf 'GRANT SELECT, INSERT, UPDATE, DELETE ON `t\\_%%`.* TO %s@%s;\n' \
                "$(sql_text "$ACCOUNT")" "$(sql_text "$host")"
        } | socket_client "$base"
    done
}

write_env() {
    local base=$1 port=$2 password=$3 tmp
    tmp=$(mktemp "$base/env.XXXXXX")
    chmod 600 "$tmp"
    {
        printf 'export BRINDELL_TEST_DB_HOST=%q\n' 127.0.0.1
        printf 'export BRINDELL_TEST_DB_PORT=%q\n' "$port"
        printf 'export BRINDELL_TEST_DB_ACCOUNT=%q\n' "$ACCOUNT"
        printf 'export BRINDELL_TEST_DB_PASSWORD=%q\n' "$password"
        printf 'export BRINDELL_TEST_DB_CA=%q\n' "$base/ca.pem"
        printf 'export BRINDELL_TEST_DB_SOCKET=%q\n' "$base/sock"
        printf 'export BRINDELL_TEST_DB_BASE=%q\n' "$base"
    } >"$tmp"
    mv "$tmp" "$base/env"
    printf '%s\n' "$port" >"$base/port"
}

cmd_start() {
    local base=$1 wanted_port=$2 port password pid
    mkdir -p "$base"
    base=$(cd "$base" && pwd -P)
    chmod 700 "$base"
    # Unix socket paths are limited to 107 bytes.
    (( ${#base} + 5 <= 107 )) || die "folder path too long for a socket: $base"

    if pid=$(server_pid "$base"); then
        wait_until_answering "$base" "$pid"
        [[ -s "$base/password" && -s "$base/port" ]] || die "$base has a server but no account record"
        port=$(<"$base/port")
        [[ -z "$wanted_port" || "$wanted_port" == "$port" ]] \
            || die "server in $base already runs on port $port"
        set_account "$base" "$(<"$base/password")"
        write_env "$base" "$port" "$(<"$base/password")"
        echo "db_server: reusing the server in $base (pid $pid, port $port)" >&2
        return
    fi

    if [[ -d "$base/data/mysql" && -s "$base/password" ]]; then
        password=$(<"$base/password")
        [[ -s "$base/ca.pem" && -s "$base/server-cert.pem" && -s "$base/server-key.pem" ]] \
            || make_certificates "$base"
        if [[ -z "$wanted_port" && -s "$base/port" ]]; then
            port=$(<"$base/port")
            if port_in_use "$port"; then
                echo "db_server: port $port is taken now; choosing another" >&2
            else
                wanted_port=$port
            fi
        fi
        port=$(launch_on_free_port "$base" "$wanted_port")
        set_account "$base" "$password"
        write_env "$base" "$port" "$password"
        echo "db_server: restarted the server in $base on port $port" >&2
        return
    fi

    # A fresh folder (or one whose first set-up did not finish).
    rm -rf "$base/data" "$base/password" "$base/port" "$base/env"
    make_certificates "$base"
    initialise_data "$base"
    port=$(launch_on_free_port "$base" "$wanted_port")
    password=$(openssl rand -hex 24)
    set_account "$base" "$password"
    ( umask 077 && printf '%s\n' "$password" >"$base/password" )
    write_env "$base" "$port" "$password"
    echo "db_server: started a new server in $base on port $port" >&2
}

cmd_stop() {
    local base=$1 pid waited
    [[ -d "$base" ]] || { echo "db_server: no folder $base" >&2; return 0; }
    base=$(cd "$base" && pwd -P)
    if ! pid=$(server_pid "$base"); then
        echo "db_server: no server running in $base" >&2
        return 0
    fi
    kill -TERM "$pid"
    waited=0
    while kill -0 "$pid" 2>/dev/null; do
        (( waited < STOP_TIMEOUT_S * 10 )) || die "mariadbd (pid $pid) did not stop within ${STOP_TIMEOUT_S}s"
        sleep 0.1
        waited=$((waited + 1))
    done
    echo "db_server: stopped the server in $base" >&2
}

main() {
    (( $# >= 2 )) || usage
    local action=$1 folder=$2 port=""
    shift 2
    while (( $# > 0 )); do
        case $1 in
            --port)
                (( $# >= 2 )) || usage
                if ! [[ "$2" =~ ^[0-9]+$ ]] || (( $2 < 1 || $2 > 65535 )); then
                    die "bad port: $2"
                fi
                port=$2
                shift 2
                ;;
            *) usage ;;
        esac
    done
    case $action in
        start) cmd_start "$folder" "$port" ;;
        stop)
            [[ -z "$port" ]] || usage
            cmd_stop "$folder"
            ;;
        *) usage ;;
    esac
}

main "$@"
