#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Velbrook needs.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libboost-dev libboost-iostreams-dev libboost-filesystem-dev libboost-regex-dev libboost-thread-dev
  zlib1g-dev libbz2-dev liblzma-dev libzstd-dev libarchive-dev libxxhash-dev libssl-dev
  # ISA-L: gzip and zlib read, and written at the fastest levels, at its speed
  libisal-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libfuse3-dev fuse3 libsystemd-dev
  util-linux gzip bzip2 python3 xvfb xauth
  # the window's journeys on a virtual screen: real key presses and clicks, and a picture of
  # the screen when one fails (xwd, converted to PNG)
  xdotool x11-apps imagemagick
  # the standard tools whose files the tests read and whose output they check
  xz-utils zstd zip pigz pbzip2 lbzip2 isal
  # the trace through which a test sees that an image reaches the disk before it is renamed
  strace
  desktop-file-utils appstream dpkg-dev
  # the services a desktop runs, through which a user without root opens disks (the tests
  # start them: a system bus, udevd, polkit and the disk service)
  dbus-daemon udev polkitd udisks2
  # sanitizer builds and fuzzing (scripts/test-sanitizers.sh, scripts/fuzz.sh): gcc's
  # sanitizer runtimes come with build-essential; clang with libFuzzer and its runtimes, and
  # llvm-symbolizer for readable reports
  clang libclang-rt-dev llvm
)

if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=sudo
else
  sudo_cmd=
fi

# Another apt run (unattended upgrades, a parallel set-up) holds the lock: wait for it.
wait_for_apt_lock() {
  local tries=0
  while fuser /var/lib/dpkg/lock-frontend /var/lib/apt/lists/lock /var/lib/dpkg/lock >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ "$tries" -gt 300 ] && { echo "install-deps: apt is still locked after 5 minutes" >&2; exit 1; }
    sleep 1
  done
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
wait_for_apt_lock
$sudo_cmd apt-get -o DPkg::Lock::Timeout=300 update -qq
wait_for_apt_lock
$sudo_cmd apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}"
