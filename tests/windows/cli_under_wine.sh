#!/usr/bin/env bash
# Black-box checks of velbrook-cli.exe under Wine, with the Linux tools (gzip, bzip2, xz, zstd,
# zip, Python's zlib) as the judges of every byte it reads or writes.
#
#   tests/windows/cli_under_wine.sh PATH/velbrook-cli.exe
#
# Runs in a fresh Wine prefix in a temporary folder, or in $VELBROOK_WINEPREFIX (booted here if
# it is not yet). Disks are `$WINEPREFIX/dosdevices/physicaldriveN` links to image files, read
# under VELBROOK_DISK_SIZE_FROM_END=1 because Wine answers no disk size ioctl. Prints one
# "ok - ..." or "not ok - ... (reason)" line per check; the exit status is 1 if any failed.
set -euo pipefail

if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "usage: $0 PATH/velbrook-cli.exe" >&2
  exit 2
fi
exe=$(realpath "$1")

work=$(mktemp -d "${TMPDIR:-/tmp}/velbrook-wine.XXXXXX")
export WINEPREFIX=${VELBROOK_WINEPREFIX:-$work/prefix}
export WINEDEBUG=-all
# Wine hands the program its arguments as the locale decodes them: UTF-8 for the non-ASCII names.
export LC_ALL=C.UTF-8
# The switch is set per check; one left in the caller's environment would blur what is tested.
unset VELBROOK_DISK_SIZE_FROM_END

links=()  # the dosdevices links made here, removed again even in a prefix that is reused
loops=()  # the loop devices attached here
cleanup() {
  rm -f "${links[@]}"
  wineserver -k 2>/dev/null || true
  for loop in "${loops[@]}"; do losetup -d "$loop" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1 || { echo "not ok - wineboot -i failed for $WINEPREFIX"; exit 1; }
fi

failures=0
report() {  # LABEL, with the reason in $why (empty: passed)
  if [ -z "$why" ]; then
    echo "ok - $1"
  else
    echo "not ok - $1 ($why)"
    failures=$((failures + 1))
  fi
}

# The Windows name of a file in the work folder; names of disks (\\.\...) stay as they are.
winarg() {
  case $1 in
    \\\\*) printf '%s' "$1" ;;
    *) local p="$work/$1"; printf 'Z:%s' "${p//\//\\}" ;;
  esac
}

# Runs the program with stdin closed (no terminal to ask on); sets $rc, output in $work/out.
# The first argument is the value for VELBROOK_DISK_SIZE_FROM_END, or empty to leave it unset.
run() {
  local sizeSwitch=$1
  shift
  rc=0
  env ${sizeSwitch:+VELBROOK_DISK_SIZE_FROM_END=$sizeSwitch} wine "$exe" "$@" </dev/null >"$work/out" 2>&1 || rc=$?
}

# Sets $why unless the run ended with exit status $1 and said $2 (a fixed phrase; empty: anything).
expect() {
  why=
  if [ "$rc" = "$1" ] && { [ -z "$2" ] || grep -qF -- "$2" "$work/out"; }; then return 0; fi
  # The line that says why the job ended or was refused, else the last one.
  local said
  said=$(grep -m 1 -E '^(Error: |velbrook-cli: |Could not|Source (damaged|ended)|Target full|Write failed|Verify failed)' "$work/out" ||
    grep -v '^ *$' "$work/out" | tail -n 1)
  if [ "$rc" != "$1" ]; then
    why="exit $rc, expected $1: $said"
  else
    why="no '$2' in the output: $said"
  fi
}

# The source: not a multiple of any sector size, random bytes around two zero runs: a whole
# aligned MiB (a hole in a raw image target) and one that starts and ends inside blocks.
src=$work/src.dsk
{
  head -c 1048576 /dev/urandom
  head -c 1048576 /dev/zero
  head -c 70001 /dev/urandom
  head -c 65536 /dev/zero
  head -c $((1048576 - 70001 - 65536 + 4321)) /dev/urandom
} >"$src"
src_size=$(stat -c %s "$src")

