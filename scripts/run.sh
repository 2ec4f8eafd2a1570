#!/usr/bin/env bash
# Sets up, builds, makes a sample disc and card folder, and starts Orlique on them.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"

sample=${ORLIQUE_SAMPLE_DIR:-$top/build/sample}
mkdir -p "$sample/card"
if [ -x build/testing/make_sample_disc ]; then
  build/testing/make_sample_disc "$sample/disc.img"
fi

if [ ! -x build/app/Orlique ]; then
  echo "run: the Orlique program is not built yet; the libraries and tests are."
  echo "run: sample data is in $sample"
  exit 0
fi

export ORLIQUE_DRIVES="Q=cdrom:$sample/disc.img;E=removable:$sample/card"
exec build/app/Orlique "$@"
