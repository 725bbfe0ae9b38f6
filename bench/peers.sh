#!/usr/bin/env bash
# Runs every peer comparison in one go and prints the table of ratios (bench/README.md keeps it).
#   bench/peers.sh [BUILD-DIR]     (default: build; needs TARNWICK_BUILD_BENCH=ON)
# Peers: sdcv, dictd (on 127.0.0.1, stopped by the script), libzim (bench/peers/zim_peer.cpp, built
# when libzim-dev is installed), and cat/zcat reading the file once. Generated files are kept in
# $TMPDIR/tarnwick-peers: the WordNet ZIM and Slob (written by zim_bench and slob_bench when
# missing) and a UTF-8 DSL made from gcide.
# Environment: PEERS_REPS (3), PEERS_WORDS (300), PEERS_ONLY (stardict,dictd,zim,slob,dsl).
# Our side's first answers are timed twice for the readers that keep opening snapshots: a first
# opening (a fresh empty TARNWICK_OPENINGS folder each run) and the usual start (a folder one
# untimed run has filled, kept in $TMPDIR/tarnwick-peers/openings-usual).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
work=${TMPDIR:-/tmp}/tarnwick-peers
mkdir -p "$work"
tmp=${TMPDIR:-/tmp}
only=${PEERS_ONLY:-stardict,dictd,zim,slob,dsl}
# Generated files are made only for the comparisons asked for.
wants() { [[ ",$only," == *",$1,"* ]]; }
if wants zim && [[ ! -s $work/wordnet.zim ]]; then
  [[ -s $tmp/tarnwick-zim-bench/wordnet.zim ]] || "$build/bench/zim_bench" >/dev/null || true
  cp "$tmp/tarnwick-zim-bench/wordnet.zim" "$work/" 2>/dev/null || true
fi
if wants slob && [[ ! -s $work/wordnet.slob ]]; then
  [[ -s $tmp/tarnwick-slob-bench/wordnet.slob ]] || "$build/bench/slob_bench" >/dev/null || true
  cp "$tmp/tarnwick-slob-bench/wordnet.slob" "$work/" 2>/dev/null || true
fi
if wants dsl; then
  [[ -s $work/gcide.dsl ]] || python3 "$here/../scripts/make-dictd-dsl.py" "$work/gcide.dsl" --base gcide
fi
exec python3 "$here/peers/peers.py" "$build" "$work"
