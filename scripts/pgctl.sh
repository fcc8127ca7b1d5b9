#!/usr/bin/env bash
# Starts or stops a private PostgreSQL instance on loopback.
#   pgctl.sh start DATADIR PORT [fast]   initialises the folder if needed, starts the server
#                                        and creates (or updates) the program's login
#   pgctl.sh stop  DATADIR
#   pgctl.sh status DATADIR                exit status 0 when the server of DATADIR runs
#
# The instance's superuser is the system account that runs the server
# ("postgres" as root, else the calling user). It logs in only through the
# instance's own Unix socket, by that account (peer), with no password, and
# only this script uses it. The program's login ($ZANDOR_DB_USER, default
# sysdba) may create databases and owns them, but is no superuser; its
# password is $ZANDOR_DB_PASSWORD, which the caller must give (localdb.sh
# generates one at first set-up). Over TCP every login needs its password.
# "fast" turns off durability (for the throw-away test instance only).
set -euo pipefail
cmd=${1:?start|stop}; data=${2:?data folder}; port=${3:-54320}; mode=${4:-}
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)
[ -n "$bindir" ] || { echo "PostgreSQL server binaries not found" >&2; exit 1; }
login=${ZANDOR_DB_USER:-sysdba}
marker=zandor-peer-superuser   # folders made before this scheme lack it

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
  status)
    [ -f "$data/PG_VERSION" ] && as_pg "$bindir/pg_ctl" -D "$data" status >/dev/null 2>&1
    exit ;;
  start) ;;
  *) echo "usage: $0 start|stop|status DATADIR [PORT]" >&2; exit 2 ;;
esac

# True when something accepts connections on the loopback port.
port_taken() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
port_message() {
  echo "Port $port on 127.0.0.1 is already in use by another program, so the local database cannot start there." >&2
  echo "Pick a free port with ZANDOR_DB_PORT, for example: ZANDOR_DB_PORT=$((port + 1)) scripts/run.sh" >&2
  echo "The database server's log is $data/server.log" >&2
}
case "$login" in
  *[!a-z0-9_]*|"") echo "ZANDOR_DB_USER must be lower-case letters, digits and _" >&2; exit 2 ;;
esac
[ -n "${ZANDOR_DB_PASSWORD:-}" ] || { echo "pgctl.sh: ZANDOR_DB_PASSWORD is not set" >&2; exit 2; }

