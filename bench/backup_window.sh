#!/usr/bin/env bash
# The window's own memory over Settings › Backup › Import of a backup at the import limits:
# 1,000 groups × 10,000 member paths (about 60 MB, as bench/backup_bench.cpp builds it; each
# group's first member is the library's one dictionary, Debian's dictd "devil", so every group is
# made), imported into a library of that dictionary (bench/window/backup_import_probe.cpp).
# Usage: bench/backup_window.sh [ROUNDS]   (default 3; BUILD=build; needs backup_import_probe and
#        dictprobe built, -DTARNWICK_BUILD_BENCH=ON)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
rounds=${1:-3}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
source bench/support/temp_home.sh
python3 - "$tmp/backup.json" /usr/share/dictd/devil.index <<'PY'
import sys
out, first = sys.argv[1], sys.argv[2]
rest = ",".join('"/p%d"' % (m % 10) for m in range(1, 10000))
groups = ",".join('{"memberPaths":["%s",%s],"name":"G%d"}' % (first, rest, g) for g in range(1000))
open(out, "w").write('{"modules":{"dictionaryReader":{"configuration":{"groups":[%s]}}},"schemaVersion":1}' % groups)
PY
echo "cores $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg), file $(( $(stat -c %s "$tmp/backup.json") / 1000000 )) MB"
for round in $(seq "$rounds"); do
  rm -rf "$tmp/lib"
  "$build/tools/dictprobe/dictprobe" library --data "$tmp/lib" add /usr/share/dictd/devil.index >/dev/null
  QT_QPA_PLATFORM=xcb QTWEBENGINE_DISABLE_SANDBOX=1 xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$build/bench/backup_import_probe" "$tmp/lib" "$tmp/backup.json" 2>/dev/null | sed "s/^/round $round: /"
done
echo "load after $(cut -d' ' -f1-3 /proc/loadavg)"
