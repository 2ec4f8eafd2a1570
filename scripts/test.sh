#!/usr/bin/env bash
# Sets up the machine, configures, builds and runs every test.
# ORLIQUE_SANITIZE=address,undefined builds with sanitizers (in build-sanitize/).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

bash scripts/setup.sh

build_dir=build
cmake_args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ -n "${ORLIQUE_SANITIZE:-}" ]; then
  build_dir=build-sanitize
  cmake_args+=(-DORLIQUE_SANITIZE="$ORLIQUE_SANITIZE")
  export LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fi

cmake -S . -B "$build_dir" "${cmake_args[@]}"
cmake --build "$build_dir" -j "$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
