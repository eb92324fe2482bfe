#!/usr/bin/env bash
# Builds the Debian package velbrook_VERSION_amd64.deb into ./dist.
# Install it with: sudo apt-get install ./dist/velbrook_*_amd64.deb
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh"
build=${VELBROOK_BUILD_DIR:-$top/build}
mkdir -p "$top/dist"
(cd "$build" && cpack -B "$top/dist")
rm -rf "$top/dist/_CPack_Packages"
ls "$top"/dist/velbrook_*_amd64.deb
