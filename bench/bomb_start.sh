#!/usr/bin/env bash
# A start with every registered dictionary's data file a decompression bomb: COUNT small dictd
# dictionaries are registered with dictprobe, then each `.dict.dz` is replaced at rest by one plain
# gzip member of GIB GiB of zeros (gzip -9, about a thousandth of that). The window starts on its
# own Xvfb; its peak RSS (VmHWM) is read for SECONDS seconds, then it gets SIGTERM and the time to
# its exit is measured. Prints the peak, the RSS at the end and the SIGTERM answer.
# Usage: bench/bomb_start.sh [COUNT [GIB [SECONDS]]]   (defaults 8, 2 and 20; BUILD=build by
#        default; needs tarnwick and dictprobe built, and Xvfb)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
count=${1:-8}
gib=${2:-2}
seconds=${3:-20}
tmp=$(mktemp -d)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

# The dictionaries: one article each ("gen<i>\n  a definition\n", 20 or 21 bytes: base-64 U or V).
mkdir -p "$tmp/files"
add=()
for i in $(seq 1 "$count"); do
  text="gen$i"$'\n'"  a definition"$'\n'
  digits=ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/
  printf '%s' "$text" > "$tmp/files/gen$i.dict"
  printf 'gen%s\tA\t%s\n' "$i" "${digits:${#text}:1}" > "$tmp/files/gen$i.index"
  add+=("$tmp/files/gen$i.index")
done
"$build/tools/dictprobe/dictprobe" library --data "$tmp/data" add "${add[@]}" > /dev/null
head -c "$((gib * 1024 * 1024 * 1024))" /dev/zero | gzip -9 > "$tmp/bomb.gz"
for i in $(seq 1 "$count"); do
  rm "$tmp/files/gen$i.dict"
  cp "$tmp/bomb.gz" "$tmp/files/gen$i.dict.dz"
done
echo "$count dictionaries, each .dict.dz $(stat -c %s "$tmp/bomb.gz") bytes of gzip for $gib GiB of zeros"

Xvfb -displayfd 3 -screen 0 1280x1024x24 3> "$tmp/display" 2> /dev/null &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
DISPLAY=":$(cat "$tmp/display")" "$build/bin/tarnwick" --data "$tmp/data" > "$tmp/log" 2>&1 &
pid=$!
pids+=("$pid")
end=$((SECONDS + seconds))
peak=0
rss=0
while [ "$SECONDS" -lt "$end" ] && kill -0 "$pid" 2> /dev/null; do
  peak=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status" 2> /dev/null || echo "$peak")
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2> /dev/null || echo "$rss")
  sleep 0.2
done
start=$(date +%s.%N)
kill -TERM "$pid"
wait "$pid" || true
stop=$(date +%s.%N)
printf 'peak RSS %.1f MiB, RSS after %s s %.1f MiB, SIGTERM answered in %.2f s\n' \
  "$(echo "$peak / 1024" | bc -l)" "$seconds" "$(echo "$rss / 1024" | bc -l)" "$(echo "$stop - $start" | bc -l)"
