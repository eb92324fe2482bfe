#!/usr/bin/env bash
# Builds the Debian package, installs it with apt-get on this machine, runs the installed
# console program on a small image job, and removes the package again.
# Usage: deb_package_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIPPED: $*"; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
command -v apt-get >/dev/null || skip "no apt-get on this machine"
if dpkg-query -W -f='${Status}' velbrook 2>/dev/null | grep -q "install ok installed"; then
  skip "a velbrook package is installed already; not touching it"
fi

(cd "$build" && cpack -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/velbrook_*_amd64.deb)
[ -n "$deb" ] || fail "no velbrook_VERSION_amd64.deb was built"

export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq "$deb" >/dev/null || fail "apt-get could not install $deb"
trap 'apt-get remove -y -qq velbrook >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

[ -x /usr/bin/velbrook-cli ] || fail "/usr/bin/velbrook-cli is missing"
[ -x /usr/bin/velbrook ] || fail "/usr/bin/velbrook is missing"
head -c 3000000 /dev/urandom > "$work/disk.dsk"
(cd "$work" && /usr/bin/velbrook-cli -q disk.dsk copy.dsk.gz >/dev/null) || fail "the installed velbrook-cli failed a job"
gzip -dc "$work/copy.dsk.gz" | cmp - "$work/disk.dsk" || fail "the installed velbrook-cli wrote other bytes"
grep -qx "Exec=/usr/bin/velbrook %F" /usr/share/applications/velbrook.desktop || fail "desktop entry"

apt-get remove -y -qq velbrook >/dev/null || fail "apt-get could not remove the package"
[ ! -e /usr/bin/velbrook-cli ] || fail "removing the package left /usr/bin/velbrook-cli"
echo "1 passed, 0 failed"
