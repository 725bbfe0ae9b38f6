#!/usr/bin/env bash
# Words without end on the look-up path (bench/support/make_bombs.py --lookup): the peak RSS and
# wall time of `dictprobe library lookup` (the window's look-up road, headless) of a word with
# 1,290,000 entries, in a plain DSL and in a plain StarDict, against a look-up of the one other
# word of the same dictionary (the rest: the library loaded, one article shown); and of the 6 MiB DSL card read
# directly (`dictprobe lookup`) and through its body index (`dictprobe index lookup`), once and
# ten times in one process (a bound that holds stays flat).
# With --window, the same two words without end in the window (on its own Xvfb): started on
# "other" and left until quiet (the rest), then handed "bomb": its RSS at rest, its peak (VmHWM)
# and its RSS once quiet again (held); then "bomb" handed again and at once overtaken by "other":
# the seconds until the window is quiet. Last, the 6 MiB card through its body index (`dictprobe
# library index` builds it): the window started on "small", then handed "large" and "small" in
# turn ten times; its RSS at rest, after the first "large" and after the tenth.
# Usage: bench/word_without_end.sh [--window]   (DICTPROBE=path, TARNWICK=path measure another
#        build's; needs python3 and /usr/bin/time, and for --window tarnwick built and Xvfb)
set -euo pipefail
cd "$(dirname "$0")/.."
probe=${DICTPROBE:-${BUILD:-build}/tools/dictprobe/dictprobe}
tmp=$(mktemp -d)
xpid=
trap '[[ -n "$xpid" ]] && kill "$xpid" 2>/dev/null; rm -rf "$tmp"' EXIT
if [[ "${1:-}" == "--window" ]]; then
  tarnwick=${TARNWICK:-${BUILD:-build}/bin/tarnwick}
  source bench/support/temp_home.sh
  source bench/support/process_tree.sh
  display=:$((300 + RANDOM % 300))
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xpid=$!
  export DISPLAY=$display QT_QPA_PLATFORM=xcb
  for _ in $(seq 100); do [[ -S /tmp/.X11-unix/X${display#:} ]] && break; sleep 0.1; done
  python3 bench/support/make_bombs.py --lookup "$tmp/w" >/dev/null
  mb() { awk -v k="$1" 'BEGIN { printf "%.0f MB", k / 1024 }'; }
  status_of() { awk -v k="$2" '$1 == k ":" { print $2 }' "/proc/$1/status"; }
  for file in one_word.dsl one/one.ifo; do
    data=$tmp/data-${file%%/*}
    "$probe" library --data "$data" add "$tmp/w/$file" >/dev/null
    "$tarnwick" --data "$data" other >/dev/null 2>"$tmp/window.log" &
    pid=$!
    for _ in $(seq 2400); do grep -q "first article shown" "$tmp/window.log" && break; sleep 0.025; done
    wait_quiet "$pid" 120 || true
    rest=$(status_of "$pid" VmRSS)
    "$tarnwick" --data "$data" bomb 2>/dev/null
    wait_quiet "$pid" 300 || true
    echo "$file in the window: rest $(mb "$rest"), peak $(mb "$(status_of "$pid" VmHWM)"), held $(mb "$(status_of "$pid" VmRSS)") after \"bomb\""
    start=$(date +%s.%N)
    "$tarnwick" --data "$data" bomb 2>/dev/null
    "$tarnwick" --data "$data" other 2>/dev/null
    wait_quiet "$pid" 300 || true
    echo "  \"bomb\" overtaken by \"other\": quiet after $(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }') s (the wait for quiet takes 2 s at least), held $(mb "$(status_of "$pid" VmRSS)")"
    stop "$pid"
  done
  data=$tmp/data-large
  "$probe" library --data "$data" add "$tmp/w/large_card.dsl" >/dev/null
  "$probe" library --data "$data" index >/dev/null 2>&1
  "$tarnwick" --data "$data" small >/dev/null 2>"$tmp/window.log" &
  pid=$!
  for _ in $(seq 2400); do grep -q "first article shown" "$tmp/window.log" && break; sleep 0.025; done
  wait_quiet "$pid" 120 || true
  rest=$(status_of "$pid" VmRSS)
  for i in $(seq 10); do
    "$tarnwick" --data "$data" large 2>/dev/null
    wait_quiet "$pid" 120 || true
    (( i == 1 )) && first=$(status_of "$pid" VmRSS)
    "$tarnwick" --data "$data" small 2>/dev/null
    wait_quiet "$pid" 120 || true
  done
  echo "large card through the body index in the window: rest $(mb "$rest"), after the first \"large\" $(mb "$first"), after the tenth $(mb "$(status_of "$pid" VmRSS)"), peak $(mb "$(status_of "$pid" VmHWM)")"
  stop "$pid"
  exit 0
fi
python3 bench/support/make_bombs.py --lookup "$tmp/w" >/dev/null
# Prints "peak MB, wall s" of the command.
measure() {
  /usr/bin/time -f "%M %e" -o "$tmp/time" "$@" >"$tmp/out" 2>/dev/null || true
  awk '{ printf "%.0f MB, %.2f s", $1 / 1024, $2 }' "$tmp/time"
}
for file in one_word.dsl one/one.ifo; do
  data=$tmp/data-${file%%/*}
  mkdir -p "$data"
  "$probe" library --data "$data" add "$tmp/w/$file" >/dev/null
  echo "$file: rest (other) $(measure "$probe" library --data "$data" lookup other)"
  echo "$file: bomb $(measure "$probe" library --data "$data" lookup bomb)"
done
"$probe" index build "$tmp/w/large_card.dsl" --dir "$tmp/ix" --types body >/dev/null 2>&1
ten=(large large large large large large large large large large)
echo "large card, direct, once: $(measure "$probe" lookup "$tmp/w/large_card.dsl" large)"
echo "large card, direct, 10 times: $(measure "$probe" lookup "$tmp/w/large_card.dsl" "${ten[@]}")"
echo "large card, body index, once: $(measure "$probe" index lookup "$tmp/w/large_card.dsl" --dir "$tmp/ix" large)"
echo "large card, body index, 10 times: $(measure "$probe" index lookup "$tmp/w/large_card.dsl" --dir "$tmp/ix" "${ten[@]}")"
python3 - "$tmp/out" <<'PY'
import json, sys
line = open(sys.argv[1]).readline()
print("  through the body index it says:", json.loads(line).get("markup") if line else "nothing")
PY
