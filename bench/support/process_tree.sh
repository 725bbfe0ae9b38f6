# Sourced by the window benches: a program's process tree (the program and every descendant:
# the web engine's zygote and page processes for ours).
#   tree_pids PID           the PIDs of the tree, one a line
#   tree_cpu_ticks PID      user + system time of the tree's processes, in clock ticks
#   tree_memory PID         "PSS RSS PROCESSES OWN" in KiB: PSS and RSS summed over each process's
#                           smaps_rollup, and the tree's own pages (every resident page once,
#                           bench/support/tree_pages.py)
#   stop PID                ends the program: TERM, then KILL after 10 s (reaped when a child)
#   wait_quiet PID SECONDS  waits until the tree is quiet: over the last two seconds its CPU time
#                           grew by at most 40 ms and its process count did not change; returns 1
#                           (and says so on stderr) when it was not quiet within SECONDS
tree_pids() {
  ps -e -o pid=,ppid= | awk -v root="$1" '
    { parent[$1] = $2 }
    END { for (p in parent) { q = p; while (q != "" && q != root && q > 1) q = parent[q]; if (q == root) print p } }'
}
tree_cpu_ticks() {
  local p s=0 v
  for p in $(tree_pids "$1"); do
    v=$(awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$p/stat" 2>/dev/null || true)
    s=$((s + ${v:-0}))
  done
  echo "$s"
}
tree_memory() {
  local p pss=0 rss=0 n=0 line pids
  pids=$(tree_pids "$1")
  for p in $pids; do
    line=$(awk '/^Pss:/ { p = $2 } /^Rss:/ { r = $2 } END { if (p != "") print p, r }' "/proc/$p/smaps_rollup" 2>/dev/null || true)
    [[ -z "$line" ]] && continue
    pss=$((pss + ${line% *})); rss=$((rss + ${line#* })); n=$((n + 1))
  done
  # shellcheck disable=SC2086
  echo "$pss $rss $n $(python3 bench/support/tree_pages.py $pids)"
}
stop() {
  kill -TERM "$1" 2>/dev/null || true
  for _ in $(seq 200); do kill -0 "$1" 2>/dev/null || break; sleep 0.05; done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
wait_quiet() {
  local limit=$(( ($(getconf CLK_TCK) * 40 + 999) / 1000 )) before after count_before count_after
  before=$(tree_cpu_ticks "$1"); count_before=$(tree_pids "$1" | wc -l)
  for _ in $(seq $(( ($2 + 1) / 2 ))); do
    sleep 2
    after=$(tree_cpu_ticks "$1"); count_after=$(tree_pids "$1" | wc -l)
    if (( after - before <= limit && count_after == count_before )); then return 0; fi
    before=$after; count_before=$count_after
  done
  echo "  (the tree of $1 was not quiet within $2 s)" >&2
  return 1
}
