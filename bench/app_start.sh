#!/usr/bin/env bash
# The reader window against GoldenDict (Debian's `goldendict`, a peer program), both over the same
# 20 dictionaries (bench/support/twenty_dictionaries.sh), both timed the same way: by the screen.
# Each program has its own Xvfb; the program, its Xvfb and the capture run on the same cores
# (CORES, default 4-7), the frames are read on others (OCR_CORES, default 0-3). The capture
# (bench/support/screen_watch.c, MIT-SHM, every 10 ms) keeps every changed frame; an article is
# shown once the screen has been still for 500 ms, changed since the action and tesseract reads the
# word in it at least MIN_READS times (default 1; bench/support/settle_watch.py). Measured, runs paired and their order swapped every pair:
#   - first start with the 20 dictionaries new → article settled (ours: added with dictprobe,
#     nothing indexed; GoldenDict: a fresh HOME, it indexes everything first);
#   - later start → article settled, and → article text readable (every index built / kept);
#   - then in that session: a typed word + Return → article, and a word handed over from the
#     command line to the running program → article;
#   - RSS and PSS of the process tree two seconds after the later start's article (a plain-text
#     article for both: ours dictd WordNet's, GoldenDict's page of plain-text articles);
#   - the HTML article's memory row from bench/html_memory.sh when it exists;
# and the capture's own cost: its CPU, the Xvfb's CPU for the grabs, the grab time and rate.
# Ours also logs "first article shown": its offset from the screen is printed beside.
# Usage: bench/app_start.sh [RUNS [FIRST_RUNS]]   (defaults 5 and 2; BUILD=build by default; needs
#        tarnwick and dictprobe built; installs what it needs with scripts/install-deps.sh bench;
#        OUT=DIR keeps the settled frames of the last later-start pair as PPM)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh bench
build=${BUILD:-build}
runs=${1:-5}
first_runs=${2:-2}
cores=${CORES:-4-7}
export OCR_CORES=${OCR_CORES:-0-3}
word=house
typed_words=(tree water light stone river mountain garden window bread music)
handed_words=(letter animal bridge castle doctor engine forest island kitchen market)
tmp=$(mktemp -d)
xpids=()
cleanup() {
  local p
  for p in $(cat "$tmp"/*.pid 2>/dev/null) "${xpids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
source bench/support/temp_home.sh
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

watch=$tmp/screen_watch
cc -O2 -o "$watch" bench/support/screen_watch.c -lX11 -lXext
start_xvfb() {  # DISPLAY-NUMBER: an Xvfb on the bench's cores
  taskset -c "$cores" Xvfb ":$1" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xpids+=($!)
  for _ in $(seq 100); do [[ -S /tmp/.X11-unix/X$1 ]] && break; sleep 0.1; done
}
base=$((90 + RANDOM % 100))
ours_display=:$base gd_display=:$((base + 1))
start_xvfb "$base"; start_xvfb "$((base + 1))"
ours_xvfb=${xpids[0]}

copies=$tmp/copies
source bench/support/twenty_dictionaries.sh
source bench/support/goldendict_home.sh
source bench/support/process_tree.sh
[[ -n "${OUT:-}" ]] && mkdir -p "$OUT"

# settle DISPLAY WORD ACTION [KEEP] -> "t0 T settled MS readable MS frames N cost ..." (see settle_watch.py)
settle() {
  DISPLAY=$1 taskset -c "$cores" python3 bench/support/settle_watch.py "$watch" "$tmp/frames" "$2" "$3" 500 150 "${MIN_READS:-1}" ${4:+"$4"}
}
field() { sed -n "s/.* $1 \([0-9]*\).*/\1/p" <<<" $2"; }
focus_and_type() {  # WHO DISPLAY PID WORD: the word typed into the search line, not submitted
  local w
  w=$(DISPLAY=$2 xdotool search --onlyvisible --pid "$3" 2>/dev/null | head -n 1)
  DISPLAY=$2 timeout 3 xdotool windowfocus --sync "$w" || true
  # On a bare X server (no window manager) our window takes keys only once it has been clicked:
  # a click in the search line (its place at 96 dpi, the window at the screen's corner) first.
  # GoldenDict takes them from the focus alone. Nothing here is timed: the clock starts at Return.
  [[ $1 == ours ]] && DISPLAY=$2 xdotool mousemove --window "$w" 90 92 click 1
  DISPLAY=$2 xdotool key --clearmodifiers ctrl+a
  DISPLAY=$2 xdotool type --delay 20 "$4"
  sleep 1  # the suggestions list comes and goes before Return is timed
}

# --- ours ---
ours_data() {  # the library, and the setup wizard marked done (its window would cover the reader's)
  "$build/tools/dictprobe/dictprobe" library --data "$1" add "${dictionaries[@]}" >/dev/null
  mkdir -p "$1/settings"
  echo '{ "host.setup.dismissed.v1": true }' >"$1/settings/standard.json"
}
ours_cmd() { echo "\"$build/bin/tarnwick\" --data \"$tmp/ours\" $1"; }
# --- GoldenDict ---
gd_env() { echo "HOME=$tmp/gd XDG_CONFIG_HOME=$tmp/gd/.config XDG_CACHE_HOME=$tmp/gd/.cache XDG_DATA_HOME=$tmp/gd/.local/share"; }
gd_cmd() { echo "env $(gd_env) goldendict $1"; }
gd_home() {  # a HOME whose config lists the 20 dictionaries' folder; no network, tray or updates
  DISPLAY=$gd_display goldendict_home "$1" "$tmp/gdseed" "$dictionary_folder"
}

# start WHO [KEEP] -> "SETTLED READABLE PID LOGLINE_OFFSET": a start of WHO showing `word`
start() {
  local who=$1 display cmd out pid t0 settled log=
  if [[ $who == ours ]]; then display=$ours_display cmd=$(ours_cmd "$word"); else display=$gd_display cmd=$(gd_cmd "$word"); fi
  out=$(settle "$display" "$word" "DISPLAY=$display $cmd >$tmp/$who.log 2>&1 & echo \$! > $tmp/$who.pid" ${2:-}) || {
    echo "$who: no article shown" >&2; tail -5 "$tmp/$who.log" >&2; exit 1; }
  pid=$(cat "$tmp/$who.pid"); t0=$(field t0 "$out"); settled=$(field settled "$out")
  if [[ $who == ours ]]; then
    log=$(sed -n 's/.*first article shown (epoch ms \([0-9]*\)).*/\1/p' "$tmp/ours.log" | head -n 1)
    log=$(( settled - (log - t0) ))
  fi
  echo "$settled $(field readable "$out") $pid ${log:--} $(field cpu_ms "$out") $(field wall_ms "$out") $(field grab_us_p50 "$out") $(field grab_us_p99 "$out") $(field interval_us_p50 "$out") $(field interval_us_p99 "$out")"
}
typed() {  # WHO PID WORD -> ms from Return to the article settled
  local display=$ours_display; [[ $1 == gd ]] && display=$gd_display
  focus_and_type "$1" "$display" "$2" "$3"
  field settled "$(settle "$display" "$3" "DISPLAY=$display xdotool key Return")"
}
handed() {  # WHO WORD -> ms from the second start to the article settled
  local display=$ours_display cmd; cmd=$(ours_cmd "$2")
  [[ $1 == gd ]] && { display=$gd_display; cmd=$(gd_cmd "$2"); }
  field settled "$(settle "$display" "$2" "DISPLAY=$display $cmd >/dev/null 2>&1")"
}

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
range() { printf '%s\n' "$@" | sort -n | awk 'NR == 1 {lo = $1} {hi = $1} END {print lo "–" hi}'; }
declare -a o_first g_first o_later g_later o_read g_read o_rss g_rss o_pss g_pss o_own g_own o_typed g_typed o_hand g_hand
declare -a o_log cpu wall g50 g99 i50 i99

# The capture's cost on the X server: the Xvfb's CPU over 3 s idle, without and with the capture.
xvfb_cpu() { awk '{ print $14 + $15 }' "/proc/$ours_xvfb/stat"; }
tick=$(getconf CLK_TCK)
a=$(xvfb_cpu); sleep 3; b=$(xvfb_cpu)
DISPLAY=$ours_display taskset -c "$cores" "$watch" "$tmp" 10 500 3000 >"$tmp/idle-cost"
c=$(xvfb_cpu)
rm -f "$tmp"/frame-*.ppm
xvfb_idle_ms=$(( (b - a) * 1000 / tick / 3 )) xvfb_watch_ms=$(( (c - b) * 1000 / tick / 3 ))

echo "== first start, 20 new dictionaries ($first_runs pairs)"
for i in $(seq 1 "$first_runs"); do
  rm -rf "$tmp/ours" "$tmp/gd"
  ours_data "$tmp/ours"
  gd_home "$tmp/gd"
  for who in $( (( i % 2 )) && echo ours gd || echo gd ours); do
    out=$(start "$who"); read -r ms _ pid _ <<<"$out"
    stop "$pid"
    if [[ $who == ours ]]; then o_first+=("$ms"); else g_first+=("$ms"); fi
  done
  echo "pair $i: ours ${o_first[-1]} ms, GoldenDict ${g_first[-1]} ms"
done
# A library in use: ours builds every index (its indexing service does this after an add),
# GoldenDict has built its own on that first start. One start each, left until it is quiet,
# settles snapshots and caches.
"$build/tools/dictprobe/dictprobe" library --data "$tmp/ours" index >/dev/null 2>&1
for who in ours gd; do
  out=$(start "$who"); read -r _ _ pid _ <<<"$out"
  wait_quiet "$pid" 120 || true
  stop "$pid"
done

echo "== later start, then a typed word and a word from the command line ($runs pairs)"
for i in $(seq 1 "$runs"); do
  for who in $( (( i % 2 )) && echo ours gd || echo gd ours); do
    keep=; [[ -n "${OUT:-}" && $i == "$runs" ]] && keep=$OUT/$who-settled.ppm
    out=$(start "$who" "$keep"); read -r ms readable pid log c w a50 a99 b50 b99 <<<"$out"
    cpu+=("$c"); wall+=("$w"); g50+=("$a50"); g99+=("$a99"); i50+=("$b50"); i99+=("$b99")
    sleep 2
    read -r pkb kb _ own <<<"$(tree_memory "$pid")"
    t=$(typed "$who" "$pid" "${typed_words[$(( (i - 1) % ${#typed_words[@]} ))]}")
    h=$(handed "$who" "${handed_words[$(( (i - 1) % ${#handed_words[@]} ))]}")
    stop "$pid"
    if [[ $who == ours ]]; then
      o_later+=("$ms"); o_read+=("$readable"); o_rss+=("$kb"); o_pss+=("$pkb"); o_own+=("$own"); o_typed+=("$t"); o_hand+=("$h"); o_log+=("$log")
    else
      g_later+=("$ms"); g_read+=("$readable"); g_rss+=("$kb"); g_pss+=("$pkb"); g_own+=("$own"); g_typed+=("$t"); g_hand+=("$h")
    fi
    echo "pair $i $who: settled $ms ms, readable $readable ms, RSS $((kb / 1024)) MiB, PSS $((pkb / 1024)) MiB, own pages $((own / 1024)) MiB, typed $t ms, handed over $h ms"
  done
done

# The HTML article's row: ours and GoldenDict's medians, PSS / RSS / own pages and processes.
html_row="| HTML article memory at rest | not measured | |"
if html_out=$(BUILD=$build bash bench/html_memory.sh --json 2>"$tmp/html_memory.log"); then
  html_row=$(python3 -c '
import json, sys
m = json.loads(sys.argv[1])
cell = lambda p: "%s / %s / %s MiB, %d processes" % (p["pss_mib"], p["rss_mib"], p["own_pages_mib"], p["processes"])
print("| HTML article (\"%s\") at rest: PSS / RSS / own pages of the tree | %s | %s |" % (m["word"], cell(m["ours"]), cell(m["goldendict"])))
w = m.get("ours_web")
if w:
    print("| an article only the web engine draws (%s \"%s\", ours alone) at rest: PSS / RSS / own pages | %s | cannot read it |" % (w["dictionary"], w["word"], cell(w)))
' "$html_out")
else
  html_row="| HTML article memory at rest | bench/html_memory.sh failed: $(tail -n 1 "$tmp/html_memory.log") | |"
fi

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
row() { printf '| %s | %s (%s) | %s (%s) |\n' "$1" "$(median "${!2}")" "$(range "${!2}")" "$(median "${!3}")" "$(range "${!3}")"; }
echo
echo "== $(nproc) cores, programs on cores $cores, frames read on $OCR_CORES; load before $load_before, after $(cut -d' ' -f1-3 /proc/loadavg)"
echo "| ms, median (range) | Tarnwick | GoldenDict |"
echo "|---|---|---|"
row "later start → article settled" 'o_later[@]' 'g_later[@]'
row "later start → article text readable" 'o_read[@]' 'g_read[@]'
row "first start, 20 new dictionaries → article settled" 'o_first[@]' 'g_first[@]'
row "word handed over from the command line → article settled" 'o_hand[@]' 'g_hand[@]'
row "typed word + Return → article settled" 'o_typed[@]' 'g_typed[@]'
mem() { echo "$(mib "$(median "${!1}")") / $(mib "$(median "${!2}")") / $(mib "$(median "${!3}")") MiB"; }
echo "| plain-text article at rest: RSS / PSS / own pages of the tree | $(mem 'o_rss[@]' 'o_pss[@]' 'o_own[@]') | $(mem 'g_rss[@]' 'g_pss[@]' 'g_own[@]') |"
echo "$html_row"
echo
echo "ours' \"first article shown\" log line, ms before the screen settled: median $(median "${o_log[@]}") ($(range "${o_log[@]}"))"
cpu_total=0 wall_total=0
for k in "${!cpu[@]}"; do cpu_total=$((cpu_total + cpu[k])); wall_total=$((wall_total + wall[k])); done
echo "capture: $(awk -v c="$cpu_total" -v w="$wall_total" 'BEGIN { printf "%.1f", 100 * c / w }') % of one core while it runs" \
     "(later starts); grab + comparison p50 $(median "${g50[@]}") µs, p99 $(median "${g99[@]}") µs (median of the runs);" \
     "grab interval p50 $(median "${i50[@]}") µs, p99 $(median "${i99[@]}") µs; Xvfb CPU idle $xvfb_idle_ms ms/s," \
     "with the capture $xvfb_watch_ms ms/s; idle capture alone: $(sed -n 's/^cost //p' "$tmp/idle-cost")"
