#!/usr/bin/env bash
# Installs every dependency, builds, and runs the whole test suite; then runs the concurrency
# suites again under ThreadSanitizer. Used as is by CI (.ci/run).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test
# Real FreeDict TEI files (from Debian's source package) for the TEI tests.
bash scripts/fetch-freedict-tei.sh

jobs=$(nproc)
werror=OFF
[[ "${CI:-}" == "true" ]] && werror=ON
# Optimised like a release, without debug information (compiles in about 40% less time).
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG")

cmake -S . -B build -G Ninja "${flags[@]}" -DTARNWICK_BUILD_TESTS=ON -DTARNWICK_BUILD_BENCH=ON -DTARNWICK_WERROR=$werror >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

# ThreadSanitizer pass over the suites labelled "concurrency".
cmake -S . -B build-tsan -G Ninja "${flags[@]}" -DTARNWICK_TSAN=ON \
  -DTARNWICK_BUILD_BENCH=OFF -DTARNWICK_WERROR=$werror >/dev/null
cmake --build build-tsan -j "$jobs" --target concurrency_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan -L concurrency --output-on-failure -j "$jobs" --timeout 600
