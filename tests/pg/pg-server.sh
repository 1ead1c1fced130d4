#!/usr/bin/env bash
# A throw-away PostgreSQL server for the tests, on 127.0.0.1.
#
#   pg-server.sh start DIR   fresh cluster, role and database; writes DIR/server.ini
#   pg-server.sh stop DIR    stops the server recorded in DIR and removes its files
#
# The cluster lives in a temporary folder owned by the postgres user (when run as
# root), because that user may not be able to reach the build tree. Its settings
# are written into postgresql.conf, so a test can stop it and start it again with
# a plain `pg_ctl -D <datadir> start` (through runuser when root).
set -euo pipefail

usage() {
    echo "usage: $0 start|stop DIR" >&2
    exit 2
}
[ $# -eq 2 ] || usage
action=$1
dir=$2
ini=$dir/server.ini

say() { echo "pg-server: $*"; }
fail() {
    echo "pg-server: $*" >&2
    exit 1
}

# Root may not run the server: initdb refuses it. Anyone else runs it as themselves.
if [ "$(id -u)" -eq 0 ]; then
    owner=postgres
    id -u "$owner" >/dev/null 2>&1 || fail "no '$owner' user to run the server as"
    as_owner() { runuser -u "$owner" -- "$@"; }
else
    owner=$(id -un)
    as_owner() { "$@"; }
fi

ini_value() { sed -n "s/^$1=//p" "$ini" | head -n 1; }

stop_recorded() {
    [ -f "$ini" ] || return 0
    local datadir bindir base
    datadir=$(ini_value datadir)
    bindir=$(ini_value bindir)
    if [ -n "$datadir" ] && [ -f "$datadir/postmaster.pid" ] && [ -x "$bindir/pg_ctl" ]; then
        say "stopping the server in $datadir"
        as_owner "$bindir/pg_ctl" -D "$datadir" -m fast -w -t 30 stop >/dev/null ||
            say "pg_ctl stop failed; removing its files anyway"
    fi
    base=$(dirname "$datadir")
    # Only ever remove a folder this script made.
    case "$(basename "$base")" in
        vorlane-pg.*) [ -d "$base" ] && rm -rf -- "$base" && say "removed $base" ;;
    esac
    rm -f -- "$ini"
}

random_hex() {
    if command -v openssl >/dev/null 2>&1; then
        openssl rand -hex "$1"
    else
        head -c "$1" /dev/urandom | od -An -tx1 | tr -d ' \n'
    fi
}

start() {
    local bindir base datadir port superuser password started=0
    bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
    [ -n "$bindir" ] && [ -x "$bindir/initdb" ] || fail "no PostgreSQL server under /usr/lib/postgresql"

    stop_recorded
    mkdir -p -- "$dir"

    base=$(mktemp -d -t vorlane-pg.XXXXXX)
    chown "$owner": "$base"
    chmod 700 "$base"
    datadir=$base/data
    superuser=$owner
    # A failure from here on leaves nothing running and nothing behind.
    trap 'as_owner "$bindir/pg_ctl" -D "$datadir" -m immediate -w stop >/dev/null 2>&1 || true;
          rm -rf -- "$base"' ERR

    say "initdb in $datadir ($bindir)"
    as_owner "$bindir/initdb" -D "$datadir" -U "$superuser" --no-sync --auth-local=peer \
        --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$base/initdb.log" 2>&1 ||
        { cat "$base/initdb.log" >&2; false; }

    for _ in 1 2 3 4 5 6 7 8 9 10; do
        port=$((20000 + $(random_hex 2 | sed 's/^/0x/') % 25001))
        as_owner tee "$datadir/vorlane.conf" >/dev/null <<EOF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$base'
fsync = off
synchronous_commit = off
full_page_writes = off
EOF
        grep -q "^include_if_exists = 'vorlane.conf'" "$datadir/postgresql.conf" ||
            echo "include_if_exists = 'vorlane.conf'" | as_owner tee -a "$datadir/postgresql.conf" >/dev/null
        say "starting on 127.0.0.1:$port"
        if as_owner "$bindir/pg_ctl" -D "$datadir" -l "$base/server.log" -w -t 30 start >/dev/null; then
            started=1
            break
        fi
        say "start on port $port failed; trying another"
    done
    if [ "$started" -ne 1 ]; then
        tail -n 20 "$base/server.log" >&2 || true
        false
    fi

    password=$(random_hex 16)
    local psql=("$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$base" -p "$port" -U "$superuser" -d postgres)
    say "creating role and database vorlane_test"
    # The password goes through standard input, not the command line.
    echo "CREATE ROLE vorlane_test LOGIN PASSWORD '$password'" | as_owner "${psql[@]}"
    as_owner "${psql[@]}" -c "CREATE DATABASE vorlane_test OWNER vorlane_test"
    trap - ERR

    (
        umask 077
        cat >"$ini" <<EOF
[server]
host=127.0.0.1
port=$port
dbname=vorlane_test
user=vorlane_test
password=$password
datadir=$datadir
bindir=$bindir
EOF
    )
    say "ready; settings in $ini"
}

case "$action" in
    start) start ;;
    stop)
        if [ -f "$ini" ]; then
            stop_recorded
        else
            say "nothing recorded in $dir"
        fi
        ;;
    *) usage ;;
esac
