#!/usr/bin/env bash
# Sets up, builds, makes a sample disc and card folder, and starts Orlique on them.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"

sample=${ORLIQUE_SAMPLE_DIR:-$top/build/sample}
# The sample disc's root holds its root map file, as a map disc in a CD-ROM drive does.
mkdir -p "$sample/disc" "$sample/card"
build/testing/make_sample_disc "$sample/disc/Terrava.map"

export ORLIQUE_DRIVES="Q=cdrom:$sample/disc;E=removable:$sample/card"
exec build/app/Orlique "$@"
