#!/usr/bin/env bash
# Peak memory and wall time of building every index of the 20-dictionary library, and where the
# memory goes while it builds.
#   bench/library_index_peak.sh [BUILD-DIR]     (default: build)
# The library (bench/support/twenty_dictionaries.sh) is added once to a data folder; each run
# copies that folder and times `dictprobe library --data COPY index` on the copy with
# /usr/bin/time (peak RSS, wall), so every run starts from the same freshly added library.
# Environment: INDEX_REPS (3), INDEX_CPUS (a taskset list, e.g. 3-4; none by default),
# INDEX_WORKERS (the reader's default when unset), INDEX_TRACE=1 also writes, per run, the
# process's VmRSS every quarter second with the index files written in the second before it
# (trace-N.txt), which shows which build holds the peak.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
dictprobe=$build/tools/dictprobe/dictprobe
work=${TMPDIR:-/tmp}/tarnwick-index-peak
reps=${INDEX_REPS:-3}
pin=()
[[ -n ${INDEX_CPUS:-} ]] && pin=(taskset -c "$INDEX_CPUS")
workers=()
[[ -n ${INDEX_WORKERS:-} ]] && workers=(--workers "$INDEX_WORKERS")

rm -rf "$work"
mkdir -p "$work"
copies=$work/copies
# shellcheck source=support/twenty_dictionaries.sh
source "$here/support/twenty_dictionaries.sh"
"${pin[@]}" "$dictprobe" library --data "$work/added" add "${dictionaries[@]}" >/dev/null

peaks=() walls=()
for ((run = 1; run <= reps; run++)); do
  data=$work/run
  rm -rf "$data"
  cp -a "$work/added" "$data"
  start=$(date +%s.%N)
  "${pin[@]}" /usr/bin/time -f '%M %e' -o "$work/time" "$dictprobe" library --data "$data" index "${workers[@]}" \
    >"$work/index.out" 2>/dev/null &
  timer=$!
  if [[ ${INDEX_TRACE:-} == 1 ]]; then
    trace=$work/trace-$run.txt
    : >"$trace"
    pid=
    while kill -0 "$timer" 2>/dev/null; do
      [[ -z $pid ]] && pid=$(pgrep -f "^$dictprobe library --data $data index" | head -1 || true)
      if [[ -n $pid && -r /proc/$pid/status ]]; then
        rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
        written=$(find "$data/library/Index" -newermt '-1 seconds' -type f -printf '%P ' 2>/dev/null || true)
        echo "$(echo "$(date +%s.%N) - $start" | bc) ${rss:-0} $written" >>"$trace"
      fi
      sleep 0.25
    done
  fi
  wait "$timer"
  read -r kib wall <"$work/time"
  grep -q '"failed_dictionaries":0' "$work/index.out" || { echo "run $run: a build failed" >&2; exit 1; }
  peaks+=("$kib") walls+=("$wall")
  printf 'run %d: peak %.0f MiB, wall %s s\n' "$run" "$(echo "$kib / 1024" | bc -l)" "$wall"
done
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
printf 'median of %d: peak %.0f MiB, wall %s s (%s)\n' "$reps" "$(echo "$(median "${peaks[@]}") / 1024" | bc -l)" \
  "$(median "${walls[@]}")" "${INDEX_CPUS:+taskset -c $INDEX_CPUS}"
