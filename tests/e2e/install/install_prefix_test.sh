#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that every file is in its standard
# place, that the installed console program runs, and that the desktop files are valid.
# Usage: install_prefix_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

expected=(
  bin/velbrook-cli
  share/man/man1/velbrook-cli.1
)
if [ -e "$build/ui/velbrook" ]; then
  expected+=(
    bin/velbrook
    share/applications/velbrook.desktop
    share/icons/hicolor/scalable/apps/velbrook.svg
    share/icons/hicolor/128x128/apps/velbrook.png
    share/metainfo/org.velbrook.Velbrook.metainfo.xml
    share/velbrook/help/index.html
  )
fi
for f in "${expected[@]}"; do
  [ -s "$prefix/$f" ] || fail "$f was not installed"
done

"$prefix/bin/velbrook-cli" --version | grep -q '^velbrook-cli [0-9]' || fail "installed velbrook-cli --version"
"$prefix/bin/velbrook-cli" --help | grep -q 'SOURCE TARGET' || fail "installed velbrook-cli --help"

if [ -e "$prefix/bin/velbrook" ]; then
  desktop="$prefix/share/applications/velbrook.desktop"
  # The window runs as the user who starts it: no route through pkexec, no policy of its own.
  grep -qx "Exec=$prefix/bin/velbrook %F" "$desktop" || fail "the desktop entry does not start the installed program"
  [ ! -e "$prefix/share/polkit-1" ] || fail "a polkit policy was installed"
  desktop-file-validate "$desktop" || fail "desktop-file-validate refused the desktop entry"
  appstreamcli validate --no-net "$prefix/share/metainfo/org.velbrook.Velbrook.metainfo.xml" >/dev/null ||
    fail "appstreamcli refused the metainfo"
  # The installed program finds its guide beside it.
  [ -s "$prefix/bin/../share/velbrook/help/index.html" ] || fail "the guide is not where the program looks"
fi
echo "1 passed, 0 failed"
