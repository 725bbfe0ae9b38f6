#!/usr/bin/env bash
# Installs every dependency, builds, and runs the system's main job: the headless reader
# (dictprobe library) looks a word up in Debian's WordNet DSL dictionary (goldendict-wordnet) and
# GCIDE (dict-gcide), added once to a storage folder under the user's data folder, and prints the
# articles as text. The reader window replaces it when it arrives.
# Usage: scripts/run.sh [WORD]   (default: house)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh build
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_BUILD_TESTS=OFF -DTARNWICK_BUILD_BENCH=OFF >/dev/null
cmake --build build-run -j "$(nproc)" --target dictprobe -- --quiet

probe=build-run/tools/dictprobe/dictprobe
data="${XDG_DATA_HOME:-$HOME/.local/share}/tarnwick-run"
if [[ ! -s "$data/added" ]]; then
  wordnet=$(ls /usr/share/goldendict-wordnet/*.dsl.dz | head -n 1)
  "$probe" library --data "$data" add "$wordnet" /usr/share/dictd/gcide.index >/dev/null
  date -u +%FT%TZ >"$data/added"
fi
exec "$probe" library --data "$data" lookup --text "${1:-house}"
