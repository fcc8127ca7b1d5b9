#!/usr/bin/env bash
# Starts the private local PostgreSQL instance (loopback, port 54320) and
# creates or upgrades the business database "durudid" and the practice
# database "sample", then writes their data sources. Safe to run again.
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

"$ROOT/scripts/pgctl.sh" start "$DATA" "$PORT"
"$BUILD_DIR/app/zandor-dbsetup" --port "$PORT" --write-datasource durudid sample >/dev/null
echo "Local database ready on 127.0.0.1:$PORT (data in $DATA)"
