#!/usr/bin/env bash
# The README's test command, used as is by CI (.ci/run). Installs every dependency, then:
#  1. builds everything (tests, tools and, outside CI on four cores or more, the benchmarks) and
#     runs the whole test suite; the sanitizer builds compile one after the other (ThreadSanitizer
#     first) after it, or below four cores beside it at a lower priority;
#  2. ThreadSanitizer: runs the suites labelled "concurrency" (every suite that starts threads or
#     shares a cache), once their build is done — on four cores or more (see "tsan" below);
#  3. AddressSanitizer + UndefinedBehaviorSanitizer: runs the tests labelled "damage" (the fuzz
#     targets' corpus replays and the hostile-input tests of the module suites) beside the
#     ThreadSanitizer pass, as soon as their build is done (it goes on compiling while the
#     ThreadSanitizer tests run); its output follows that pass's.
# The sanitizer builds are optimised less (-O1, -Og) and build only their targets, to keep a run short.
# Build folders: build, build-tsan, build-asan. TARNWICK_TEST_JOBS overrides the parallelism,
# TARNWICK_TEST_TSAN=ON|OFF whether the ThreadSanitizer pass runs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test
# Real FreeDict TEI files (from Debian's source package) for the TEI tests: fetched while the build
# compiles (it waits on the network, the build on the processors); the tests wait for it.
fetch_log=$(mktemp)
bash scripts/fetch-freedict-tei.sh >"$fetch_log" 2>&1 &
fetching=$!

jobs=${TARNWICK_TEST_JOBS:-$(nproc)}
werror=OFF
[[ "${CI:-}" == "true" ]] && werror=ON
# Optimised like a release, without debug information (compiles in about 40% less time).
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG")
# The sanitizer builds: less optimised, and without -Werror, since g++ gives false
# -Wmaybe-uninitialized reports under the sanitizers; the first build holds warnings to errors.
# ThreadSanitizer at -O1 (its suites run long; -O0 and -Og compile hardly faster and their tests run
# slower); AddressSanitizer + UBSan at -Og, which compiles in a fifth less time than -O0 (with every
# check the same) and in two thirds of the time of -O1.
# They leave the Qt application out: its tests drive windows, not threads or hostile bytes.
# Precompiled headers only below four cores: on more, the compilers that load one side by side (the
# tests' 118 MB, the Qt layers' 150 MB) fault its pages in at a cost that outweighs the parsing it
# spares (27 test files at -j8: 345 CPU-s with it, 255 without; at -j2 68 with, 73 without).
pch=$([[ "$jobs" -ge 4 ]] && echo OFF || echo ON)
flags+=(-DTARNWICK_TEST_PCH=$pch -DTARNWICK_QT_PCH=$pch)
sanitizer_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_BUILD_BENCH=OFF -DTARNWICK_WERROR=OFF -DTARNWICK_BUILD_APP=OFF
                 -DTARNWICK_TEST_PCH=$pch)

stage() { printf '\n== %s (%s)\n' "$1" "$(date -u +%H:%M:%S)"; }

# CTest starts the costliest tests first only when it knows their costs, which a clean clone does
# not: a pass would end with its longest cases started last. tests/test-costs*.txt give the
# seconds of the long ones (from a run on this machine) as CTest's cost record, unless the build
# folder has its own from an earlier run.
seed_costs() {  # FOLDER COSTS-FILE
  local record="$1/Testing/Temporary/CTestCostData.txt"
  [[ -e "$record" ]] && return
  mkdir -p "$(dirname "$record")"
  { grep -v '^#' "$2"; echo '---'; } >"$record"
}