unpack() {  # KIND FILE: the bytes FILE holds, decompressed by the Linux tool
  case $1 in
    gzip) gzip -dc -- "$2" ;;
    bzip2) bzip2 -dc -- "$2" ;;
    xz) xz -dc -- "$2" ;;
    zstd) zstd -dcq -- "$2" ;;
    zlib) python3 -c 'import sys, zlib; sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1], "rb").read()))' "$2" ;;
    raw) cat -- "$2" ;;
  esac
}

pack() {  # KIND FILE: makes FILE from the source with the Linux tool
  case $1 in
    gzip) gzip -9 -c "$src" >"$2" ;;
    bzip2) bzip2 -c "$src" >"$2" ;;
    xz) xz -c "$src" >"$2" ;;
    zstd) zstd -q -c "$src" >"$2" ;;
    zlib) python3 -c 'import sys, zlib; sys.stdout.buffer.write(zlib.compress(open(sys.argv[1], "rb").read(), 9))' "$src" >"$2" ;;
    zip) (cd "$work" && zip -q -j "$2" "$src") ;;
    copy) cp "$src" "$2" ;;
  esac
}

# --- Command line -------------------------------------------------------------------------
usage_cases=(
  # label | exit status | phrase | arguments
  '--version|0|velbrook-cli |--version'
  '--help lists the exit codes|0|Exit status:|--help'
  'unknown option is bad usage|2|unknown option --bogus|--bogus a.dsk b.dsk'
  'a value for an option that takes none (MinGW getopt)|2|--yes takes no value|--yes=1 a.dsk b.dsk'
  'a missing value|2|--level needs a value|--level'
  'level out of range|2|the level must be a number from 1 to 9|-l 0 a.dsk b.dsk'
  'unknown compression|2|unknown compression '"'"'lzma'"'"'|-c lzma a.dsk b.dsk'
  'one operand only|2|SOURCE and TARGET are needed|a.dsk'
  '--list-disks asks the system for its disks|0|\\.\PhysicalDrive0|--list-disks'
)
usage_case() {
  local label want phrase args
  IFS='|' read -r label want phrase args <<<"$1"
  local argv
  read -ra argv <<<"$args"
  run '' "${argv[@]}"
  expect "$want" "$phrase"
  report "usage: $label"
}
for c in "${usage_cases[@]}"; do usage_case "$c"; done

# --- Image conversions ------------------------------------------------------------------
convert_cases=(
  # label | made by | source | target as given | file written | options | unpacked by
  'save .dsk.gz, level 9, verified||src.dsk|save.dsk.gz|save.dsk.gz|-l 9 --verify|gzip'
  'save .dsk.bz2 on 2 threads||src.dsk|save.dsk.bz2|save.dsk.bz2|--threads=2|bzip2'
  'save .dsk.zz, level 6||src.dsk|save.dsk.zz|save.dsk.zz|-l6|zlib'
  'save .dsk.zst, verified||src.dsk|save.dsk.zst|save.dsk.zst|--verify|zstd'
  'save .dsk.xz, level 3||src.dsk|save.dsk.xz|save.dsk.xz|--level 3|xz'
  '--compress xz gives a .dsk name its .xz||src.dsk|named.dsk|named.dsk.xz|-c xz|xz'
  'read gzip -9|gzip|linux.dsk.gz|from-gz.dsk|from-gz.dsk||raw'
  'read bzip2 on 2 threads, named as a download|bzip2|linux.img.bz2|from-bz2.dsk|from-bz2.dsk|--threads 2|raw'
  'read xz, named as a download|xz|os.img.xz|from-xz.dsk|from-xz.dsk||raw'
  'read zstd|zstd|linux.dsk.zst|from-zst.dsk|from-zst.dsk||raw'
  'read zlib|zlib|linux.dsk.zz|from-zz.dsk|from-zz.dsk||raw'
  'read a zip archive|zip|os.zip|from-zip.dsk|from-zip.dsk||raw'
  'non-ASCII target name||src.dsk|bild-日本.dsk|bild-日本.dsk||raw'
  'non-ASCII source name|copy|bild-日本.dsk|nach-日本.dsk.gz|nach-日本.dsk.gz||gzip'
)
convert_case() {
  local label maker source target written options unpacker
  IFS='|' read -r label maker source target written options unpacker <<<"$1"
  [ -z "$maker" ] || pack "$maker" "$work/$source"
  local argv
  read -ra argv <<<"$options"
  run '' -q "${argv[@]}" "$(winarg "$source")" "$(winarg "$target")"
  expect 0 ''
  if [ -z "$why" ]; then
    if [ ! -f "$work/$written" ]; then
      why="no $written written"
    elif ! unpack "$unpacker" "$work/$written" | cmp -s - "$src"; then
      why="$written differs from the source after $unpacker"
    fi
  fi
  report "convert: $label"
}
for c in "${convert_cases[@]}"; do convert_case "$c"; done

