#!/usr/bin/env bash
# Installs every dependency, builds, and runs the system's main job.
# Today that is dictprobe looking a word up in Debian's WordNet DSL dictionary
# (package goldendict-wordnet); the reader application replaces it when it arrives.
# Usage: scripts/run.sh [WORD]   (default: house)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh build
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_BUILD_TESTS=OFF -DTARNWICK_BUILD_BENCH=OFF >/dev/null
cmake --build build-run -j "$(nproc)" --target dictprobe -- --quiet

dictionary=$(ls /usr/share/goldendict-wordnet/*.dsl.dz | head -n 1)
exec build-run/tools/dictprobe/dictprobe lookup --text "$dictionary" "${1:-house}"
