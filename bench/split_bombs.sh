#!/usr/bin/env bash
# Bombs split across files, each within what one file may inflate (bench/support/make_bombs.py
# --split): for each PACK, `dictprobe library add` of its files under /usr/bin/time -v (peak RSS,
# wall time, how many loaded, what the loaded ones keep against the library's memory budget), then
# `dictprobe library list` (a start of its own: peak RSS, and the reasons given). With WINDOW=SECONDS
# the window then starts on the same library on its own Xvfb: peak RSS (VmHWM) over SECONDS and the
# RSS at the end (held). DICTPROBE=path and TARNWICK=path measure another build; REGISTER_WITH=path
# adds the files with that dictprobe instead (a build without the budget registers every file, so
# the start after tries them all, as a library registered before the budget's time does).
# Packs: dsl80 dsl80-long idx20 wordnet17 mdict-keys mixed41 honest-idx500k (make_bombs.py says
# what each holds), and honest20: the 20 dictionaries of bench/support/twenty_dictionaries.sh.
# Usage: bench/split_bombs.sh PACK...   (BUILD=build by default; needs dictprobe, python3)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
probe=${DICTPROBE:-$build/tools/dictprobe/dictprobe}
# shellcheck source=support/scratch.sh
source bench/support/scratch.sh
mib() { echo "$(awk -F': ' '/Maximum resident set size/ {print $2}' "$1") / 1024" | bc; }
for pack in "$@"; do
  if [ "$pack" = honest20 ]; then
    copies=$tmp/copies
    # shellcheck source=support/twenty_dictionaries.sh
    source bench/support/twenty_dictionaries.sh
    files=("${dictionaries[@]}")
    bytes=$(du -csbL "${files[@]}" | tail -1 | cut -f1)
  else
    mapfile -t files < <(python3 bench/support/make_bombs.py --split "$tmp/packs" "$pack")
    bytes=$(du -sb "$tmp/packs/$pack" | cut -f1)
  fi
  data=$tmp/data-$pack
  /usr/bin/time -v -o "$tmp/time" "${REGISTER_WITH:-$probe}" library --data "$data" add "${files[@]}" > "$tmp/added" || true
  summary=$(head -1 "$tmp/added" | python3 -c '
import json, sys
d = json.loads(sys.stdin.read())
b = d.get("memory_budget")
held, total = (b["held"] / 1048576, b["total"] / 1048576) if b else (0, 0)
print(d["summary"], f"budget held {held:.0f} of {total:.0f} MiB" if b else "")')
  echo "$pack (${#files[@]} dictionaries, $bytes bytes): add peak $(mib "$tmp/time") MiB," \
    "$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$tmp/time") wall; $summary"
  /usr/bin/time -v -o "$tmp/time" "$probe" library --data "$data" list > "$tmp/listed" || true
  echo "  list (a start of its own): peak $(mib "$tmp/time") MiB; reasons:" \
    "$(python3 -c '
import collections, json, sys
c = collections.Counter()
for line in open(sys.argv[1]):
    d = json.loads(line)
    if "id" in d:
        c[(d.get("reason_kind") or "available") + ("/" + d["reason_budget"] if d.get("reason_budget") else "")] += 1
print(", ".join(f"{k} {n}" for k, n in sorted(c.items())))' "$tmp/listed")"
  if [ -n "${WINDOW:-}" ]; then
    Xvfb -displayfd 3 -screen 0 1280x1024x24 3> "$tmp/display" 2> /dev/null &
    xvfb=$!
    pids+=("$xvfb")
    for _ in $(seq 1 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
    DISPLAY=":$(cat "$tmp/display")" "${TARNWICK:-$build/bin/tarnwick}" --data "$data" > "$tmp/log" 2>&1 &
    pid=$!
    pids+=("$pid")
    end=$((SECONDS + WINDOW))
    peak=0
    while [ "$SECONDS" -lt "$end" ] && kill -0 "$pid" 2> /dev/null; do
      peak=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status" 2> /dev/null || echo "$peak")
      sleep 0.2
    done
    rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2> /dev/null || echo 0)
    kill -TERM "$pid"
    wait "$pid" || true
    kill "$xvfb" 2> /dev/null || true
    wait "$xvfb" 2> /dev/null || true
    echo "  window: peak $((peak / 1024)) MiB, held after $WINDOW s $((rss / 1024)) MiB"
  fi
done
