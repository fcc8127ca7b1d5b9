#!/usr/bin/env bash
# Holds the machine at a given number of runnable processes, as a shop's
# server is during a stocktake or an exchange, so that a benchmark can be
# timed "under load" and the figure compared with its bare statement of the
# same minutes:
#
#   bench/load.sh 25 &      ... run the benchmark ...      kill %1
#
# Every two seconds it reads the count of processes running or waiting on
# the disk (/proc/stat procs_running + procs_blocked, what the load average
# averages), which counts whatever else runs too: builds, other benchmarks, other
# keepers, and starts or stops busy loops of its own to close the gap. The
# 1-minute load average follows within a minute or two; state that figure
# (uptime) beside each measurement. Its loops end with it.
set -euo pipefail
target=${1:-25}
pids=()
stop() { [ ${#pids[@]} -eq 0 ] || kill "${pids[@]}" 2>/dev/null || true; exit 0; }
trap stop INT TERM EXIT
running() {
  # Three samples, the median, so that a spike of short processes does not
  # swing the count; minus one for this reading itself.
  local a b c
  a=$(awk '/procs_(running|blocked)/ {n += $2} END {print n}' /proc/stat); sleep 0.3
  b=$(awk '/procs_(running|blocked)/ {n += $2} END {print n}' /proc/stat); sleep 0.3
  c=$(awk '/procs_(running|blocked)/ {n += $2} END {print n}' /proc/stat)
  printf '%s\n' "$a" "$b" "$c" | sort -n | sed -n 2p | awk '{print $1 - 1}'
}
while :; do
  n=$(running)
  if [ "$n" -lt $((target - 1)) ]; then
    for _ in $(seq $((target - n))); do
      ( while :; do :; done ) &
      pids+=($!)
    done
  elif [ "$n" -gt $((target + 1)) ] && [ ${#pids[@]} -gt 0 ]; then
    drop=$((n - target))
    [ "$drop" -le ${#pids[@]} ] || drop=${#pids[@]}
    kill "${pids[@]:0:$drop}" 2>/dev/null || true
    pids=("${pids[@]:$drop}")
  fi
  sleep 1.4
done