stage "build and run every test"
# The benchmarks are compiled too, so that they keep building — but not in CI nor on a machine of
# fewer than four cores, where their compiling (the last half-minute of the build on eight cores)
# goes to the tests; TARNWICK_TEST_BENCH=ON|OFF decides otherwise. The fuzz targets' corpus
# replays are left to the AddressSanitizer build, which runs them (FUZZ_REPLAYS=OFF keeps only the
# Babylon replay, for its at-cap input).
bench=${TARNWICK_TEST_BENCH:-$([[ "$jobs" -ge 4 && "${CI:-}" != "true" ]] && echo ON || echo OFF)}
# The two sanitizer builds are configured beside the normal build's configure and compile (a
# configure is one thread for several seconds; after the build it would hold the cores idle).
# The normal and ThreadSanitizer builds compile in unity batches of 16 files (fewer translation
# units instantiate and instrument the same templates: tests/README.md, "What was measured"; the
# normal build's twenty targets of more than eight files: 14 % less CPU; a compiler then needs up
# to 1.0 GB instead of 0.8). 16 is also the default batch (the top CMakeLists.txt; given here too,
# so that a folder configured earlier keeps no other size): the normal build groups the files as a
# plain build and the run command do, and a file that compiles only by the grace of the files
# batched before it fails here rather than there. The AddressSanitizer build gained nothing from 16
# and compiles in batches of 8, so a run compiles `src/` in two groupings.
# Below four cores the run leaves the ThreadSanitizer pass out: there it is CPU-bound from end to
# end (72-78 CPU-minutes, 35.8-38.8 minutes on 2 cores, over the budget of 35), and the two
# sanitizer builds are a third of that. The AddressSanitizer + UBSan pass stays on every machine:
# hostile files are what the reader meets from outside. A machine of four cores or more (and
# TARNWICK_TEST_TSAN=ON anywhere) runs both (tests/README.md, "Below four cores").
tsan=${TARNWICK_TEST_TSAN:-$( ((jobs < 4)) && echo OFF || echo ON)}
configure_sanitizer_builds() {
  if [[ "$tsan" == ON ]]; then
    cmake -S . -B build-tsan -G Ninja "${sanitizer_flags[@]}" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG" \
      -DTARNWICK_TSAN=ON -DTARNWICK_UNITY_BATCH=16 >/dev/null
  fi
  cmake -S . -B build-asan -G Ninja "${sanitizer_flags[@]}" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-Og -DNDEBUG" \
    -DTARNWICK_ASAN=ON -DTARNWICK_UNITY_BATCH=8 >/dev/null
}
configure_sanitizer_builds &
configuring=$!
cmake -S . -B build -G Ninja "${flags[@]}" -DTARNWICK_BUILD_TESTS=ON -DTARNWICK_BUILD_BENCH=$bench \
  -DTARNWICK_FUZZ_REPLAYS=OFF -DTARNWICK_WERROR=$werror -DTARNWICK_UNITY_BATCH=16 >/dev/null
cmake --build build -j "$jobs"
wait "$configuring"

