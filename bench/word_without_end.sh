#!/usr/bin/env bash
# Words without end on the look-up path (bench/support/make_bombs.py --lookup): the peak RSS and
# wall time of `dictprobe library lookup` (the window's look-up road, headless) of a word with
# 1,290,000 entries, in a plain DSL and in a plain StarDict, against a look-up of the one other
# word of the same dictionary (the rest: the library loaded, one article shown); and of the 6 MiB DSL card read
# directly (`dictprobe lookup`) and through its body index (`dictprobe index lookup`), once and
# ten times in one process (a bound that holds stays flat).
# Usage: bench/word_without_end.sh   (DICTPROBE=path measures another build's dictprobe; needs
#        python3 and /usr/bin/time)
set -euo pipefail
cd "$(dirname "$0")/.."
probe=${DICTPROBE:-${BUILD:-build}/tools/dictprobe/dictprobe}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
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
