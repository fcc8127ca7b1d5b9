#!/usr/bin/env bash
# Sets everything up and starts the program on the built-in local database.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$ROOT/scripts/setup.sh"
"$ROOT/scripts/desktop.sh"
"$ROOT/scripts/localdb.sh"
exec "${ZANDOR_BUILD_DIR:-$ROOT/build}/app/zandor"
