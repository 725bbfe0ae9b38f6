# Sourced by the window benches: a program's process tree (the program and every descendant:
# the web engine's zygote and page processes for ours).
#   tree_pids PID           the PIDs of the tree, one a line
#   tree_cpu_ticks PID      user + system time of the tree's processes, in clock ticks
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
