#!/usr/bin/env bash
# Runs every peer comparison in one go and prints the table of ratios (bench/README.md keeps it).
#   bench/peers.sh [BUILD-DIR]     (default: build; needs TARNWICK_BUILD_BENCH=ON)
# Peers: sdcv, dictd (on 127.0.0.1, stopped by the script), libzim (bench/peers/zim_peer.cpp, built
# when libzim-dev is installed), and cat/zcat reading the file once. Generated files are kept in
# $TMPDIR/tarnwick-peers: the WordNet ZIM and Slob (written by zim_bench and slob_bench when
# missing) and a UTF-8 DSL made from gcide; for the group "formats" the
# files the bench programs generate (MDict, LSD, XDXF, Babylon, Sdict, Apple bundle), FreeDict's
# eng-fra TEI from .cache/freedict (scripts/fetch-freedict-tei.sh) and a zip of wordnet-base.
# Environment: PEERS_REPS (3), PEERS_WORDS (300), PEERS_ONLY (stardict,dictd,zim,slob,dsl,formats,
# reader: all by default; e.g. PEERS_ONLY=reader bash bench/peers.sh for the whole reader alone).
# Group "reader" (the product, one `dictprobe library` process per look-up): a library of 20
# Debian dictionaries in $TMPDIR/tarnwick-peers/reader (made anew each run), every index built
# with the default worker count and with PEERS_INDEX_WORKERS (1; a list, e.g. 1,3), look-ups of
# PEERS_READER_WORDS (50) words cold and warm against sdcv and dict, PEERS_MISSPELLINGS (200)
# misspellings against `dict -m -s lev`. Cold runs drop the page cache (needs root and a
# writable /proc/sys/vm/drop_caches) or else evict the files involved; PEERS_COLD=evict forces
# the latter (gentler on a machine others share).
# Per-word rows (stardict, dictd) time both sides as whole processes given PEERS_PERWORD_WORDS
# (1000) words, less the same process given one.
# The other groups are reader-level: peer_probe opens one dictionary outside the library, with
# no snapshot (a fresh empty TARNWICK_OPENINGS folder each run) and with a snapshot folder given
# by hand (one untimed run has filled $TMPDIR/tarnwick-peers/openings-usual).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
work=${TMPDIR:-/tmp}/tarnwick-peers
mkdir -p "$work"
tmp=${TMPDIR:-/tmp}
only=${PEERS_ONLY:-stardict,dictd,zim,slob,dsl,formats,reader}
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
if wants formats; then
  # Each bench program generates its file when run without one; the files are kept here.
  if [[ ! -s $work/mdict.mdx ]]; then
    [[ -s /tmp/tarnwick-mdict-bench-500k.mdx ]] || "$build/bench/mdict_bench" >/dev/null || true
    cp /tmp/tarnwick-mdict-bench-500k.mdx "$work/mdict.mdx" 2>/dev/null || true
  fi
  if [[ ! -s $work/sdict.dct ]]; then
    [[ -s $tmp/tarnwick-sdict-bench.dct ]] || "$build/bench/sdict_bench" >/dev/null || true
    cp "$tmp/tarnwick-sdict-bench.dct" "$work/sdict.dct" 2>/dev/null || true
  fi
  if [[ ! -s $work/babylon.bgl ]]; then
    [[ -s $tmp/tarnwick-babylon-bench.bgl ]] || "$build/bench/babylon_bench" >/dev/null || true
    cp "$tmp/tarnwick-babylon-bench.bgl" "$work/babylon.bgl" 2>/dev/null || true
  fi
  [[ -s $work/freedict-eng-deu.lsd ]] ||
    TARNWICK_LSD_FILE="$work/freedict-eng-deu.lsd" "$build/bench/lsd_bench" --benchmark_filter=BM_LSDOpen >/dev/null || true
  [[ -s $work/freedict-eng-deu.xdxf ]] ||
    TARNWICK_XDXF_FILE="$work/freedict-eng-deu.xdxf" "$build/bench/xdxf_bench" >/dev/null || true
  [[ -d $work/apple/WordNet.dictionary ]] ||
    TARNWICK_APPLE_BUNDLE="$work/apple" "$build/bench/apple_bench" --benchmark_filter=BM_Open >/dev/null || true
  if [[ ! -s $work/eng-fra.tei && -s $here/../.cache/freedict/eng-fra.tei ]]; then
    cp "$here/../.cache/freedict/eng-fra.tei" "$work/eng-fra.tei"
  fi
  if [[ ! -s $work/wordnet-base.zip && -s /usr/share/wordnet/data.noun ]]; then
    (cd /usr/share/wordnet && zip -q -X "$work/wordnet-base.zip" data.noun data.verb data.adj data.adv \
       index.noun index.verb index.adj index.adv noun.exc verb.exc adj.exc adv.exc)
  fi
fi
exec python3 "$here/peers/peers.py" "$build" "$work"
