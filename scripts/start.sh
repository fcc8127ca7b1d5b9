#!/usr/bin/env bash
# Starts the program on the local database without installing or building:
# what the desktop entry runs once scripts/run.sh has set everything up.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$ROOT/scripts/localdb.sh" >/dev/null
exec "${ZANDOR_BUILD_DIR:-$ROOT/build}/app/zandor"
