#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test. Exits non-zero when any test fails.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh"
build=${VELBROOK_BUILD_DIR:-$top/build}
cd "$build"
ctest --output-on-failure --timeout 600 -j"$(nproc)"
