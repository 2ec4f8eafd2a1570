#!/usr/bin/env bash
# Sets up the machine, configures, builds and runs every test.
# ORLIQUE_SANITIZE=address,undefined builds with sanitizers (in build-sanitize/);
# ORLIQUE_SANITIZE=thread with the thread sanitizer (in build-tsan/).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

bash scripts/setup.sh

build_dir=build
source scripts/build_settings.sh
if [ -n "${ORLIQUE_SANITIZE:-}" ]; then
  build_dir=build-sanitize
  # The thread sanitizer cannot share objects with the others: its build keeps a folder of its own.
  if [[ "$ORLIQUE_SANITIZE" == *thread* ]]; then build_dir=build-tsan; fi
  # Little optimisation and line tables only: the build stays affordable and the reports name
  # their lines. The benchmarks measure nothing under sanitizers.
  cmake_args=(-G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"
              -DORLIQUE_SANITIZE="$ORLIQUE_SANITIZE" -DORLIQUE_BUILD_BENCH=OFF)
  export LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
  # Qt is not built with the thread sanitizer (see the file); a lock-order report shows where each
  # of its two locks was taken.
  export TSAN_OPTIONS="suppressions=$top/scripts/tsan.supp:second_deadlock_stack=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
fi

# The libraries and programs alone, as a build without the tests makes them: keeps every
# test-only statement of the build guarded. The plain run checks that; a sanitizer run is there
# for the tests.
if [ -z "${ORLIQUE_SANITIZE:-}" ]; then
  cmake -S . -B "$build_dir-notests" "${cmake_args[@]}" "${launcher_args[@]}" \
    -DORLIQUE_BUILD_TESTS=OFF -DORLIQUE_BUILD_BENCH=OFF
  cmake --build "$build_dir-notests" -j "$(nproc)"
fi

cmake -S . -B "$build_dir" "${cmake_args[@]}" "${launcher_args[@]}"
cmake --build "$build_dir" -j "$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
