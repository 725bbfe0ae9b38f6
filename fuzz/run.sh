#!/usr/bin/env bash
# Fuzzes one target, or every target, for a chosen time with libFuzzer (clang, ASan + UBSan).
# Usage: fuzz/run.sh TARGET SECONDS      e.g. fuzz/run.sh zim 600
#        fuzz/run.sh all SECONDS [JOBS]  every target for SECONDS each, JOBS at a time (default 4)
#        fuzz/run.sh list
# Builds build-fuzz/ with clang (installed by scripts/install-deps.sh fuzz) on first use. New
# inputs go to build-fuzz/corpus/<target>/ (seeded from fuzz/corpus/<target>/ and its fuzzed/,
# regressions/ excluded: they are slow on purpose; fuzz/keep-corpus.sh keeps the new ones); crashes, leaks, timeouts and out-of-memory inputs go to
# build-fuzz/findings/<target>/. Copy a finding to fuzz/corpus/<target>/regressions/ so that the
# replay test keeps it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${TARNWICK_FUZZ_BUILD:-$root/build-fuzz}

targets() { grep -o '[a-z0-9_]*:tarnwick_[a-z]*' fuzz/CMakeLists.txt | cut -d: -f1; }

what=${1:-}
if [[ $what == list ]]; then targets; exit 0; fi
seconds=${2:-}
if [[ -z $what || -z $seconds ]]; then
  echo "usage: $0 TARGET|all SECONDS [JOBS] | list" >&2
  exit 2
fi

bash scripts/install-deps.sh fuzz
if [[ ! -f $build/build.ninja ]]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g" -DTARNWICK_BUILD_TESTS=ON -DTARNWICK_BUILD_BENCH=OFF \
    -DTARNWICK_FUZZ=ON >/dev/null
fi
cmake --build "$build" -j "${TARNWICK_FUZZ_BUILD_JOBS:-4}" --target fuzz_targets >/dev/null

fuzz_one() {
  local target=$1 seconds=$2
  local work=$build/corpus/$target findings=$build/findings/$target
  mkdir -p "$work" "$findings"
  find "$root/fuzz/corpus/$target" -maxdepth 1 -type f -exec cp -n {} "$work/" \;
  [[ -d $root/fuzz/corpus/$target/fuzzed ]] && find "$root/fuzz/corpus/$target/fuzzed" -type f -exec cp -n {} "$work/" \;
  local log=$build/findings/$target.log
  # Per input: 25 s, 2 GiB. Leaks are reported too (a reader keeps nothing past its lifetime).
  set +e
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/fuzz/fuzz_$target" "$work" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$findings/" >"$log" 2>&1
  local rc=$?
  set -e
  local execs
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  local found
  found=$(find "$findings" -maxdepth 1 -type f | wc -l)
  printf '%-16s exit %-3s runs %-10s corpus %-5s findings %s\n' "$target" "$rc" "${execs:-?}" \
    "$(find "$work" -type f | wc -l)" "$found"
}

if [[ $what == all ]]; then
  jobs=${3:-4}
  export -f fuzz_one
  export build root
  targets | xargs -P "$jobs" -I{} bash -c 'fuzz_one "$@"' _ {} "$seconds"
else
  fuzz_one "$what" "$seconds"
fi