# --- Damaged sources ----------------------------------------------------------------------
damage() {  # KIND FILE
  case $1 in
    truncated-gzip) gzip -c "$src" | head -c $((src_size / 2)) >"$2" || true ;;
    flipped-xz)
      xz -c "$src" >"$2"
      python3 -c 'import sys; p = sys.argv[1]; b = bytearray(open(p, "rb").read()); b[len(b) // 2] ^= 0x40; open(p, "wb").write(b)' "$2"
      ;;
  esac
}
damaged_cases=(
  # label | damage | source | target | phrase
  'truncated .gz|truncated-gzip|cut.dsk.gz|cut.dsk|the file ends before the compressed data does'
  'corrupt .xz into a compressed image|flipped-xz|flip.dsk.xz|flip.dsk.zst|the compressed data is corrupt'
)
damaged_case() {
  local label kind source target phrase
  IFS='|' read -r label kind source target phrase <<<"$1"
  damage "$kind" "$work/$source"
  run '' -q "$(winarg "$source")" "$(winarg "$target")"
  expect 3 "Source damaged or truncated at offset"
  [ -n "$why" ] || expect 3 "$phrase"
  if [ -z "$why" ] && [ -e "$work/$target" ]; then why="$target was completed from a damaged source"; fi
  if [ -z "$why" ] && [ ! -f "$work/$target.part" ]; then why="no $target.part kept"; fi
  # A compressed image of a job that did not complete is cut: the tool must find it incomplete.
  if [ -z "$why" ] && [[ $target == *.zst ]] && zstd -tq -- "$work/$target.part" 2>/dev/null; then
    why="$target.part passes zstd -t"
  fi
  report "damaged source: $label"
}
for c in "${damaged_cases[@]}"; do damaged_case "$c"; done

# --- Disks ----------------------------------------------------------------------------------
# Fixture for \\.\PhysicalDriveN: LAYOUT is "src" (the source image itself), "zero:SIZE" (an empty
# disk), "mbr:SIZE" (a used one: a partition table signature in its first sector), or
# "loop:zero:SIZE" (an empty disk behind a loop device). The backing file is kept as
# disk-N.before so that a check can tell what the job changed.
loop_unavailable=
if [ "$(id -u)" != 0 ]; then
  loop_unavailable="loop devices need root"
elif ! command -v losetup >/dev/null || ! losetup -f >/dev/null 2>&1; then
  loop_unavailable="no free loop device"
fi
make_disk() {  # N LAYOUT
  local n=$1 layout=$2 file="$work/disk-$1.img" link="$WINEPREFIX/dosdevices/physicaldrive$1"
  case $layout in
    src) file=$src ;;
    *zero:* | mbr:*)
      rm -f "$file"
      truncate -s "${layout##*:}" "$file"
      [[ $layout != mbr:* ]] || printf '\x55\xaa' | dd of="$file" bs=1 seek=510 conv=notrunc status=none
      ;;
  esac
  cp "$file" "$work/disk-$n.before"
  local behind=$file
  if [[ $layout == loop:* ]]; then
    behind=$(losetup -f --show "$file")
    loops+=("$behind")
  fi
  ln -sfn "$behind" "$link"
  links+=("$link")
  # The file itself, a loop device's too, is what the after-checks read.
  disk_files[$n]=$file
}
declare -A disk_files

