#!/usr/bin/env bash
# Sets everything up and runs the whole test suite (headless). A local
# database instance this command had to start is stopped when it ends; one
# that was already running is left as it was.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${ZANDOR_BUILD_DIR:-$ROOT/build}
"$ROOT/scripts/setup.sh"
if ! "$ROOT/scripts/localdb.sh" status; then
  trap '"$ROOT/scripts/localdb.sh" stop' EXIT
fi
"$ROOT/scripts/localdb.sh"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)"
