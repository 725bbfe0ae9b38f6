#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what the installed program needs: the
# program, the web module it loads beside it, the .desktop file (desktop-file-validate), the icon
# and the string tables beside it, and that the installed program starts (--help).
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/tarnwick share/applications/tarnwick.desktop share/icons/hicolor/scalable/apps/tarnwick.svg; do
  [[ -e "$prefix/$f" ]] || { echo "missing $f"; exit 1; }
done
compgen -G "$prefix/lib*/tarnwick/libtarnwick_web.so" >/dev/null || { echo "missing the web module"; exit 1; }
for t in host/de.json host/fa.json reader/de.json; do
  [[ -s "$prefix/share/tarnwick/l10n/$t" ]] || { echo "missing string table $t"; exit 1; }
done
desktop-file-validate "$prefix/share/applications/tarnwick.desktop"
QT_QPA_PLATFORM=offscreen "$prefix/bin/tarnwick" --help | grep -q -- '--data'
echo "installed and started from $prefix"
