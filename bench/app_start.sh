#!/usr/bin/env bash
# The reader window's start-up under Xvfb against GoldenDict (Debian's `goldendict`), both over
# the same 20 dictionaries: Debian's 10 dictd dictionaries (/usr/share/dictd), 2 StarDict
# (/usr/share/stardict/dic), the WordNet DSL (/usr/share/goldendict-wordnet) and copies of 7 dictd
# dictionaries under other names. Measures, from process start to the first article for "house"
# shown:
#   - a first start with the 20 dictionaries new (ours: added with dictprobe, nothing indexed;
#     GoldenDict: a fresh HOME, it indexes everything first);
#   - a later start (ours: every index built; GoldenDict: its index cache kept);
# and the memory of the whole process tree two seconds after the article appeared: resident
# (summed per process) and proportional (shared pages counted once). Runs are paired and the order swaps every pair.
# Ours logs "first article shown (epoch ms N)"; GoldenDict's window is watched
# (bench/support/gd_article_seen.py: xdotool and xwd) until its article page has loaded; with OUT
# set, that screenshot is kept as OUT/gd-article.xwd and our last log as OUT/ours-later.log.
# Usage: bench/app_start.sh [RUNS [FIRST_RUNS]]   (defaults 5 and 2; BUILD=build by default;
#        needs tarnwick and dictprobe built, goldendict, xdotool and x11-apps installed)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
runs=${1:-5}
first_runs=${2:-2}
word=house
tmp=$(mktemp -d)
xpid=
cleanup() { [[ -n "$xpid" ]] && kill "$xpid" 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT
for d in run config data cache state; do mkdir -p "$tmp/$d"; done
chmod 700 "$tmp/run"
export XDG_RUNTIME_DIR=$tmp/run XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache XDG_STATE_HOME=$tmp/state
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
export DISPLAY=$display
for _ in $(seq 100); do [[ -S /tmp/.X11-unix/X${display#:} ]] && break; sleep 0.1; done

# The 7 copies under other names are dictionaries of their own for both programs.
copies=$tmp/copies
source bench/support/twenty_dictionaries.sh
[[ -n "${OUT:-}" ]] && mkdir -p "$OUT"

now_ms() { date +%s%3N; }
# Resident memory (KiB) of a process and all its descendants.
tree_rss() {
  ps -e -o pid=,ppid=,rss= | awk -v root="$1" '
    { parent[$1] = $2; rss[$1] = $3 }
    END { for (p in parent) { q = p; while (q != "" && q != root && q > 1) q = parent[q]; if (q == root) s += rss[p] } print s + 0 }'
}
# Proportional memory (KiB) of a process and all its descendants: pages shared between them (the
# web engine's processes map the same libraries) are counted once, as for a single process.
tree_pss() {
  local p s=0 v
  for p in $(ps -e -o pid=,ppid= | awk -v root="$1" '
      { parent[$1] = $2 }
      END { for (p in parent) { q = p; while (q != "" && q != root && q > 1) q = parent[q]; if (q == root) print p } }'); do
    v=$(awk '/^Pss:/ { print $2 }' "/proc/$p/smaps_rollup" 2>/dev/null || true)
    s=$((s + ${v:-0}))
  done
  echo "$s"
}
stop() { kill -TERM "$1" 2>/dev/null || true; for _ in $(seq 200); do kill -0 "$1" 2>/dev/null || break; sleep 0.05; done; kill -KILL "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }

# --- ours ---
ours_data() {  # a --data folder holding the 20 dictionaries, nothing indexed
  "$build/tools/dictprobe/dictprobe" library --data "$1" add "${dictionaries[@]}" >/dev/null
}
ours_run() {  # DATA LOG -> "MS KIB"
  local t0 pid t1 kb pss
  t0=$(now_ms)
  "$build/bin/tarnwick" --data "$1" "$word" 2>"$2" &
  pid=$!
  for _ in $(seq 2400); do grep -q "first article shown" "$2" && break; sleep 0.025; done
  t1=$(sed -n 's/.*first article shown (epoch ms \([0-9]*\)).*/\1/p' "$2" | head -n 1)
  sleep 2
  kb=$(tree_rss "$pid")
  pss=$(tree_pss "$pid")
  stop "$pid"
  [[ -z "$t1" ]] && { echo "ours: no article shown" >&2; cat "$2" >&2; exit 1; }
  echo "$((t1 - t0)) $kb $pss"
}

# --- GoldenDict ---
gd_home() {  # a HOME whose config lists the 20 dictionaries' folders; no network, tray or updates
  local home=$1 src=${GD_CONFIG_TEMPLATE:-}
  mkdir -p "$home/.config/goldendict"
  if [[ -z "$src" ]]; then
    # Its first start with no config writes the defaults; we keep its format and change only what
    # matters here.
    mkdir -p "$tmp/gdseed"
    HOME=$tmp/gdseed XDG_CONFIG_HOME=$tmp/gdseed/.config XDG_CACHE_HOME=$tmp/gdseed/.cache XDG_DATA_HOME=$tmp/gdseed/.local/share \
      goldendict >/dev/null 2>&1 &
    local seed=$!
    for _ in $(seq 600); do [[ -s $tmp/gdseed/.config/goldendict/config ]] && break; sleep 0.05; done
    sleep 0.5
    stop "$seed"
    GD_CONFIG_TEMPLATE=$tmp/gdseed/.config/goldendict/config
    src=$GD_CONFIG_TEMPLATE
  fi
  python3 - "$src" "$home/.config/goldendict/config" "$copies" <<'EOF'
import sys, xml.etree.ElementTree as ET
src, dst, copies = sys.argv[1:]
tree = ET.parse(src)
root = tree.getroot()
paths = root.find('paths')
for p in list(paths): paths.remove(p)
for folder in ('/usr/share/dictd', '/usr/share/stardict/dic', '/usr/share/goldendict-wordnet', copies):
    e = ET.SubElement(paths, 'path', recursive='1'); e.text = folder
for tag in ('mediawikis', 'websites'):
    for e in root.iter(tag):
        for site in e: site.set('enabled', '0')
prefs = root.find('preferences')
for name, value in (('enableTrayIcon', '0'), ('startToTray', '0'), ('closeToTray', '0'), ('checkForNewReleases', '0'),
                    ('enableScanPopup', '0'), ('startWithScanPopupOn', '0'), ('disallowContentFromOtherSites', '1')):
    e = prefs.find(name) if prefs is not None else None
    if e is not None: e.text = value
tree.write(dst)
EOF
}
gd_run() {  # HOME LOG -> "MS KIB"
  local home=$1 t0 pid t1 kb pss
  t0=$(now_ms)
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache XDG_DATA_HOME=$home/.local/share \
    goldendict "$word" >"$2" 2>&1 &
  pid=$!
  t1=$(python3 bench/support/gd_article_seen.py "$pid" 300 ${OUT:+"$OUT/gd-article.xwd"} || true)
  sleep 2
  kb=$(tree_rss "$pid")
  pss=$(tree_pss "$pid")
  stop "$pid"
  [[ -z "$t1" ]] && { echo "GoldenDict: no article shown" >&2; cat "$2" >&2; exit 1; }
  echo "$((t1 - t0)) $kb $pss"
}

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
declare -a o_first g_first o_later g_later o_rss g_rss o_pss g_pss

echo "== first start, 20 new dictionaries ($first_runs pairs)"
for i in $(seq 1 "$first_runs"); do
  rm -rf "$tmp/ours" "$tmp/gd"
  ours_data "$tmp/ours"
  gd_home "$tmp/gd"
  if (( i % 2 )); then o=$(ours_run "$tmp/ours" "$tmp/o.log"); g=$(gd_run "$tmp/gd" "$tmp/g.log")
  else g=$(gd_run "$tmp/gd" "$tmp/g.log"); o=$(ours_run "$tmp/ours" "$tmp/o.log"); fi
  o_first+=("${o%% *}"); g_first+=("${g%% *}")
  echo "pair $i: ours ${o%% *} ms, GoldenDict ${g%% *} ms"
done
# The last pair's state is a library in use: ours builds every index (its indexing service does
# this in the background after an add), GoldenDict has built its own on that first start.
"$build/tools/dictprobe/dictprobe" library --data "$tmp/ours" index >/dev/null 2>&1
# One start each to settle snapshots and caches.
ours_run "$tmp/ours" "$tmp/o.log" >/dev/null
gd_run "$tmp/gd" "$tmp/g.log" >/dev/null

echo "== later start ($runs pairs)"
for i in $(seq 1 "$runs"); do
  if (( i % 2 )); then o=$(ours_run "$tmp/ours" "$tmp/o.log"); g=$(gd_run "$tmp/gd" "$tmp/g.log")
  else g=$(gd_run "$tmp/gd" "$tmp/g.log"); o=$(ours_run "$tmp/ours" "$tmp/o.log"); fi
  read -r o_ms o_kb o_pkb <<<"$o"; read -r g_ms g_kb g_pkb <<<"$g"
  o_later+=("$o_ms"); g_later+=("$g_ms"); o_rss+=("$o_kb"); g_rss+=("$g_kb"); o_pss+=("$o_pkb"); g_pss+=("$g_pkb")
  echo "pair $i: ours $o_ms ms $((o_kb / 1024)) MiB RSS $((o_pkb / 1024)) MiB PSS, GoldenDict $g_ms ms $((g_kb / 1024)) MiB RSS $((g_pkb / 1024)) MiB PSS"
done
[[ -n "${OUT:-}" ]] && cp "$tmp/o.log" "$OUT/ours-later.log"

echo "== medians ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
echo "first start to first article: ours $(median "${o_first[@]}") ms, GoldenDict $(median "${g_first[@]}") ms"
echo "later start to first article: ours $(median "${o_later[@]}") ms (goal <= 500), GoldenDict $(median "${g_later[@]}") ms"
echo "RSS of the process tree at rest (summed per process): ours $(( $(median "${o_rss[@]}") / 1024 )) MiB, GoldenDict $(( $(median "${g_rss[@]}") / 1024 )) MiB"
echo "PSS of the process tree at rest (shared pages once): ours $(( $(median "${o_pss[@]}") / 1024 )) MiB, GoldenDict $(( $(median "${g_pss[@]}") / 1024 )) MiB"
