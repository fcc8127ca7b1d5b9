#!/usr/bin/env bash
# The test server of a build folder, shared by the ctest runs in that folder.
#   testrun.sh start DATADIR PORT              joins this run; starts the server when it is down
#   testrun.sh template DATADIR PORT DBSETUP   builds this run's template database
#   testrun.sh stop DATADIR PORT               leaves; the last run to leave stops the server
#   testrun.sh tag                             prints this run's name
#
# A run is the ctest process that started the command (its nearest ctest
# ancestor), named by that process's id and start time, so a later process
# given the same id is another run. Each run clones its test cases from its
# own template, zt_<run>_template, and names every database it makes
# zt_<run>_...: a run started beside another (one test program while the
# suite runs) neither rebuilds the other's template nor stops the server
# under it.
#
# Beside the data folder (which initdb wants empty and the server's account
# owns) lies DATADIR.runs: a lock taken with flock while a run joins or
# leaves, one file per run that joined and has not left, and "started" while
# the server runs because a run started it. The last run to leave stops the
# server only then; a server someone started by hand is left running. Runs
# that were killed leave their file and their databases behind; the next run
# to join finds their ctest gone and drops both.
set -euo pipefail
cmd=${1:?start|template|stop|tag}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
pgctl=$here/../../scripts/pgctl.sh
login=${ZANDOR_DB_USER:-sysdba}

# Field n of /proc/PID/stat, counted as proc(5) does (the command name, field
# 2, may hold spaces; the fields after it do not).
stat_field() {
  local stat fields
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  read -r -a fields <<<"${stat##*) }"
  echo "${fields[$2 - 3]}"
}

# The run that started this script: "<pid>_<start time>" of its nearest ctest ancestor.
run_tag() {
  local pid=$PPID
  while [ "$pid" -gt 1 ]; do
    if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = ctest ]; then
      echo "${pid}_$(stat_field "$pid" 22)"
      return 0
    fi
    pid=$(stat_field "$pid" 4) || return 1
  done
  return 1
}

# True while the ctest process of run tag $1 still runs.
run_alive() {
  local pid=${1%%_*} start=${1#*_}
  [ "$(stat_field "$pid" 22 2>/dev/null)" = "$start" ]
}

if ! tag=$(run_tag); then
  echo "testrun.sh: not started by ctest; run the tests through ctest (ctest -R 'db_|tst_name')" >&2
  exit 2
fi
if [ "$cmd" = tag ]; then echo "$tag"; exit 0; fi

data=${2:?data folder}; port=${3:?port}
runs=$data.runs
# The login's password, made at the first start and kept beside the data
# folder for this script and the tests alone (mode 0600); never passed on a
# command line or in a test's environment, so no log shows it.
pwfile=$data.password
read_password() {
  if [ -s "$pwfile" ]; then
    ZANDOR_DB_PASSWORD=$(cat "$pwfile")
    export ZANDOR_DB_PASSWORD
  fi
}
read_password

sql() {
  PGPASSWORD=${ZANDOR_DB_PASSWORD:?ZANDOR_DB_PASSWORD is not set} \
    psql -X -q -At -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U "$login" -d postgres "$@"
}

# Drops every test database whose name says it belongs to a run that is not
# among the runs given, and every database of an older naming (zt_ without a
# run), which no current run uses.
drop_databases_except() {
  local keep=" $* " name owner
  for name in $(sql -c "select datname from pg_database where datname like 'zt\_%'"); do
    if [[ $name =~ ^zt_([0-9]+_[0-9]+)_ ]]; then
      owner=${BASH_REMATCH[1]}
      [[ $keep == *" $owner "* ]] && continue
    fi
    # a fresh template may still have an autovacuum worker in it, which a
    # loaded machine lets go only after a while: a few tries, then the next
    # run to join drops what is left
    for try in 1 2 3 4 5; do
      if echo 'drop database if exists :"name" with (force);' | sql -v name="$name" 2>/dev/null; then break; fi
      if [ "$try" = 5 ]; then echo "testrun.sh: could not drop the test database $name" >&2; else sleep 1; fi
    done
  done
}

# The runs that joined and still run; the files of the others are removed.
live_runs() {
  local f t
  for f in "$runs"/run-*; do
    [ -e "$f" ] || continue
    t=${f##*/run-}
    if run_alive "$t"; then echo "$t"; else rm -f "$f"; fi
  done
}

case "$cmd" in
  start)
    mkdir -p "$runs"
    exec 9>"$runs/lock"
    flock -w 600 9
    if [ ! -s "$pwfile" ]; then
      (umask 077; head -c 18 /dev/urandom | base64 | tr -d '/+=' >"$pwfile.new" && mv "$pwfile.new" "$pwfile")
      read_password
    fi
    live=$(live_runs)
    started=
    "$pgctl" status "$data" || started=1
    # when it runs already, this sets the login of this build folder again;
    # the server it starts must not inherit (and so hold) the lock
    "$pgctl" start "$data" "$port" fast 9>&-
    [ -z "$started" ] || touch "$runs/started"
    touch "$runs/run-$tag"
    # shellcheck disable=SC2086
    drop_databases_except $live $tag
    ;;
  template)
    dbsetup=${4:?zandor-dbsetup}
    exec "$dbsetup" --port "$port" --recreate "zt_${tag}_template"
    ;;
  stop)
    [ -d "$runs" ] || exit 0
    exec 9>"$runs/lock"
    flock -w 600 9
    rm -f "$runs/run-$tag"
    live=$(live_runs)
    if "$pgctl" status "$data"; then
      # this run's template and whatever its programs left behind
      # shellcheck disable=SC2086
      drop_databases_except $live
    fi
    if [ -z "$live" ] && [ -f "$runs/started" ]; then
      "$pgctl" stop "$data" 9>&-
      rm -f "$runs/started"
    fi
    ;;
  *) echo "usage: $0 start|template|stop DATADIR PORT [DBSETUP] | tag" >&2; exit 2 ;;
esac
