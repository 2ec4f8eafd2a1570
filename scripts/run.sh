#!/usr/bin/env bash
# Sets up, builds and starts Orlique.
#
#   bash scripts/run.sh            the sample maps (the data packs the build puts in the program's
#                                  pack folder) and an empty card folder (drive E:)
#   bash scripts/run.sh --drives   the machine's own drives: CD/DVD drives, mounted disc images and
#                                  memory cards are found from the mount table (or from
#                                  ORLIQUE_DRIVES when it is set)
#
# Further arguments go to the program.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

own_drives=0
if [[ "${1:-}" == "--drives" ]]; then
  own_drives=1
  shift
fi

bash scripts/setup.sh
source scripts/build_settings.sh
cmake -S . -B build "${cmake_args[@]}" "${launcher_args[@]}"
# The programs with their libraries, the sample maps, the program's icons and the tool that writes
# the sample disc: what the README's commands name and `cmake --install build` installs. Not the
# tests or the benchmarks, which scripts/test.sh builds in the same folder.
cmake --build build -j "$(nproc)" --target Orlique Stowell Permora sample_packs program_icons make_sample_disc

if [[ $own_drives == 0 ]]; then
  sample=${ORLIQUE_SAMPLE_DIR:-$top/build/sample}
  # No map disc in a drive: the program offers the sample maps from its pack folder. The card
  # folder carries the card's marker file, as a formatted card does.
  mkdir -p "$sample/card"
  [[ -e "$sample/card/CARDEL.IND" ]] || : > "$sample/card/CARDEL.IND"
  export ORLIQUE_DRIVES="E=removable:$sample/card"
fi
exec build/app/Orlique "$@"
