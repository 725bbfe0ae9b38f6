#!/usr/bin/env bash
# The reader window's start-up under Xvfb: from starting `tarnwick --data D house` to the first
# article shown (the program logs the moment), over a data folder holding Debian's WordNet DSL
# and GCIDE (added once with dictprobe, as the run command does), and the resident memory of the
# process tree two seconds after the article appeared. Prints each run and the medians.
# Usage: bench/app_start.sh [RUNS]   (BUILD=build by default; needs tarnwick and dictprobe built)
#        INDEX=1 builds every index first (dictprobe library index), as a library in use has them.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
runs=${1:-5}
tmp=$(mktemp -d)
xpid=
cleanup() { [[ -n "$xpid" ]] && kill "$xpid" 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT
for d in run config data cache state; do mkdir -p "$tmp/$d"; done
chmod 700 "$tmp/run"
export XDG_RUNTIME_DIR=$tmp/run XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache XDG_STATE_HOME=$tmp/state
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 >/dev/null 2>&1 &
xpid=$!
export DISPLAY=$display
for _ in $(seq 100); do [[ -S /tmp/.X11-unix/X${display#:} ]] && break; sleep 0.1; done

data=$tmp/library
"$build/tools/dictprobe/dictprobe" library --data "$data" add /usr/share/goldendict-wordnet/*.dsl.dz /usr/share/dictd/gcide.index >/dev/null
[[ "${INDEX:-0}" == 1 ]] && "$build/tools/dictprobe/dictprobe" library --data "$data" index >/dev/null 2>&1
# One start to let the library write its snapshots and indexes, as a later start finds them.
starts=()
rss=()
for i in $(seq 0 "$runs"); do
  log=$tmp/log.$i
  t0=$(date +%s%3N)
  "$build/bin/tarnwick" --data "$data" house 2>"$log" &
  pid=$!
  for _ in $(seq 600); do grep -q "first article shown" "$log" && break; sleep 0.05; done
  t1=$(sed -n 's/.*first article shown (epoch ms \([0-9]*\)).*/\1/p' "$log" | head -n 1)
  sleep 2
  kb=$(ps -o rss= --ppid "$pid" -p "$pid" | awk '{s += $1} END {print s}')
  kill -TERM "$pid"
  wait "$pid" || true
  [[ -z "$t1" ]] && { echo "run $i: no article shown"; cat "$log"; exit 1; }
  if [[ $i -gt 0 ]]; then
    starts+=($((t1 - t0)))
    rss+=("$kb")
    echo "run $i: first article after $((t1 - t0)) ms, RSS of the process tree $((kb / 1024)) MiB"
  else
    echo "first run (writes snapshots): first article after $((t1 - t0)) ms"
  fi
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
echo "median start to first article: $(median "${starts[@]}") ms; median RSS $(( $(median "${rss[@]}") / 1024 )) MiB ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
