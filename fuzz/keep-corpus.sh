#!/usr/bin/env bash
# Keeps what fuzzing found: merges the working corpus build-fuzz/corpus/<target>/ into a minimal
# set with the same coverage (libFuzzer -merge=1) and commits-ready copies the smallest of its
# inputs, up to KB kilobytes per target (default 60), to fuzz/corpus/<target>/fuzzed/, where the
# replay tests (and CI's AddressSanitizer pass) run them. Replaces that folder's contents.
# Usage: fuzz/keep-corpus.sh TARGET|all [KB]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${TARNWICK_FUZZ_BUILD:-$root/build-fuzz}
budget=$(( ${2:-60} * 1024 ))

keep() {
  local target=$1 work=$build/corpus/$1
  [[ -d $work ]] || { echo "$target: no working corpus (run fuzz/run.sh $target SECONDS first)" >&2; return 0; }
  local merged
  merged=$(mktemp -d)
  "$build/fuzz/fuzz_$target" -merge=1 "$merged" "$work" >/dev/null 2>&1
  local out=$root/fuzz/corpus/$target/fuzzed
  rm -rf "$out"
  mkdir -p "$out"
  local total=0 kept=0
  while read -r size path; do
    (( total + size > budget )) && break
    # Seeds are there already.
    cmp -s "$path" "$root/fuzz/corpus/$target/$(basename "$path")" 2>/dev/null && continue
    cp "$path" "$out/"
    total=$(( total + size ))
    kept=$(( kept + 1 ))
  done < <(find "$merged" -type f -printf '%s %p\n' | sort -n)
  rm -rf "$merged"
  printf '%-16s kept %4d inputs, %6d bytes (merged set: %s)\n' "$target" "$kept" "$total" \
    "$(find "$work" -type f | wc -l) in working corpus"
}

if [[ ${1:-} == all ]]; then
  for t in $(bash fuzz/run.sh list); do keep "$t"; done
elif [[ -n ${1:-} ]]; then
  keep "$1"
else
  echo "usage: $0 TARGET|all [KB]" >&2
  exit 2
fi
