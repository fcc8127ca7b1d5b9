#!/usr/bin/env bash
# Installs the Debian packages the program needs and builds it (Ninja).
# Safe to run again: it installs only what is missing and builds incrementally.
# `setup.sh --missing` lists the packages a run would install, and does nothing else.
# `setup.sh TARGET...` builds only the named targets (and what they need),
# e.g. `setup.sh zandor zandor-dbsetup` for the program and its set-up tool;
# without targets everything is built, the test programs included.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${ZANDOR_BUILD_DIR:-$ROOT/build}

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libqt6sql6-psql libqt6opengl6-dev libgl-dev qt6-charts-dev qt6-svg-dev qt6-translations-l10n
  postgresql postgresql-contrib postgresql-client-15 libpq-dev
  libxlsxwriter-dev libfreexl-dev libshp-dev libgcab-dev mdbtools-dev libcups2-dev libzip-dev zlib1g-dev
  icu-devtools libicu-dev libxcb1-dev fonts-noto-cjk poppler-utils xvfb
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
# --missing: only list what a run would install (nothing on a set-up machine;
# a virtual package would show here every time, as it is never installed)
if [ "${1:-}" = "--missing" ]; then
  [ ${#missing[@]} -eq 0 ] || printf '%s\n' "${missing[@]}"
  exit 0
fi
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" = 0 ] || SUDO=sudo
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A folder configured before needs no second configure: Ninja runs CMake
# again by itself when a CMake file changed, and the configure step alone
# costs many seconds on a busy machine.
if [ ! -f "$BUILD_DIR/build.ninja" ] || [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$BUILD_DIR" "${targets[@]}"
