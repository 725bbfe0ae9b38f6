#!/bin/bash
# A library of N dictd + N StarDict dictionaries (copies of Debian's "elements" and
# "czech-cizi") started under `ulimit -n 1024`: `dictprobe library add`, then a start with a
# look-up and a `list`, each with its wall time, peak RSS and the most descriptors the process
# held (sampled every 20 ms). Usage: bench/large_library.sh [N=1000] [WORK=/tmp/large-library]
#
# `bench/large_library.sh burst [N…]` (default 200 500 1000): a library that changes all at once
# in the open window. N small dictd dictionaries (copies of "elements", plain .dict data) in one
# folder, added with dictprobe, the window open with a word; then every .dict is touched (as an
# rsync, a restore or a package upgrade does) and the word handed over again. Prints per N the UI
# thread's CPU time, its longest stall and the wall time until every dictionary was loaded again
# (bench/support/burst_watch.py). TARNWICK and DICTPROBE name the binaries (default
# build/bin/tarnwick and build/tools/dictprobe/dictprobe), WORK the scratch folder.
set -euo pipefail
if [ "${1:-}" = burst ]; then
  shift
  tarnwick=$(realpath "${TARNWICK:-build/bin/tarnwick}")
  probe=$(realpath "${DICTPROBE:-build/tools/dictprobe/dictprobe}")
  work=${WORK:-/tmp/library-burst}
  sizes=("$@")
  [ ${#sizes[@]} -gt 0 ] || sizes=(200 500 1000)
  for n in "${sizes[@]}"; do
    rm -rf "$work"
    mkdir -p "$work/dicts"
    zcat /usr/share/dictd/elements.dict.dz > "$work/elements.dict"
    for i in $(seq -w 1 "$n"); do
      cp /usr/share/dictd/elements.index "$work/dicts/elements-$i.index"
      cp "$work/elements.dict" "$work/dicts/elements-$i.dict"
    done
    "$probe" library --data "$work/data" add "$work"/dicts/*.index > /dev/null
    echo "N=$n $(xvfb-run -a python3 "$(dirname "$0")/support/burst_watch.py" "$tarnwick" "$work/data" hydrogen "$n" \
                 "$work/window.log" 600 "$work"/dicts/*.dict)"
  done
  exit 0
fi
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
