#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what the installed program needs: the
# program, the .desktop file (desktop-file-validate), the icon and the string tables beside it,
# and that the installed program starts (--help).
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/tarnwick share/applications/tarnwick.desktop share/icons/hicolor/scalable/apps/tarnwick.svg; do
  [[ -e "$prefix/$f" ]] || { echo "missing $f"; exit 1; }
done
ls "$prefix"/share/tarnwick/l10n/*/*.json >/dev/null || { echo "no string tables"; exit 1; }
desktop-file-validate "$prefix/share/applications/tarnwick.desktop"
QT_QPA_PLATFORM=offscreen "$prefix/bin/tarnwick" --help | grep -q -- '--data'
echo "installed and started from $prefix"
