#!/usr/bin/env bash
# Sets everything up and starts the program on the built-in local database.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Only the program and its set-up tool: the test programs wait for scripts/test.sh.
"$ROOT/scripts/setup.sh" zandor zandor-dbsetup
"$ROOT/scripts/desktop.sh"
"$ROOT/scripts/localdb.sh"
exec "${ZANDOR_BUILD_DIR:-$ROOT/build}/app/zandor"