# The two sanitizer builds compile one after the other (ThreadSanitizer, whose tests run first,
# then AddressSanitizer), which keeps the peak memory that of one build; each one's output goes to a
# log, shown when it fails. Below four cores they compile, at a lower priority, while the normal
# tests run: two cores running tests are often idle (cases waiting on a window or a process), and
# the compilers fill that time. On four or more they compile after the normal tests: there the
# tests alone keep most cores busy, and mixing them costs more than it fills (on 8 cores: the
# tests and the ThreadSanitizer build side by side took 325 s and 26 % more CPU, one after the
# other 185 + 111 s; tests/README.md).
# Once the normal tests are done, build/background-priority holds 0: a sanitizer build that starts
# or still compiles then gets the priority of the sanitizer tests beside it.
rm -f build-tsan/background-build.status build-asan/background-build.status build/background-priority
# FOLDER TARGET…: builds each in turn; FOLDER/background-build.status receives the exit status,
# FOLDER/background-build.pid the process group of its compilers.
build_in_turn() {
  local child=
  trap '[[ -n "$child" ]] && kill -- -"$child" 2>/dev/null; exit 1' TERM
  while (($# > 0)); do
    # (a process group of its own, so that stopping it stops the compilers too)
    setsid nice -n "$(cat build/background-priority 2>/dev/null || echo 10)" \
      cmake --build "$1" -j "$jobs" --target "$2" >"$1/background-build.log" 2>&1 &
    child=$!
    echo "$child" >"$1/background-build.pid"
    local status=0
    wait "$child" || status=$?
    echo "$status" >"$1/background-build.status"
    shift 2
  done
}
# TARNWICK_TEST_BESIDE=ON|OFF decides otherwise.
beside=${TARNWICK_TEST_BESIDE:-$( ((jobs < 4)) && echo ON || echo OFF)}
# (FOLDER TARGET pairs, in the order they compile)
sanitizer_targets=(build-asan damage_tests)
if [[ "$tsan" == ON ]]; then
  sanitizer_targets=(build-tsan concurrency_tests "${sanitizer_targets[@]}")
fi
background=
if [[ "$beside" == ON ]]; then
  build_in_turn "${sanitizer_targets[@]}" &
  background=$!
  trap 'kill "$background" 2>/dev/null || true' EXIT
fi
finish_build() {  # FOLDER: waits for its build; a failure shows the log and stops
  while [[ ! -e "$1/background-build.status" && -n "$background" ]]; do
    kill -0 "$background" 2>/dev/null || break
    sleep 1
  done
  if [[ "$(cat "$1/background-build.status" 2>/dev/null)" != 0 ]]; then
    tail -n 150 "$1/background-build.log"
    echo "the build in $1 failed" >&2
    exit 1
  fi
  printf '%s: %s\n' "$1" "$(tail -n 1 "$1/background-build.log")"
}

stage "run every test"
if ! wait "$fetching"; then
  cat "$fetch_log"
  echo "fetching the FreeDict TEI files failed" >&2
  exit 1
fi
rm -f "$fetch_log"
seed_costs build tests/test-costs.txt
# The window tests need an X server: xvfb-run starts one for the whole run (CI has no display and
# runs as root, where the web engine needs its sandbox off).
QTWEBENGINE_DISABLE_SANDBOX=1 xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600
# The sanitizer build still compiling no longer yields to the tests: it shares the cores evenly
# with the ThreadSanitizer tests, so that it is not left to finish alone after them (lowering a
# nice value needs root, as in CI; elsewhere the build keeps its lower priority).
echo 0 >build/background-priority
for folder in build-tsan build-asan; do
  if [[ -e "$folder/background-build.pid" && ! -e "$folder/background-build.status" ]]; then
    renice -n 0 -g "$(cat "$folder/background-build.pid")" >/dev/null 2>&1 || true
  fi
done
if [[ -z "$background" ]]; then
  stage "the sanitizer builds"
  build_in_turn "${sanitizer_targets[@]}"
fi

asan_pass() {
  finish_build build-asan
  seed_costs build-asan tests/test-costs.txt
  ASAN_OPTIONS="detect_leaks=1 abort_on_error=1" UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" \
    ctest --test-dir build-asan -L damage --output-on-failure -j "$jobs" --timeout 900
}
if [[ "$tsan" == ON ]]; then
  stage "ThreadSanitizer: the suites labelled concurrency"
  finish_build build-tsan
  # The AddressSanitizer pass runs beside this one as soon as its build is done: the end of a pass,
  # its last long cases, leaves cores idle that the other fills. Its output is shown after this
  # pass's; a failure of either fails the run.
  asan_pass >build-asan/pass.log 2>&1 &
  asan=$!
  trap 'kill "$background" "$asan" 2>/dev/null || true' EXIT
  # (The build leaves out the long one-threaded cases of TARNWICK_TSAN_SKIP, tests/CMakeLists.txt.)
  seed_costs build-tsan tests/test-costs-tsan.txt
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build-tsan -L concurrency --output-on-failure -j "$jobs" --timeout 900

  stage "AddressSanitizer + UBSan: the tests labelled damage"
  asan_status=0
  wait "$asan" || asan_status=$?
  cat build-asan/pass.log
  ((asan_status == 0)) || exit "$asan_status"
else
  stage "ThreadSanitizer: left out below four cores (TARNWICK_TEST_TSAN=ON runs it)"
  stage "AddressSanitizer + UBSan: the tests labelled damage"
  asan_pass
fi
stage "done"
