#!/usr/bin/env bash
# A start with every registered dictionary's data file a decompression bomb: COUNT small dictd
# dictionaries are registered with dictprobe, then each `.dict.dz` is replaced at rest by one plain
# gzip member of GIB GiB of zeros (gzip -9, about a thousandth of that). The window starts on its
# own Xvfb; its peak RSS (VmHWM) is read for SECONDS seconds, then it gets SIGTERM and the time to
# its exit is measured. Prints the peak, the RSS at the end and the SIGTERM answer. PAD_MIB=n pads
# each bomb with n MiB of noise; BOMB_IN=index puts the bombs in place of the indexes (a gzip
# index) instead of the data files; TARNWICK=path measures another build's window.
# Usage: bench/bomb_start.sh [COUNT [GIB [SECONDS]]]   (defaults 8, 2 and 20; BUILD=build by
#        default; needs tarnwick and dictprobe built, and Xvfb)
#
# With --probe, a bomb of each kind every reader inflates whole (bench/support/make_bombs.py: a
# padded dictd data file, a gzip dictd index, a StarDict .idx.gz, DSL cards in plain gzip and
# dictzip, DSL zeros, MDict key blocks, a WordNet JSON archive; MIB MiB of text each, default 1000)
# is opened by `dictprobe info` under /usr/bin/time -v instead: prints each one's size on disk, peak
# RSS, wall time and what dictprobe said (nothing when it was stopped after TIMEOUT seconds,
# default 300). DICTPROBE=path measures another build's dictprobe.
# The honest template-heavy texts make_bombs.py writes when named (honest-dictd-gzip, …) are opened
# the same way: they must load.
# Usage: bench/bomb_start.sh --probe [MIB [KIND,KIND…]]   (needs dictprobe built and python3)
#
# With --all, one dictionary of each kind make_bombs.py writes is made small (4 MiB of text, which
# every reader opens) and registered with dictprobe, then each is written again at rest as a bomb
# of MIB MiB (default 1000) and the window starts on them all: prints its peak RSS over SECONDS
# (default 60), when its CPU use stopped growing (the start settled), the SIGTERM answer; then the
# peak and wall time of `dictprobe library list`, a start of its own that answers once every file
# was tried, and what it says of each (kind, reason). NO_BOMBS=1 starts on the small files instead.
# Usage: bench/bomb_start.sh --all [MIB [SECONDS [KIND,KIND…]]]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
# shellcheck source=support/scratch.sh
source bench/support/scratch.sh
if [ "${1:-}" = "--all" ]; then
  probe=${DICTPROBE:-$build/tools/dictprobe/dictprobe}
  mib=${2:-1000}
  seconds=${3:-60}
  python3 bench/support/make_bombs.py "$tmp/bombs" 4 ${4:+"$4"} > "$tmp/list"
  mapfile -t files < <(cut -f2 "$tmp/list")
  "$probe" library --data "$tmp/data" add "${files[@]}" > "$tmp/added" || true
  grep '"error"' "$tmp/added" || true
  registered=$("$probe" library --data "$tmp/data" list | grep -c '"id"' || true)
  # NO_BOMBS=1: the same start on the small files, to compare with.
  if [ -z "${NO_BOMBS:-}" ]; then python3 bench/support/make_bombs.py "$tmp/bombs" "$mib" ${4:+"$4"} > /dev/null; fi
  echo "$registered dictionaries registered, each now a bomb of $mib MiB:"
  while IFS=$'\t' read -r kind file bomb; do
    printf '  %-18s %10.1f MB on disk\n' "$kind" "$(echo "$(stat -c %s "$bomb") / 1000000" | bc -l)"
  done < "$tmp/list"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 3> "$tmp/display" 2> /dev/null &
  pids+=($!)
  for _ in $(seq 1 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
  began=$(date +%s.%N)
  DISPLAY=":$(cat "$tmp/display")" "${TARNWICK:-$build/bin/tarnwick}" --data "$tmp/data" > "$tmp/log" 2>&1 &
  pid=$!
  pids+=("$pid")
  end=$((SECONDS + seconds))
  peak=0
  settled=""
  busy=$began
  last=0
  while [ "$SECONDS" -lt "$end" ] && kill -0 "$pid" 2> /dev/null; do
    peak=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status" 2> /dev/null || echo "$peak")
    # The window's CPU ticks: the start has settled once they stop growing for a second.
    # MAX_RSS_MIB: a window past it is stopped there (a run that would take the machine's memory).
    if [ -n "${MAX_RSS_MIB:-}" ] && [ "$peak" -gt $((MAX_RSS_MIB * 1024)) ]; then
      echo "stopped: RSS passed $MAX_RSS_MIB MiB after $(echo "$(date +%s.%N) - $began" | bc -l) s"
      break
    fi
    cpu=$(awk '{print $14 + $15}' "/proc/$pid/stat" 2> /dev/null || echo "$last")
    now=$(date +%s.%N)
    if [ "$cpu" -gt $((last + 1)) ]; then busy=$now; settled=""; fi
    last=$cpu
    if [ -z "$settled" ] && [ "$(echo "$now - $busy > 1" | bc -l)" = 1 ]; then settled=$(echo "$busy - $began" | bc -l); fi
    sleep 0.2
  done
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2> /dev/null || echo 0)
  start=$(date +%s.%N)
  kill -TERM "$pid"
  wait "$pid" || true
  stop=$(date +%s.%N)
  printf 'window: peak RSS %.1f MiB, RSS after %s s %.1f MiB, busy until %s s, SIGTERM answered in %.2f s\n' \
    "$(echo "$peak / 1024" | bc -l)" "$seconds" "$(echo "$rss / 1024" | bc -l)" "${settled:-(the end)}" \
    "$(echo "$stop - $start" | bc -l)"
  if [ -n "${KEEP_LOG:-}" ]; then cp "$tmp/log" "$KEEP_LOG"; fi
  # The same start without a window: `library list` answers once every registered file was tried.
  /usr/bin/time -v -o "$tmp/time" "$probe" library --data "$tmp/data" list > "$tmp/listed" || true
  printf 'dictprobe library list (a start of its own): peak RSS %.1f MiB, %s wall\n' \
    "$(echo "$(awk -F': ' '/Maximum resident set size/ {print $2}' "$tmp/time") / 1024" | bc -l)" \
    "$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$tmp/time")"
  python3 - "$tmp/listed" << 'PY'
