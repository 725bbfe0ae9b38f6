# Sourced by the library benchmarks: `run COMMAND ARGS…` runs `$probe library --data $work/data`
# under `ulimit -n 1024`, its answer in $work/out.json, and prints the command's exit status, the
# most descriptors the process held (sampled every 20 ms), its wall time and peak RSS.
run() {
  ( ulimit -n 1024
    /usr/bin/time -f "wall=%e s peak_rss=%M KB" "$probe" library --data "$work/data" "$@" > "$work/out.json" 2> "$work/err.txt" &
    pid=$!
    peak=0
    while kill -0 $pid 2>/dev/null; do
      for p in $(pgrep -P $pid); do c=$(ls /proc/$p/fd 2>/dev/null | wc -l); [ "$c" -gt "$peak" ] && peak=$c; done
      sleep 0.02
    done
    wait $pid && status=0 || status=$?
    echo "$1: status=$status peak_fds=$peak $(tail -1 "$work/err.txt")" )
}
