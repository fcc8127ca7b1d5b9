#!/usr/bin/env bash
# Starts or stops a private PostgreSQL instance on loopback.
#   pgctl.sh start DATADIR PORT [fast]   initialises the folder if needed and starts the server
#   pgctl.sh stop  DATADIR
# As root the server runs as the system user "postgres". The login
# sysdba (password from $ZANDOR_DB_PASSWORD, default 518027) is created.
# "fast" turns off durability (for the throw-away test instance only).
set -euo pipefail
cmd=${1:?start|stop}; data=${2:?data folder}; port=${3:-54320}; mode=${4:-}
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)
[ -n "$bindir" ] || { echo "PostgreSQL server binaries not found" >&2; exit 1; }
password=${ZANDOR_DB_PASSWORD:-518027}

as_pg() {
  if [ "$(id -u)" = 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

case "$cmd" in
  stop)
    if [ -f "$data/postmaster.pid" ]; then as_pg "$bindir/pg_ctl" -D "$data" -m fast -w stop >/dev/null || true; fi
    exit 0 ;;
  start) ;;
  *) echo "usage: $0 start|stop DATADIR [PORT]" >&2; exit 2 ;;
esac

mkdir -p "$data"
if [ "$(id -u)" = 0 ]; then chown postgres:postgres "$data"; fi
chmod 700 "$data"
if [ ! -f "$data/PG_VERSION" ]; then
  pwfile=$(mktemp)
  printf '%s\n' "$password" > "$pwfile"
  [ "$(id -u)" = 0 ] && chown postgres "$pwfile"
  as_pg "$bindir/initdb" -D "$data" -U sysdba --pwfile="$pwfile" -E UTF8 --locale=C.UTF-8 \
        --auth-local=scram-sha-256 --auth-host=scram-sha-256 >/dev/null
  rm -f "$pwfile"
  {
    echo "listen_addresses = '127.0.0.1'"
    echo "port = $port"
    echo "unix_socket_directories = ''"
    echo "max_connections = 200"
    echo "shared_buffers = 128MB"
    if [ "$mode" = fast ]; then
      echo "fsync = off"; echo "synchronous_commit = off"; echo "full_page_writes = off"
    fi
  } | as_pg tee -a "$data/postgresql.conf" >/dev/null
fi

if as_pg "$bindir/pg_ctl" -D "$data" status >/dev/null 2>&1; then
  exit 0
fi
# The port is given at each start, so a folder set up under another port
# follows the caller.
as_pg "$bindir/pg_ctl" -D "$data" -l "$data/server.log" -o "-p $port" -w -t 60 start >/dev/null
