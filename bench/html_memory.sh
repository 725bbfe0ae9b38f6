#!/usr/bin/env bash
# Memory of the whole process tree at rest after an HTML article, ours against GoldenDict
# (Debian's `goldendict`, a peer program), both over the 20 dictionaries of
# bench/support/twenty_dictionaries.sh, in one run with the pairs interleaved (the order swaps
# every pair). Each program is started with the word (default "maison": only XMLittre, a StarDict
# dictionary of HTML articles, has it); once the article is shown the tree is left until it is
# quiet — its processes' CPU time grew by at most 40 ms over the last two seconds and its process
# count did not change — and then measured: PSS summed over /proc/PID/smaps_rollup of every
# process in the tree (a page mapped by n processes counts 1/n in each), RSS summed, the process count,
# and the tree's own pages (bench/support/tree_pages.py: every resident page once, whoever else
# maps it; PSS falls when other programs on the machine map the same libraries — here other
# builds' web engine tests — so the two programs are compared on both).
# Ours runs on a library in use: every index built and one settling start before the pairs, so
# the web engine is started as a user's later start starts it. GoldenDict runs in a temporary
# HOME configured as in bench/app_start.sh (bench/support/goldendict_home.sh), its index made by
# a first untimed start (full-text indexing off, see there).
#
# Usage: bench/html_memory.sh [--json | --row] [PAIRS]   (default 3 pairs; WORD=maison;
#        BUILD=build; OURS_DATA: a --data folder holding the same 20 dictionaries, indexed, to copy
#        instead of adding and indexing them anew — a few minutes; needs tarnwick and dictprobe
#        built, goldendict, xdotool and x11-apps)
# Prints each pair on stderr and the medians on stdout: by default two lines, with --json one
# JSON object, with --row one Markdown table row
# (| HTML-article memory, PSS / RSS / own pages / processes | ours | GoldenDict | ratio |).
# TARNWICK_EXTRA: arguments added to our command line; QTWEBENGINE_CHROMIUM_FLAGS reaches ours as
# usual (both for trying the web engine's flags).
# Ours alone is also measured with an article only the web engine draws (WEB_DICTIONARY, default
# FreeDict's eng-fra TEI from scripts/fetch-freedict-tei.sh; WEB_WORD, default "house": classes
# and nested divs, which GoldenDict cannot read), in a library of that one dictionary, once per
# pair; skipped when the file is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
format=text
case "${1:-}" in --json) format=json; shift ;; --row) format=row; shift ;; esac
pairs=${1:-3}
build=${BUILD:-build}
word=${WORD:-maison}
tmp=$(mktemp -d)
xpid=
cleanup() { [[ -n "$xpid" ]] && kill "$xpid" 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT
source bench/support/temp_home.sh
display=:$((300 + RANDOM % 300))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
export DISPLAY=$display
for _ in $(seq 100); do [[ -S /tmp/.X11-unix/X${display#:} ]] && break; sleep 0.1; done
copies=$tmp/copies
source bench/support/twenty_dictionaries.sh
source bench/support/goldendict_home.sh
source bench/support/process_tree.sh


ours_run() {  # [DATA WORD] -> "PSS RSS N OWN"
  local log=$tmp/ours.log pid memory
  : >"$log"
  # shellcheck disable=SC2086
  "$build/bin/tarnwick" --data "${1:-$tmp/ours}" ${TARNWICK_EXTRA:-} "${2:-$word}" 2>"$log" &
  pid=$!
  for _ in $(seq 2400); do grep -q "first article shown" "$log" && break; sleep 0.025; done
  grep -q "first article shown" "$log" || { stop "$pid"; echo "ours: no article shown" >&2; cat "$log" >&2; exit 1; }
  wait_quiet "$pid" 60 || true
  memory=$(tree_memory "$pid")
  stop "$pid"
  echo "$memory"
}
gd_run() {  # [QUIET_LIMIT_S, default 60] -> "PSS RSS N OWN"
  local home=$tmp/gd pid memory
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache XDG_DATA_HOME=$home/.local/share \
    goldendict "$word" >"$tmp/gd.log" 2>&1 &
  pid=$!
  python3 bench/support/gd_article_seen.py "$pid" 300 >/dev/null || { stop "$pid"; echo "GoldenDict: no article shown" >&2; exit 1; }
  wait_quiet "$pid" "${1:-60}" || true
  memory=$(tree_memory "$pid")
  stop "$pid"
  echo "$memory"
}

# Ours: the 20 dictionaries added and indexed (or OURS_DATA's copy), then one start that shows
# the article.
if [[ -n "${OURS_DATA:-}" ]]; then
  cp -r "$OURS_DATA" "$tmp/ours"
else
  "$build/tools/dictprobe/dictprobe" library --data "$tmp/ours" add "${dictionaries[@]}" >/dev/null
  "$build/tools/dictprobe/dictprobe" library --data "$tmp/ours" index >/dev/null 2>&1
fi
ours_run >/dev/null
web_dictionary=${WEB_DICTIONARY:-.cache/freedict/eng-fra.tei}
web_word=${WEB_WORD:-house}
if [[ -f "$web_dictionary" ]]; then
  "$build/tools/dictprobe/dictprobe" library --data "$tmp/web" add "$web_dictionary" >/dev/null
  "$build/tools/dictprobe/dictprobe" library --data "$tmp/web" index >/dev/null 2>&1
  ours_run "$tmp/web" "$web_word" >/dev/null
else
  web_dictionary=
fi
# GoldenDict: its config (full-text indexing off: bench/support/goldendict_home.sh) and a first
# start that builds its index.
goldendict_home "$tmp/gd" "$tmp/gdseed" "$dictionary_folder"
gd_run 120 >/dev/null

declare -a o_pss o_rss o_n o_d g_pss g_rss g_n g_d w_pss w_rss w_n w_d
load_before=$(cut -d' ' -f1 /proc/loadavg)
for i in $(seq 1 "$pairs"); do
  if (( i % 2 )); then o=$(ours_run); g=$(gd_run); else g=$(gd_run); o=$(ours_run); fi
  read -r a b c d <<<"$o"; o_pss+=("$a"); o_rss+=("$b"); o_n+=("$c"); o_d+=("$d")
  read -r a b c d <<<"$g"; g_pss+=("$a"); g_rss+=("$b"); g_n+=("$c"); g_d+=("$d")
  if [[ -n "$web_dictionary" ]]; then
    read -r a b c d <<<"$(ours_run "$tmp/web" "$web_word")"; w_pss+=("$a"); w_rss+=("$b"); w_n+=("$c"); w_d+=("$d")
    echo "pair $i: ours, \"$web_word\" in the web view: $((w_pss[-1] / 1024)) MiB PSS, $((w_rss[-1] / 1024)) MiB RSS, $((w_d[-1] / 1024)) MiB own pages, ${w_n[-1]} processes" >&2
  fi
  echo "pair $i: ours $((o_pss[-1] / 1024)) MiB PSS, $((o_rss[-1] / 1024)) MiB RSS, $((o_d[-1] / 1024)) MiB own pages, ${o_n[-1]} processes;" \
    "GoldenDict $((g_pss[-1] / 1024)) MiB PSS, $((g_rss[-1] / 1024)) MiB RSS, $((g_d[-1] / 1024)) MiB own pages, ${g_n[-1]} processes" >&2
done
load_after=$(cut -d' ' -f1 /proc/loadavg)

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
op=$(median "${o_pss[@]}"); or=$(median "${o_rss[@]}"); on=$(median "${o_n[@]}"); od=$(median "${o_d[@]}")
gp=$(median "${g_pss[@]}"); gr=$(median "${g_rss[@]}"); gn=$(median "${g_n[@]}"); gd=$(median "${g_d[@]}")
ratio=$(awk -v a="$op" -v b="$gp" 'BEGIN { printf "%.2f", a / b }')
cores=$(nproc)
web_json=null web_text="not measured (no $web_word dictionary)"
if [[ -n "$web_dictionary" ]]; then
  wp=$(median "${w_pss[@]}"); wr=$(median "${w_rss[@]}"); wn=$(median "${w_n[@]}"); wd=$(median "${w_d[@]}")
  web_json=$(printf '{"word":"%s","dictionary":"%s","pss_mib":%s,"rss_mib":%s,"own_pages_mib":%s,"processes":%d}' \
    "$web_word" "$(basename "$web_dictionary")" "$(mib "$wp")" "$(mib "$wr")" "$(mib "$wd")" "$wn")
  web_text="$(mib "$wp") / $(mib "$wr") / $(mib "$wd") MiB / $wn"
fi
case $format in
  json)
    printf '{"word":"%s","pairs":%d,"cores":%d,"load":[%s,%s],' "$word" "$pairs" "$cores" "$load_before" "$load_after"
    printf '"ours":{"pss_mib":%s,"rss_mib":%s,"own_pages_mib":%s,"processes":%d},' "$(mib "$op")" "$(mib "$or")" "$(mib "$od")" "$on"
    printf '"goldendict":{"pss_mib":%s,"rss_mib":%s,"own_pages_mib":%s,"processes":%d},"pss_ratio":%s' \
      "$(mib "$gp")" "$(mib "$gr")" "$(mib "$gd")" "$gn" "$ratio"
    printf ',"ours_web":%s}\n' "$web_json" ;;
  row)
    echo "| HTML-article memory at rest (\"$word\"), PSS / RSS / own pages / processes | $(mib "$op") / $(mib "$or") / $(mib "$od") MiB / $on | $(mib "$gp") / $(mib "$gr") / $(mib "$gd") MiB / $gn | ${ratio}× PSS ($cores cores, load $load_before–$load_after) |"
    echo "| an article only the web engine draws (\"$web_word\", ours alone), PSS / RSS / own pages / processes | $web_text | — | |" ;;
  *)
    echo "medians of $pairs pairs, \"$word\" ($cores cores, load $load_before -> $load_after):"
    echo "ours: $(mib "$op") MiB PSS, $(mib "$or") MiB RSS, $(mib "$od") MiB own pages, $on processes"
    echo "GoldenDict: $(mib "$gp") MiB PSS, $(mib "$gr") MiB RSS, $(mib "$gd") MiB own pages, $gn processes; PSS ratio $ratio"
    echo "ours, \"$web_word\" drawn by the web engine: $web_text (PSS / RSS / own pages / processes)" ;;
esac
