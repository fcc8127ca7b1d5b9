#!/usr/bin/env bash
# Installs the desktop entry and the icon for the current user, so the
# program appears in the desktop's menu (it runs scripts/start.sh). Safe to
# run again; DESTDIR-like override: $XDG_DATA_HOME (default ~/.local/share).
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
DATA=${XDG_DATA_HOME:-$HOME/.local/share}
APPS=$DATA/applications
ICONS=$DATA/icons/hicolor/scalable/apps
mkdir -p "$APPS" "$ICONS"
install -m 0644 "$ROOT/app/icons/zandor.svg" "$ICONS/zandor.svg"
# The Exec key quotes the path; inside quotes '"', '`', '$' and '\' are escaped.
exec_path=$(printf '%s' "$ROOT/scripts/start.sh" | sed -e 's/[\\"`$]/\\\\&/g')
tmp=$(mktemp "$APPS/.zandor.desktop.XXXXXX")
sed -e "s|@EXEC@|\"${exec_path//|/\\|}\"|" "$ROOT/app/zandor.desktop.in" >"$tmp"
chmod 0644 "$tmp"
mv -f "$tmp" "$APPS/zandor.desktop"
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database -q "$APPS" || true
fi
echo "Desktop entry: $APPS/zandor.desktop"
