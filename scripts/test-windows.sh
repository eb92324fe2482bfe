#!/usr/bin/env bash
# Cross-builds velbrook-cli.exe and the portable tests for 64-bit Windows (scripts/build-windows.sh)
# and runs them under Wine: the unit tests through ctest, then black-box runs of the program
# (tests/windows/cli_under_wine.sh). Wine gets a prefix of its own, removed at the end.
# Usage: test-windows.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VELBROOK_WINDOWS_BUILD:-$top/build-windows}

bash "$top/scripts/build-windows.sh" --tests

WINEPREFIX=$(mktemp -d /tmp/velbrook-wine.XXXXXX)
export WINEPREFIX WINEDEBUG=-all
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
wineboot -i > /dev/null 2>&1

echo "== unit tests under Wine"
(cd "$build/cmake" && ctest --output-on-failure --timeout 600 -j"$(nproc)")
echo "== velbrook-cli.exe under Wine"
VELBROOK_WINEPREFIX=$WINEPREFIX bash "$top/tests/windows/cli_under_wine.sh" "$build/cmake/cli/velbrook-cli.exe"
