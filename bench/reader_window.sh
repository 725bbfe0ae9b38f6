#!/usr/bin/env bash
# The reader window's interactive latencies under Xvfb over the 20 dictionaries of
# bench/app_start.sh (Debian's 10 dictd dictionaries, 2 StarDict, the WordNet DSL and 7 dictd
# copies under other names), added with dictprobe and not indexed: keystroke to suggestions
# shown (the 150 ms pause subtracted) and Return to the first article painted, for 40 common
# words with exact hits (bench/window/reader_window_probe.cpp).
# Usage: bench/reader_window.sh [ROUNDS]   (default 3; BUILD=build; needs tarnwick's
#        reader_window_probe and dictprobe built; PROBE_PREFIX runs the probe under a command,
#        e.g. "taskset -c 4-7"; PROBE_LOG=FILE keeps every word's line)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
rounds=${1:-3}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
source bench/support/temp_home.sh
copies=$tmp/copies
source bench/support/twenty_dictionaries.sh
"$build/tools/dictprobe/dictprobe" library --data "$tmp/lib" add "${dictionaries[@]}" >/dev/null
words=(house tree water light stone river mountain garden window bread music letter animal bridge castle
       doctor engine forest island kitchen market number ocean pencil question rabbit silver summer table
       teacher village winter yellow morning evening friend country picture family history)
echo "cores $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq "$rounds"); do
  QT_QPA_PLATFORM=xcb QTWEBENGINE_DISABLE_SANDBOX=1 xvfb-run -a -s "-screen 0 1280x1024x24" \
    ${PROBE_PREFIX:-} "$build/bench/reader_window_probe" "$tmp/lib" "${words[@]}" 2>/dev/null | tee -a "${PROBE_LOG:-/dev/null}" | tail -2 | sed "s/^/round $round: /"
done
echo "load after $(cut -d' ' -f1-3 /proc/loadavg)"
