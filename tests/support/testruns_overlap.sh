#!/usr/bin/env bash
# Two more ctest runs on this build folder's test server, beside the run this
# check is part of: run A joins and holds its probe (testrun_probe) in the
# middle of its work; run B joins, works and leaves meanwhile; then A goes on
# and leaves. Both must pass, and the server and the template of the
# enclosing run must outlive them. A killed run, planted before A joins,
# must be gone (its file and its database) once A has joined.
#   testruns_overlap.sh TESTS_BUILD_DIR DATADIR PORT CTEST
# Each run gets a ctest folder of its own (so they do not write into the
# enclosing run's logs) holding the same four tests as the build folder:
# db_start, db_template, testrun_probe and db_stop.
set -euo pipefail
tests=$1 data=$2 port=$3 ctest=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
login=${ZANDOR_DB_USER:-sysdba}
runs=$data.runs
# the password testrun.sh keeps for the instance
ZANDOR_DB_PASSWORD=$(cat "$data.password")

sql() {
  PGPASSWORD=$ZANDOR_DB_PASSWORD psql -X -q -At -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U "$login" -d postgres "$@"
}
fail() {
  echo "FAIL: $*" >&2
  for r in a b; do
    [ -f "$work/$r.log" ] && { echo "--- run $r:" >&2; cat "$work/$r.log" >&2; }
  done
  exit 1
}
has_db() { [ "$(sql -c "select count(*) from pg_database where datname = '$1'")" = 1 ]; }
# True while ctest process "<pid>_<start time>" runs.
alive() {
  local stat fields
  stat=$(cat "/proc/${1%%_*}/stat" 2>/dev/null) || return 1
  read -r -a fields <<<"${stat##*) }"
  [ "${fields[19]}" = "${1#*_}" ]
}
# Every run file belongs to a run that still runs. (A database an ended run
# could not drop, held by the server's own autovacuum on a loaded machine,
# is dropped by the next run to join, as the killed run's below.)
only_live_runs() {
  local f
  for f in "$runs"/run-*; do
    [ -e "$f" ] || continue
    alive "${f##*/run-}" || fail "$1: the file of an ended run is left: $f"
  done
}

outer=$("$here/testrun.sh" tag)
work=$(mktemp -d)
mkfifo "$work/ready" "$work/go"
# held open both ways, so neither side's open waits for the other
exec 3<>"$work/ready" 4<>"$work/go"
cleanup() {
  echo go >&4 || true   # a held probe must not outlive the check
  wait || true
  rm -rf "$work"
}
trap cleanup EXIT

for r in a b; do
  mkdir "$work/$r"
  grep -E '^(add_test|set_tests_properties)\(\[=\[(db_start|db_template|db_stop|testrun_probe)\]=\]' \
    "$tests/CTestTestfile.cmake" >"$work/$r/CTestTestfile.cmake"
  [ "$(wc -l <"$work/$r/CTestTestfile.cmake")" = 8 ] || fail "the four tests are not in $tests/CTestTestfile.cmake"
done
has_db "zt_${outer}_template" || fail "the template of this run is missing before the check"

# a killed run: a process id above the kernel's largest, so never running
killed=4999999_1
touch "$runs/run-$killed"
sql -c "create database zt_${killed}_template template template0"

(
  rc=0
  cd "$work/a" && ZANDOR_RUN_PROBE=$work "$ctest" --output-on-failure >"$work/a.log" 2>&1 3>&- 4>&- || rc=$?
  echo "ended $rc" >&3
) &
read -r line <&3
[ "$line" = ready ] || fail "run A did not reach its probe ($line)"
[ ! -e "$runs/run-$killed" ] || fail "the killed run's file is left after A joined"
has_db "zt_${killed}_template" && fail "the killed run's template is left after A joined"

rc=0
(cd "$work/b" && unset ZANDOR_RUN_PROBE && "$ctest" --output-on-failure >"$work/b.log" 2>&1 3>&- 4>&-) || rc=$?
[ "$rc" = 0 ] || fail "run B failed beside A"
"$here/../../scripts/pgctl.sh" status "$data" || fail "run B stopped the server"
has_db "zt_${outer}_template" || fail "run B dropped the template of the enclosing run"
only_live_runs "after B"

echo go >&4
read -r line <&3
[ "$line" = "ended 0" ] || fail "run A failed after B had left ($line)"
"$here/../../scripts/pgctl.sh" status "$data" || fail "run A stopped the server"
has_db "zt_${outer}_template" || fail "run A dropped the template of the enclosing run"
only_live_runs "after A"
echo "two runs beside this one passed; the server and this run's template outlived them"
