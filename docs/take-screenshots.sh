#!/usr/bin/env bash
# Takes the screenshots in this folder: the program in a real X session (Xvfb with a window
# manager), driven with the keyboard and mouse as a person would.
# Needs: xvfb-run, openbox, xdotool and ImageMagick's import and convert.
# Usage: docs/take-screenshots.sh [build folder]   (default: build-ui)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$top/build-ui}/ui/velbrook
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -z "${VELBROOK_IN_XVFB:-}" ]; then
  VELBROOK_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 900x600x24" "$0" "$@"
fi

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$XDG_CONFIG_HOME/Velbrook"
# Bzip2 at level 9 of random data is slow enough to catch the job running.
printf '[General]\nCompressImage=1\nCompressionType=1\nCompressionLevel=9\n' >"$XDG_CONFIG_HOME/Velbrook/Velbrook.conf"
head -c 3000000 /dev/urandom >"$work/disk1.dsk"
head -c 400000000 /dev/urandom >"$work/big.dsk"

openbox >/dev/null 2>&1 &
sleep 1

# Shoots the program's window (with its frame) into docs/$1.
shoot() {
  import -window root "$work/screen.png"
  convert "$work/screen.png" -trim +repage "$top/docs/$1"
}

stop() {
  kill $app 2>/dev/null || true
  wait $app 2>/dev/null || true
}

start() {
  "$program" "$@" &
  app=$!
  xdotool search --sync --name "Velbrook Free" windowactivate --sync >/dev/null
  sleep 1
}

start "$work/disk1.dsk" "$work/out/disk1-copy"
shoot screenshot-idle.png
# The Target menu with its Compression popup: Tab on to the Target button (the disabled
# Cancel button is skipped), open it, and go down to Compression.
xdotool key Tab Tab Tab Tab Tab Tab space
sleep 0.5
xdotool key Down Down Right
sleep 0.5
shoot screenshot-compression-menu.png
xdotool key Escape Escape
stop

start "$work/big.dsk" "$work/out/big-copy"
xdotool key Tab Tab space
sleep 6.5
shoot screenshot-running.png
stop

start "$work/disk1.dsk" "$work/out/disk1-copy"
xdotool key Tab Tab space
sleep 3
shoot screenshot-done.png
stop