# After-checks: "holds:N" (disk N holds the source where the source reaches, what it held
# before beyond it, and has not grown), "kept:N" (disk N unchanged), "image:NAME" (the image
# equals the source), "absent:NAME" (no image NAME, nor NAME.part).
after_check() {
  local what=${1%%:*} arg=${1#*:}
  case $what in
    holds)
      local expected="$work/disk-$arg.expected" size
      size=$(stat -c %s "$work/disk-$arg.before")
      cp "$work/disk-$arg.before" "$expected"
      dd if="$src" of="$expected" conv=notrunc status=none
      truncate -s "$size" "$expected"
      cmp -s "$expected" "${disk_files[$arg]}" || why="disk $arg does not hold the source as written"
      ;;
    kept) cmp -s "$work/disk-$arg.before" "${disk_files[$arg]}" || why="disk $arg was changed" ;;
    image) cmp -s "$src" "$work/$arg" || why="$arg differs from the source" ;;
    absent) [ ! -e "$work/$arg" ] && [ ! -e "$work/$arg.part" ] || why="$arg was created" ;;
  esac
}

disk_cases=(
  # label | size switch | disks | options | source | target | exit status | phrase | after-check
  'disk to image|1|7=src||\\.\PhysicalDrive7|disk-copy.dsk|0|Copied Bytes: '"$src_size"'|image:disk-copy.dsk'
  'image to an empty disk, read back|1|6=zero:4M||src.dsk|\\.\PhysicalDrive6|0|Verified: |holds:6'
  'image to a used disk refused|1|6=mbr:4M||src.dsk|\\.\PhysicalDrive6|1|First sector of the target drive must be empty|kept:6'
  '--yes does not write over a used disk|1|6=mbr:4M|-y|src.dsk|\\.\PhysicalDrive6|1|pass --overwrite-partitioned|kept:6'
  'image to a used disk with --overwrite-partitioned|1|6=mbr:4M|--overwrite-partitioned|src.dsk|\\.\PhysicalDrive6|0|Verified: |holds:6'
  'disk to disk|1|7=src 5=zero:4M||\\.\PhysicalDrive7|\\.\PhysicalDrive5|0|Verified: |holds:5'
  'smaller target disk refused without --yes|1|7=src 5=zero:1M||\\.\PhysicalDrive7|\\.\PhysicalDrive5|1|Source larger than target drive|kept:5'
  'smaller target disk with --yes fills it|1|7=src 5=zero:1M|-y|\\.\PhysicalDrive7|\\.\PhysicalDrive5|3|Target full at offset 1048576|holds:5'
  'same disk as source and target refused|1|7=src|-y --overwrite-partitioned|\\.\PhysicalDrive7|\\.\physicaldrive7|1|Specified source and target are the same|kept:7'
  'missing disk refused|1|||\\.\PhysicalDrive9|never.dsk|1|Could not open source drive|absent:never.dsk'
  'no disk size without the switch|0|7=src||\\.\PhysicalDrive7|unsized.dsk|1|Could not get source drive size|absent:unsized.dsk'
  # Wine tells no size of a block device (0 from the file size too): the job must stop before
  # writing anything to a disk of unknown size.
  'loop device of unknown size is not written|1|4=loop:zero:4M|-y --overwrite-partitioned|src.dsk|\\.\PhysicalDrive4|1|Could not get target drive size|kept:4'
)
disk_case() {
  local label sizeSwitch disks options source target want phrase check
  IFS='|' read -r label sizeSwitch disks options source target want phrase check <<<"$1"
  if [[ $disks == *loop:* ]] && [ -n "$loop_unavailable" ]; then
    echo "ok - disk: $label # skip $loop_unavailable"
    return
  fi
  rm -f "$WINEPREFIX/dosdevices/physicaldrive9"
  local d
  for d in $disks; do make_disk "${d%%=*}" "${d#*=}"; done
  local argv
  read -ra argv <<<"$options"
  run "$sizeSwitch" -q "${argv[@]}" "$(winarg "$source")" "$(winarg "$target")"
  expect "$want" "$phrase"
  [ -n "$why" ] || after_check "$check"
  report "disk: $label"
}
for c in "${disk_cases[@]}"; do disk_case "$c"; done

[ "$failures" -eq 0 ] || { echo "# $failures check(s) failed"; exit 1; }