import json, sys
for line in open(sys.argv[1]):
    d = json.loads(line)
    if "id" in d:
        kind = d.get("reason_kind") or ("available" if d.get("available") else "?")
        print(f"  {d.get('format', '?'):8} {kind:12} {d.get('reason', '')[:240]}")
PY
  exit 0
fi
if [ "${1:-}" = "--probe" ]; then
  probe=${DICTPROBE:-$build/tools/dictprobe/dictprobe}
  python3 bench/support/make_bombs.py "$tmp/bombs" "${2:-1000}" ${3:+"$3"} > "$tmp/list"
  printf '%-18s %10s %10s %8s  %s\n' kind "disk MB" "peak MB" "wall s" "dictprobe says"
  while IFS=$'\t' read -r kind file bomb; do
    disk=$(stat -c %s "$bomb")
    /usr/bin/time -v -o "$tmp/time" timeout "${TIMEOUT:-300}" "$probe" info "$file" > "$tmp/out" 2> /dev/null || true
    peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$tmp/time")
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$tmp/time")
    said=$(head -c 300 "$tmp/out")
    printf '%-18s %10.1f %10.1f %8s  %s\n' "$kind" "$(echo "$disk / 1000000" | bc -l)" \
      "$(echo "$peak / 1024" | bc -l)" "$wall" "$said"
  done < "$tmp/list"
  exit 0
fi
count=${1:-8}
gib=${2:-2}
seconds=${3:-20}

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
# PAD_MIB: noise after the member, so that the file's size would allow its text.
if [ "${PAD_MIB:-0}" -gt 0 ]; then head -c "$((PAD_MIB * 1024 * 1024))" /dev/urandom >> "$tmp/bomb.gz"; fi
for i in $(seq 1 "$count"); do
  if [ "${BOMB_IN:-data}" = index ]; then
    cp "$tmp/bomb.gz" "$tmp/files/gen$i.index"
  else
    rm "$tmp/files/gen$i.dict"
    cp "$tmp/bomb.gz" "$tmp/files/gen$i.dict.dz"
  fi
done
echo "$count dictionaries, each $([ "${BOMB_IN:-data}" = index ] && echo .index || echo .dict.dz)" \
  "$(stat -c %s "$tmp/bomb.gz") bytes of gzip for $gib GiB of zeros"

Xvfb -displayfd 3 -screen 0 1280x1024x24 3> "$tmp/display" 2> /dev/null &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
DISPLAY=":$(cat "$tmp/display")" "${TARNWICK:-$build/bin/tarnwick}" --data "$tmp/data" > "$tmp/log" 2>&1 &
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
