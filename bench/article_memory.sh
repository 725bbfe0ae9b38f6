#!/usr/bin/env bash
# What the reader window keeps of the articles it shows, and what it holds at rest, measured on
# the real program under Xvfb (one window, words handed to it by later starts, as a user's
# `tarnwick WORD` does):
#   1. at rest: `tarnwick --data D house` over the 20 dictionaries of bench/app_start.sh (every
#      index built), its plain-text article (dictd WordNet) shown and the tree left until quiet;
#      PSS / RSS / own pages of the tree (bench/support/process_tree.sh, tree_pages.py);
#   2. look-ups: LOOKUPS words of dictd WordNet and GCIDE (default 300, every one a new article)
#      handed to that window one by one, each left until the window is quiet; the window's RSS
#      and own pages after the first ten, after half of them and after the last;
#   3. a large line: a DSL dictionary of two cards of one line of LINKS cross-references each
#      (default 130,000, about 2.3 MB of DSL), shown alternately SHOWS times (default 20) in a
#      window of their own; RSS and own pages after the first two, after half and after the last
#      (back and forward keep the article bodies of the 8 visits nearest the current one, so the
#      window grows over the first shows and then stays);
#   4. an article only the web engine draws (FreeDict's eng-fra TEI "house", where
#      scripts/fetch-freedict-tei.sh has fetched it) at rest, as in bench/html_memory.sh.
# Usage: bench/article_memory.sh   (BUILD=build; OURS_DATA: an indexed --data folder of the same
#        20 dictionaries to copy instead of adding and indexing them anew — a few minutes;
#        needs tarnwick and dictprobe built, Xvfb)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
lookups=${LOOKUPS:-300}
links=${LINKS:-130000}
shows=${SHOWS:-20}
tmp=$(mktemp -d)
xpid=
cleanup() { [[ -n "$xpid" ]] && kill "$xpid" 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT
source bench/support/temp_home.sh
display=:$((300 + RANDOM % 300))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
export DISPLAY=$display QT_QPA_PLATFORM=xcb
for _ in $(seq 100); do [[ -S /tmp/.X11-unix/X${display#:} ]] && break; sleep 0.1; done
copies=$tmp/copies
source bench/support/twenty_dictionaries.sh
source bench/support/process_tree.sh
tarnwick=$build/bin/tarnwick
dictprobe=$build/tools/dictprobe/dictprobe

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
rss_of() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
# The UI thread's CPU ticks; quiet once they stand still for 0.3 s.
ui_ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/task/$1/stat"; }
ui_quiet() {
  local a b
  a=$(ui_ticks "$1")
  for _ in $(seq 400); do
    sleep 0.3
    b=$(ui_ticks "$1")
    [[ $a == "$b" ]] && return 0
    a=$b
  done
  echo "  (the window was not quiet)" >&2
}
# Starts the window over DATA with WORD; prints its PID once the article is shown and it is quiet.
start_window() {
  local log=$tmp/window.log pid
  : >"$log"
  "$tarnwick" --data "$1" "$2" >/dev/null 2>"$log" &
  pid=$!
  for _ in $(seq 2400); do grep -q "first article shown" "$log" && break; sleep 0.025; done
  grep -q "first article shown" "$log" || { stop "$pid"; echo "no article shown" >&2; cat "$log" >&2; exit 1; }
  wait_quiet "$pid" 60 >/dev/null 2>&1 || true
  echo "$pid"
}
# Hands WORD to the window over DATA and waits until the window is quiet again.
hand_over() {
  "$tarnwick" --data "$1" "$2" 2>/dev/null
  ui_quiet "$3"
}
# "RSS OWN" of one process, in KiB.
process_memory() { echo "$(rss_of "$1") $(python3 bench/support/tree_pages.py "$1")"; }

echo "cores $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg), $(git rev-parse --short HEAD)"
if [[ -n "${OURS_DATA:-}" ]]; then
  cp -r "$OURS_DATA" "$tmp/ours"
else
  "$dictprobe" library --data "$tmp/ours" add "${dictionaries[@]}" >/dev/null
  "$dictprobe" library --data "$tmp/ours" index >/dev/null 2>&1
fi
# One start that settles the snapshots and caches, as a user's later start finds them.
pid=$(start_window "$tmp/ours" house); stop "$pid"

# 1. At rest with a plain-text article.
pid=$(start_window "$tmp/ours" house)
read -r pss rss n own <<<"$(tree_memory "$pid")"
echo "at rest, \"house\" (dictd WordNet, plain text): PSS $(mib "$pss") / RSS $(mib "$rss") / own pages $(mib "$own") MiB, $n process(es)"

# 2. Look-ups of WordNet and GCIDE words: headwords of one lowercase word, spread over both files.
mapfile -t words < <(
  for f in /usr/share/dictd/wn.index /usr/share/dictd/gcide.index; do
    awk -F'\t' '$1 ~ /^[a-z]+$/ && length($1) > 3 { print $1 }' "$f" | awk -v n=$(( (lookups + 1) / 2 )) '
      { w[NR] = $0 } END { step = int(NR / n); if (step < 1) step = 1; for (i = 1; i <= NR && c < n; i += step) { print w[i]; c++ } }'
  done | awk '!seen[$0]++')
for i in $(seq 0 9); do hand_over "$tmp/ours" "${words[$i]}" "$pid"; done
read -r rss_early own_early <<<"$(process_memory "$pid")"
done_lookups=10
for (( i = 10; i < lookups && i < ${#words[@]}; i++ )); do
  hand_over "$tmp/ours" "${words[$i]}" "$pid"
  done_lookups=$((i + 1))
  (( done_lookups == lookups / 2 )) && read -r rss_half own_half <<<"$(process_memory "$pid")"
done
read -r rss_late own_late <<<"$(process_memory "$pid")"
stop "$pid"
echo "$done_lookups look-ups of WordNet and GCIDE words: RSS $(mib "$rss_early") → $(mib "${rss_half:-0}") → $(mib "$rss_late") MiB," \
  "own pages $(mib "$own_early") → $(mib "${own_half:-0}") → $(mib "$own_late") MiB (after 10, $((lookups / 2)), $done_lookups)"

# 3. A large line shown again and again: two cards of one line of links each.
python3 - "$tmp/links.dsl" "$links" <<'EOF'
import sys
path, links = sys.argv[1], int(sys.argv[2])
with open(path, "w") as f:
    f.write('#NAME "Links"\n#INDEX_LANGUAGE "English"\n#CONTENTS_LANGUAGE "English"\n\n')
    for word, prefix in (("house", "r"), ("tree", "s")):
        f.write(word + "\n\t[m1]" + " ".join(f"<<{prefix}{i}>>" for i in range(links)) + " end[/m]\n")
EOF
"$dictprobe" library --data "$tmp/links" add "$tmp/links.dsl" >/dev/null
pid=$(start_window "$tmp/links" house)
hand_over "$tmp/links" tree "$pid"
read -r rss_early own_early <<<"$(process_memory "$pid")"
for (( i = 2; i < shows; i++ )); do
  if (( i % 2 )); then hand_over "$tmp/links" tree "$pid"; else hand_over "$tmp/links" house "$pid"; fi
  (( i + 1 == shows / 2 )) && read -r rss_half own_half <<<"$(process_memory "$pid")"
done
read -r rss_late own_late <<<"$(process_memory "$pid")"
stop "$pid"
echo "a line of $links links shown $shows times (two cards in turn): RSS $(mib "$rss_early") → $(mib "${rss_half:-0}") → $(mib "$rss_late") MiB," \
  "own pages $(mib "$own_early") → $(mib "${own_half:-0}") → $(mib "$own_late") MiB (after 2, $((shows / 2)), $shows)"

# 4. An article only the web engine draws, at rest.
web_dictionary=${WEB_DICTIONARY:-.cache/freedict/eng-fra.tei}
if [[ -f "$web_dictionary" ]]; then
  "$dictprobe" library --data "$tmp/web" add "$web_dictionary" >/dev/null
  "$dictprobe" library --data "$tmp/web" index >/dev/null 2>&1
  pid=$(start_window "$tmp/web" house); stop "$pid"
  pid=$(start_window "$tmp/web" house)
  read -r pss rss n own <<<"$(tree_memory "$pid")"
  stop "$pid"
  echo "at rest, \"house\" in the web view (FreeDict eng-fra TEI): PSS $(mib "$pss") / RSS $(mib "$rss") / own pages $(mib "$own") MiB, $n processes"
else
  echo "the web view's article: not measured ($web_dictionary is missing: scripts/fetch-freedict-tei.sh)"
fi
echo "load after $(cut -d' ' -f1-3 /proc/loadavg)"
