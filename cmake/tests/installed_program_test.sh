#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the installed tree elsewhere as a whole and
# starts the program there as a desktop does: its libraries found through its RPATH, its install
# folder beside it, started by the session bus from the activation file that "Orlique -Register"
# writes, and opening the sample pack of its own pack folder, offscreen. The pack that ships is
# drawn as the program first shows it, with the installed libraries.
#
#   installed_program_test.sh <build folder>
set -euo pipefail

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# A wait's limit, grown with the test build's brakes as every test's own waits are (ctest passes the
# percent, cmake/test_limit.cmake).
braked() { echo $(($1 * ${ORLIQUE_TEST_LIMIT_PERCENT:-100} / 100)); }

# On the test's own session bus (see the end of this file).
if [[ "${1:-}" == "--on-bus" ]]; then
  prefix=$2
  "$prefix/bin/Orlique" -Register
  service=$XDG_DATA_HOME/dbus-1/services/Orlique.Application.service
  grep -qxF "Exec=\"$prefix/bin/Orlique\" -Automation" "$service" || fail "activation file: $(cat "$service")"

  # The bus starts the program; on a busy machine its start may take longer than a call's usual
  # wait, so the start is waited for on its own.
  gdbus call --session --timeout "$(braked 240)" --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.StartServiceByName Orlique.Application 0 > /dev/null ||
    fail "the bus did not start the program"
  pid=$(gdbus call --session --timeout "$(braked 25)" --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
          --method org.freedesktop.DBus.GetConnectionUnixProcessID Orlique.Application | sed 's/.*uint32 \([0-9]*\).*/\1/')
  echo "$pid" > "$PROGRAM_PID_FILE"
  [[ "$(readlink "/proc/$pid/exe")" == "$prefix/bin/Orlique" ]] || fail "the bus started $(readlink "/proc/$pid/exe")"
  # Asked for the last map or a detected one, with no disc anywhere, the program started for
  # automation opens the one map pack of its install folder. The arguments carry their types:
  # gdbus guesses them when the object's description is late, and would guess the kind wrong.
  opened=$(gdbus call --session --timeout "$(braked 120)" --dest Orlique.Application --object-path /Application \
             --method Orlique.Application.Document.OpenMap "int16 0" "int32 0" "''")
  [[ "$opened" == "(objectpath '/MapWindow',)" ]] || fail "OpenMap answered $opened"
  scale=$(gdbus call --session --timeout "$(braked 25)" --dest Orlique.Application --object-path /MapWindow \
            --method org.freedesktop.DBus.Properties.Get Orlique.Application.MapWindow Scale)
  [[ "$scale" =~ ^\(\<[1-9] ]] || fail "the open map's scale is $scale"
  exit 0
fi

build=$(cd "$1" && pwd)
work=$(mktemp -d)
export PROGRAM_PID_FILE=$work/program.pid
# Whether process `pid` has ended: gone, or only its exit status left (the bus that started the
# program is gone, and whoever inherits its status may be slow to collect it).
ended() {
  local stat
  { read -r stat < "/proc/$1/stat"; } 2>/dev/null || return 0
  stat=${stat##*) }
  [[ ${stat:0:1} == Z ]]
}
cleanup() {
  # The bus started the program; it outlives the bus, so it is ended here, also when the test
  # failed before it learnt the program's id: a program left running would hold the machine-wide
  # start lock and refuse every later start on this machine. It is found by the file it runs, never
  # by an id remembered from before, which another process may have taken since; and with the
  # shell's own commands, since on a crowded machine every process started costs seconds.
  local pids=() pid exe tenths
  for exe in /proc/[0-9]*/exe; do
    [[ $exe -ef $work/moved/bin/Orlique || $exe -ef $work/prefix/bin/Orlique ]] || continue
    pid=${exe#/proc/}
    pids+=("${pid%/exe}")
  done
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for ((tenths = $(braked 50); tenths > 0; tenths--)); do ended "$pid" && break; sleep 0.1; done
    ended "$pid" || kill -9 "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

prefix=$work/prefix
"${CMAKE:-cmake}" --install "$build" --prefix "$prefix" > "$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

data=$prefix/share/orlique
for file in bin/Orlique bin/Stowell bin/Permora share/orlique/Orlique2.html share/orlique/param/PQ-MAP.csv \
            share/orlique/param/TK-KDF2-MAPLEVEL.csv share/orlique/VolumeManager/Voyelle.idx \
            share/applications/orlique.desktop share/icons/hicolor/48x48/apps/orlique.png \
            share/icons/hicolor/256x256/apps/orlique.png; do
  [[ -f $prefix/$file ]] || fail "$file is not installed"
done
grep -qxF "Exec=$prefix/bin/Orlique" "$prefix/share/applications/orlique.desktop" || fail "the desktop entry's Exec"
if command -v desktop-file-validate > /dev/null; then
  desktop-file-validate "$prefix/share/applications/orlique.desktop" || fail "desktop-file-validate"
fi

# The tree keeps working when it is moved as a whole: the index names its packs by file name.
mv "$prefix" "$work/moved"
prefix=$work/moved
data=$prefix/share/orlique
packs=("$data"/VolumeManager/*.ff)
[[ -f ${packs[0]} ]] || fail "no sample pack installed"
for pack in "${packs[@]}"; do
  grep -qaF "$(basename "$pack")" "$data/VolumeManager/Voyelle.idx" || fail "the index misses $pack"
done
grep -qaF "$build" "$data/VolumeManager/Voyelle.idx" && fail "the index names the build tree"
grep -qaF "$work" "$data/VolumeManager/Voyelle.idx" && fail "the index names the install place"

# Our libraries come from the install, through the program's own RPATH.
ldd "$prefix/bin/Orlique" > "$work/ldd"
grep -q "not found" "$work/ldd" && fail "libraries not found: $(grep 'not found' "$work/ldd")"
for library in OrliquePlatform OrliquePlatformUi Terrava Discora Tilewright Search; do
  grep -q "lib$library.so => $prefix/bin/../lib/orlique/" "$work/ldd" || fail "lib$library.so: $(grep "lib$library.so" "$work/ldd")"
done

# The pack's start view, drawn by the installed libraries: a map, not a field of one colour.
# Into a file first: with pipefail, grep -q leaving early would fail ldd with SIGPIPE.
LD_LIBRARY_PATH=$prefix/lib/orlique ldd "$build/testing/render_map_window" > "$work/render.ldd"
grep -q "libPictora.so => $prefix/lib/orlique/" "$work/render.ldd" ||
  fail "the drawing does not use the installed libraries: $(grep libPictora.so "$work/render.ldd")"
drawn=$(LD_LIBRARY_PATH=$prefix/lib/orlique QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work \
          "$build/testing/render_map_window" "${packs[0]}" "$work/start.png" 800 600 2> "$work/render.log") ||
  { cat "$work/render.log"; fail "render_map_window"; }
grep -q "render_map_window:" "$work/render.log" && { cat "$work/render.log"; fail "the start view was drawn with an error"; }
colours=$(sed -n 's/.*, \([0-9]*\) colours$/\1/p' <<< "$drawn")
((colours >= 12)) || fail "the start view of ${packs[0]} holds $colours colours: $drawn"

# One pack left, so that the start opens it without asking which.
if ((${#packs[@]} > 1)); then rm "${packs[@]:1}"; fi
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/runtime
export ORLIQUE_REGISTRY_DIR=$work/registry ORLIQUE_DRIVES="E=removable:$work/card" QT_QPA_PLATFORM=offscreen
unset ORLIQUE_PARAM_DIR
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$work/card"
chmod 700 "$XDG_RUNTIME_DIR"
: > "$work/card/CARDEL.IND"
# The lock by which a program refuses a second user's session is the machine's: any Orlique
# running on it would make the installed one refuse to start, and the installed one would refuse
# any other meanwhile. Run by root, as on the CI, the test keeps it in a folder of its own, mounted
# where only the program it starts sees it, as the other tests that start the program do.
own_locks=()
if [[ $EUID == 0 ]]; then
  own_locks=(unshare --mount --propagation private
             sh -c 'mount -t tmpfs -o mode=1777,nosuid,nodev,noexec tmpfs "$0" && exec "$@"' /tmp/orlique-global)
  [[ -d /tmp/orlique-global ]] || mkdir -m 1777 /tmp/orlique-global  # as the program makes it
fi
# The program the bus starts keeps what it writes; not the test's own output, which would stay
# open for as long as the program runs.
"${own_locks[@]}" dbus-run-session -- bash "$0" --on-bus "$prefix" > "$work/bus.log" 2>&1 ||
  { cat "$work/bus.log"; fail "on the bus"; }
echo "installed program: passed"
