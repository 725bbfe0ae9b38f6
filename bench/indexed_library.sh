#!/bin/bash
# A library of N index-backed DSL dictionaries (small generated ones, 40 cards each, every copy
# with its own title and one card of its own) under `ulimit -n 1024`: `dictprobe library add` of
# all, `index --workers 3` (the body, fuzzy and full-text indexes of each; every body index
# switched on), then a start with a look-up and a `list`, each with its wall time, peak RSS and
# the most descriptors the process held (sampled every 20 ms). With BEFORE=<another dictprobe>,
# the start is measured with that one too.
# Usage: bench/indexed_library.sh [N=1000] [WORK=/tmp/indexed-library]
set -euo pipefail
n=${1:-1000}
work=${2:-/tmp/indexed-library}
probe=${DICTPROBE:-build/tools/dictprobe/dictprobe}
mkdir -p "$work/dicts"
for i in $(seq -f %04g 1 "$n"); do
  file="$work/dicts/small-$i.dsl"
  [ -e "$file" ] && continue
  {
    printf '#NAME "Small %s"\n#INDEX_LANGUAGE "English"\n#CONTENTS_LANGUAGE "English"\n\n' "$i"
    for w in hydrogen helium lithium beryllium boron carbon nitrogen oxygen fluorine neon \
             sodium magnesium aluminium silicon phosphorus sulfur chlorine argon potassium calcium \
             scandium titanium vanadium chromium manganese iron cobalt nickel copper zinc \
             gallium germanium arsenic selenium bromine krypton rubidium strontium yttrium; do
      printf '%s\n\t[m1][b]%s[/b] [i]n.[/i] a chemical element (copy %s)[/m]\n' "$w" "$w" "$i"
    done
    printf 'only%s\n\t[m1]the card of copy %s alone[/m]\n' "$i" "$i"
  } > "$file"
done
source "$(dirname "$0")/library_run.sh"
rm -rf "$work/data"
files=("$work"/dicts/small-*.dsl)
run add "${files[@]}"
run index --workers 3
python3 -c "import json,sys; l=[json.loads(x) for x in open(sys.argv[1])]; print('  index_backed:', sum(1 for d in l if (d.get('indexes') or {}).get('index_backed')), 'failed:', l[-1].get('failed_dictionaries'))" "$work/out.json"
measure() {
  run lookup hydrogen
  python3 -c "import json,sys; d=json.loads(open(sys.argv[1]).readline()); e=d.get('entries') or []; print('  entries:', len(e), 'unavailable:', sum(1 for x in e if x.get('markup') == 'unavailable'))" "$work/out.json"
  run list
  python3 -c "import json,sys; l=[json.loads(x) for x in open(sys.argv[1])]; print('  listed:', len(l), 'available:', sum(1 for d in l if d.get('available')), 'index_backed:', sum(1 for d in l if (d.get('indexes') or {}).get('index_backed')))" "$work/out.json"
}
measure
if [ -n "${BEFORE:-}" ]; then
  echo "with $BEFORE:"
  probe=$BEFORE
  measure
fi
