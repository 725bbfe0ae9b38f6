#!/usr/bin/env bash
# Installs every dependency, builds, and starts the reader window on the user's display looking
# WORD up. The first time it adds Debian's WordNet DSL dictionary (goldendict-wordnet) and GCIDE
# (dict-gcide) to a storage folder under the user's data folder and builds their indexes, with the
# headless reader (dictprobe library), which uses the same folder layout as the window's --data.
# Without a display (no DISPLAY, no WAYLAND_DISPLAY) it says so and prints the articles as text
# through the headless reader instead.
# Usage: scripts/run.sh [WORD]   (default: house)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh build
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_BUILD_TESTS=OFF -DTARNWICK_BUILD_BENCH=OFF >/dev/null
targets=(dictprobe)
display=${DISPLAY:-${WAYLAND_DISPLAY:-}}
[[ -n "$display" ]] && targets+=(tarnwick)
cmake --build build-run -j "$(nproc)" --target "${targets[@]}" -- --quiet

probe=build-run/tools/dictprobe/dictprobe
data="${XDG_DATA_HOME:-$HOME/.local/share}/tarnwick-run"
if [[ ! -s "$data/added" ]]; then
  wordnet=$(ls /usr/share/goldendict-wordnet/*.dsl.dz | head -n 1)
  "$probe" library --data "$data" add "$wordnet" /usr/share/dictd/gcide.index >/dev/null
  # Their indexes, once: later starts open them instead of parsing the files (bench/README.md).
  echo "Indexing the sample dictionaries once (a minute or two)…" >&2
  "$probe" library --data "$data" index >/dev/null || true
  date -u +%FT%TZ >"$data/added"
fi
word=${1:-house}
if [[ -z "$display" ]]; then
  echo "No display (DISPLAY and WAYLAND_DISPLAY are unset): printing the article instead of opening the window." >&2
  exec "$probe" library --data "$data" lookup --text "$word"
fi
exec build-run/bin/tarnwick --data "$data" "$word"
