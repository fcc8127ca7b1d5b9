#!/usr/bin/env bash
# Runs the clerk-path benchmarks (save, entry, export) on a durable private
# PostgreSQL instance of their own (fsync on, unlike the test instance):
#
#   bench/run.sh [BUILD_DIR] [BOOKS ...]      default: build, 100000 1000000
#
# The build must have the benchmarks (cmake -DZANDOR_BENCH=ON). The instance
# lives in $ZANDOR_BENCH_PGDATA (default .pgbench/ of the checkout) on port
# $ZANDOR_BENCH_PORT (default 54330) and is stopped at the end. Each
# catalogue size is generated once into its own database
# (zandor_bench_<books>) and kept for later runs.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
[ $# -gt 0 ] && shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000 1000000)
data=${ZANDOR_BENCH_PGDATA:-$here/.pgbench}
port=${ZANDOR_BENCH_PORT:-54330}
secret=$data.password
if [ ! -f "$secret" ]; then
  (umask 077; head -c 18 /dev/urandom | base64 | tr -d '/+=' > "$secret")
fi
export ZANDOR_DB_PASSWORD=$(cat "$secret")
"$here/scripts/pgctl.sh" start "$data" "$port"
trap '"$here/scripts/pgctl.sh" stop "$data"' EXIT
export ZANDOR_BENCH_PORT=$port ZANDOR_BENCH_PASSWORD=$ZANDOR_DB_PASSWORD
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), $(free -g | awk '/Mem:/ {print $2}') GB"
# The windows are timed on an X display (Xvfb) where there is one: the
# headless platform answers what X11 asks the display server for (the
# pointer's place, for one) without a round trip, and so hides its cost.
# ZANDOR_BENCH_DISPLAY=offscreen keeps them headless.
run=()
if [ "${ZANDOR_BENCH_DISPLAY:-x11}" != offscreen ] && command -v xvfb-run >/dev/null; then
  run=(xvfb-run -a -s "-screen 0 1400x900x24" env QT_QPA_PLATFORM=xcb)
  echo "display: Xvfb (xcb)"
else
  export QT_QPA_PLATFORM=offscreen
  echo "display: none (offscreen; install xvfb to time the windows on an X display)"
fi
for b in save_bench entry_bench export_bench; do
  "${run[@]}" "$build/bench/$b" "${sizes[@]}"
done
