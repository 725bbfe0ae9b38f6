#!/bin/bash
# A library of N dictd + N StarDict dictionaries (copies of Debian's "elements" and
# "czech-cizi") started under `ulimit -n 1024`: `dictprobe library add`, then a start with a
# look-up and a `list`, each with its wall time, peak RSS and the most descriptors the process
# held (sampled every 20 ms). Usage: bench/large_library.sh [N=1000] [WORK=/tmp/large-library]
set -euo pipefail
n=${1:-1000}
work=${2:-/tmp/large-library}
probe=${DICTPROBE:-build/tools/dictprobe/dictprobe}
mkdir -p "$work/dicts"
for i in $(seq -w 1 "$n"); do
  [ -e "$work/dicts/elements-$i.index" ] || cp /usr/share/dictd/elements.index "$work/dicts/elements-$i.index"
  [ -e "$work/dicts/elements-$i.dict.dz" ] || cp /usr/share/dictd/elements.dict.dz "$work/dicts/elements-$i.dict.dz"
  [ -d "$work/dicts/cizi-$i" ] || { mkdir "$work/dicts/cizi-$i"; cp /usr/share/stardict/dic/czech-cizi.* "$work/dicts/cizi-$i/"; }
done
source "$(dirname "$0")/library_run.sh"
rm -rf "$work/data"
run add $(ls -d "$work"/dicts/elements-*.index "$work"/dicts/cizi-*/czech-cizi.ifo)
run lookup hydrogen
python3 -c "import json,sys; d=json.loads(open(sys.argv[1]).readline()); print('  entries:', len(d.get('entries') or []))" "$work/out.json"
run list
python3 -c "import json,sys; l=[json.loads(x) for x in open(sys.argv[1])]; print('  listed:', len(l), 'available:', sum(1 for d in l if d.get('available')))" "$work/out.json"
