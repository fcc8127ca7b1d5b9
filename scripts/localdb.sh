#!/usr/bin/env bash
# Starts the private local PostgreSQL instance (loopback, port 54320) and
# creates or upgrades the business database "durudid" and the practice
# database "sample", then writes their data sources. Safe to run again.
#   localdb.sh status   exit status 0 when the local instance runs
#   localdb.sh stop     stops it
#
# The program's database login (sysdba, no superuser) gets the password
# $ZANDOR_DB_PASSWORD when it is given; otherwise the one this set-up
# generated earlier (kept only in the data-source file, mode 0600), or a new
# random one at the first set-up.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${ZANDOR_BUILD_DIR:-$ROOT/build}
PORT=${ZANDOR_DB_PORT:-54320}

if [ -n "${ZANDOR_PGDATA:-}" ]; then
  DATA=$ZANDOR_PGDATA
elif [ "$(id -u)" = 0 ] && ! runuser -u postgres -- test -x "$ROOT"; then
  # The server runs as "postgres", which cannot reach this checkout.
  DATA=/var/lib/zandor/pgdata
  mkdir -p /var/lib/zandor
else
  DATA=$ROOT/.pgdata
fi

case "${1:-}" in
  status|stop) exec "$ROOT/scripts/pgctl.sh" "$1" "$DATA" ;;
  "") ;;
  *) echo "usage: $0 [status|stop]" >&2; exit 2 ;;
esac

# The password the data source "durudid" holds for this port, if any (the
# built-in default of the setting does not count: it is no secret).
stored_password() {
  local file=${ODBCINI:-$HOME/.odbc.ini}
  [ -r "$file" ] || return 0
  awk -v port="$PORT" '
    /^\[/ { sec = tolower($0); next }
    sec == "[durudid]" && /^[Pp]ort=/ { p = substr($0, 6) }
    sec == "[durudid]" && /^[Pp]assword=/ { pw = substr($0, 10) }
    END { if (p == port && pw != "" && pw != "518027") print pw }' "$file"
}

if [ -z "${ZANDOR_DB_PASSWORD:-}" ]; then
  ZANDOR_DB_PASSWORD=$(stored_password)
  if [ -z "$ZANDOR_DB_PASSWORD" ]; then
    ZANDOR_DB_PASSWORD=$(tr -dc 'A-Za-z0-9' < /dev/urandom | head -c 24 || true)
  fi
fi
export ZANDOR_DB_PASSWORD

"$ROOT/scripts/pgctl.sh" start "$DATA" "$PORT"
# ZANDOR_SITE=n makes this installation site n of a chain (its department
# code, shop number and book-id band; see README, "Two sites of a chain").
SITE_ARGS=()
if [ -n "${ZANDOR_SITE:-}" ]; then SITE_ARGS=(--site "$ZANDOR_SITE"); fi
"$BUILD_DIR/app/zandor-dbsetup" --port "$PORT" --write-datasource "${SITE_ARGS[@]}" durudid sample >/dev/null
echo "Local database ready on 127.0.0.1:$PORT (data in $DATA)"