# The socket lives in the data folder (mode 700), unless that path is too
# long for a socket name; then in /tmp (still peer-checked).
sockdir=$data
[ ${#data} -lt 80 ] || sockdir=/tmp

if [ -f "$data/PG_VERSION" ] && [ ! -f "$data/$marker" ]; then
  # made by an older set-up whose program login was the superuser
  if [ "$mode" = fast ]; then
    "$0" stop "$data"
    rm -rf "$data"
  else
    echo "The database folder $data was made by an older set-up whose login is a superuser." >&2
    echo "Move it aside (back up with pg_dump first if it holds data you need) and run again." >&2
    exit 1
  fi
fi

mkdir -p "$data"
if [ "$(id -u)" = 0 ]; then chown postgres:postgres "$data"; fi
chmod 700 "$data"
if [ ! -f "$data/PG_VERSION" ]; then
  as_pg "$bindir/initdb" -D "$data" -E UTF8 --locale=C.UTF-8 \
        --auth-local=peer --auth-host=scram-sha-256 >/dev/null
  {
    echo "listen_addresses = '127.0.0.1'"
    echo "port = $port"
    echo "unix_socket_directories = '$sockdir'"
    echo "unix_socket_permissions = 0700"
    echo "max_connections = 200"
    echo "shared_buffers = 128MB"
    if [ "$mode" = fast ]; then
      echo "fsync = off"; echo "synchronous_commit = off"; echo "full_page_writes = off"
      # a large site's exchange writes gigabytes of log: a checkpoint every
      # few seconds would write the same pages out again and again
      echo "max_wal_size = 4GB"
      # the concurrency tests provoke deadlocks; find them quickly
      echo "deadlock_timeout = 50ms"
    fi
  } | as_pg tee -a "$data/postgresql.conf" >/dev/null
  as_pg touch "$data/$marker"
fi

# The write-ahead log of a durable instance (fsync stays on): a bill's save
# writes a few hundred catalogue and stock pages, each first written after a
# checkpoint as a whole page image; compressed images and rarer checkpoints
# make that a fraction of the log. Added once, also to folders made before.
walmark="# zandor: write-ahead log"
walnew=
if [ "$mode" != fast ] && ! grep -qF "$walmark" "$data/postgresql.conf"; then
  compression=pglz
  if as_pg "$bindir/postgres" -D "$data" -C wal_compression -c wal_compression=lz4 >/dev/null 2>&1; then
    compression=lz4
  fi
  {
    echo "$walmark"
    echo "wal_compression = $compression"
    echo "max_wal_size = 4GB"
    echo "checkpoint_timeout = 30min"
  } | as_pg tee -a "$data/postgresql.conf" >/dev/null
  walnew=1
fi

# The server's page cache: a quarter of the machine's memory, between 128 MB
# and 2 GB. A shop's catalogue, stock and a year of lines are gigabytes; in
# 128 MB a bulk write (a site's exchange, an import, a rebuild) reads and
# evicts pages throughout. Added once, also to folders made before; a running
# server takes it at its next start.
memmark="# zandor: page cache"
if ! grep -qF "$memmark" "$data/postgresql.conf"; then
  memkb=$(awk '/^MemTotal:/ { print $2 }' /proc/meminfo 2>/dev/null || true)
  cachemb=$(( ${memkb:-0} / 4096 ))
  [ "$cachemb" -ge 128 ] || cachemb=128
  [ "$cachemb" -le 2048 ] || cachemb=2048
  {
    echo "$memmark"
    echo "shared_buffers = ${cachemb}MB"
  } | as_pg tee -a "$data/postgresql.conf" >/dev/null
fi

if ! as_pg "$bindir/pg_ctl" -D "$data" status >/dev/null 2>&1; then
  # Another program on the port: pg_ctl would only say "could not start".
  if port_taken "$port"; then port_message; exit 1; fi
  # The port is given at each start, so a folder set up under another port
  # follows the caller.
  if ! as_pg "$bindir/pg_ctl" -D "$data" -l "$data/server.log" -o "-p $port" -w -t 60 start >/dev/null 2>&1; then
    if grep -qE 'could not bind|Address already in use' "$data/server.log" 2>/dev/null; then
      port_message
    else
      echo "The local database server did not start. Its log is $data/server.log; the last lines:" >&2
      tail -n 5 "$data/server.log" >&2 2>/dev/null || true
    fi
    exit 1
  fi
elif [ -n "$walnew" ]; then
  # already running: the log settings take effect on a reload
  as_pg "$bindir/pg_ctl" -D "$data" reload >/dev/null
fi

# The program's login, with the password of this set-up. psql takes the
# password from the environment (never the command line) and a failing
# statement is not written to the server log.
superuser=$(as_pg id -un)
printf '%s\n' \
  "\\getenv pw ZANDOR_DB_PASSWORD" \
  "set log_min_error_statement = panic;" \
  "set log_statement = 'none';" \
  "select case when exists (select 1 from pg_roles where rolname = :'login')" \
  "            then format('alter role %I login createdb nosuperuser nocreaterole password %L', :'login', :'pw')" \
  "            else format('create role %I login createdb nosuperuser nocreaterole password %L', :'login', :'pw') end" \
  "\\gexec" |
  as_pg "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$sockdir" -p "$port" -U "$superuser" -d postgres \
        -v login="$login" >/dev/null
