#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the program need.
# Idempotent: packages already present are not touched; apt-get update runs only
# when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  ccache  # the compiler cache scripts/run.sh and scripts/test.sh build with
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev sqlite3
  nettle-dev  # the digests that tell the card files a cut-off write placed
  libacl1-dev libudev-dev libblkid-dev
  libicu-dev  # the character properties and look-alikes Permora writes out by (invisible, blank, drawn over another, passing for "/")
  libmspack-dev mscompress
  genisoimage desktop-file-utils
  qt6-base-dev libqt6dbus6 libgl-dev qt6-translations-l10n
  qt6-base-private-dev  # the tests hand the user's input over as the window system queues it
  dbus dbus-daemon libglib2.0-bin
  fonts-ipafont-gothic fonts-ipafont-mincho fontconfig
  xvfb openbox libxcb1-dev  # a desktop of the tests' own, for what the screen shows
  exfatprogs exfat-fuse  # exFAT card images that the size tests measure (mounted through FUSE)
  fuse2fs btrfs-progs erofs-utils  # disk images that Permora's tests mount through FUSE, as btrfs and as erofs
  mount util-linux e2fsprogs  # mount(8) as a user, setpriv, findmnt, blkid and mkfs.ext4 for Permora's tests of users' mounts
  dmsetup  # a device built on a loop device, for Permora's tests where the kernel has a device mapper
  fdisk  # sfdisk: a GPT disk image whose partition carries the name and identifier Permora's tests read
  libfuse3-dev  # a slow card for the tests: a FUSE pass-through that delays every call
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" != 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
