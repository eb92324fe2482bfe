#!/usr/bin/env bash
# Times velbrook-cli against dd, gzip, pigz, igzip, bzip2, lbzip2, zstd and xz on a realistic disk and on
# random bytes, and prints one table row per pair: the wall-time ratio Velbrook / tool, each side's
# throughput and each side's peak memory.
#
# Every case runs its commands in turn, round after round (A B C A B C ...), so that a slow
# moment of the machine hits all sides alike; the ratio of a pair is the median over the rounds
# of that round's Velbrook time / tool time. Inputs are read once before timing (the page cache
# is warm) and every run writes a fresh output file.
#
# Settings (environment):
#   BENCH_RUNS=5            rounds per case (at least 5 for the medians)
#   BENCH_LEVELS="1 2 3 6 9" gzip/zlib levels to save at
#   BENCH_ZX_LEVELS="1 6 9" zstd and xz levels to save at (Velbrook's levels; "1" with BENCH_QUICK)
#   BENCH_DISK_MIB=1024     size of the test disk (its cache file is kept per size)
#   BENCH_RANDOM_MIB=256    size of the random-bytes file
#   BENCH_QUICK=1           a short run (about a quarter of the time): 256 MiB disk, 64 MiB random,
#                           zstd and xz at level 1 only (xz at 6 and 9 would add a quarter of an
#                           hour: five rounds of both sides at 3 to 4 MB/s)
#   BENCH_ONLY=REGEX        run only the cases whose name matches (raw-file, save-gz-zz-6, read-bz2 ...)
#   BENCH_BUILD_DIR=DIR     where velbrook-cli is built in Release (default build-bench)
#   BENCH_WORK_DIR=DIR      where outputs and the target disk's backing file go (default a tmpfs)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
cache=$here/cache

if [ "${BENCH_QUICK:-0}" = 1 ]; then
  : "${BENCH_DISK_MIB:=256}" "${BENCH_RANDOM_MIB:=64}" "${BENCH_ZX_LEVELS:=1}"
fi
runs=${BENCH_RUNS:-5}
levels=${BENCH_LEVELS:-1 2 3 6 9}
zx_levels=${BENCH_ZX_LEVELS:-1 6 9}
disk_mib=${BENCH_DISK_MIB:-1024}
random_mib=${BENCH_RANDOM_MIB:-256}
only=${BENCH_ONLY:-.}
build=${BENCH_BUILD_DIR:-$top/build-bench}
shm_root=/dev/shm
[ -d "$shm_root" ] || shm_root=${TMPDIR:-/tmp}
work=${BENCH_WORK_DIR:-$shm_root/velbrook-bench.$$}

cli=$build/cli/velbrook-cli
disk=$cache/disk-${disk_mib}M.dsk
# The compressed images that the read cases start from (velbrook-cli goes by the name).
gz_image=$cache/disk-${disk_mib}M-6.dsk.gz
zz_image=$cache/disk-${disk_mib}M-6.dsk.zz
bz2_image=$cache/disk-${disk_mib}M-9.dsk.bz2
zst_image=$cache/disk-${disk_mib}M-6.dsk.zst
xz_image=$cache/disk-${disk_mib}M-6.dsk.xz
random=$cache/random-${random_mib}M.bin
results=$cache/results-$(date +%Y%m%d-%H%M%S).tsv
source_loop=
source_holder=
target_loop=

log() { printf '%s\n' "$*" >&2; }

# --- set-up ------------------------------------------------------------------------------------

install_tools() {
  local wanted=(hyperfine pigz isal lbzip2 zstd xz-utils time gdisk e2fsprogs util-linux python3) missing=() p
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ "${#missing[@]}" -eq 0 ] && return
  log "bench: installing ${missing[*]}"
  local sudo_cmd=
  [ "$(id -u)" -eq 0 ] || sudo_cmd=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get -o DPkg::Lock::Timeout=300 update -qq
  $sudo_cmd apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

build_cli() {
  if [ ! -f "$build/CMakeCache.txt" ]; then
    log "bench: configuring a Release build in $build"
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELBROOK_BUILD_GUI=OFF >/dev/null
  fi
  cmake --build "$build" -j"$(nproc)" --target velbrook-cli >/dev/null
}

# A GPT disk with one ext4 partition that real files from the system fill to about half:
# documentation (mostly compressed text) first, then shared libraries, each file once.
make_disk() {
  [ -f "$disk" ] && return
  log "bench: building $disk (once)"
  mkdir -p "$cache"
  local stage list first last
  stage=$(mktemp -d "$cache/stage.XXXXXX")
  list=$stage.list
  (cd / && {
    find usr/share/doc -xdev -type f -printf '%i\t%s\t%p\n' | sort -t$'\t' -k3
    find usr/lib/x86_64-linux-gnu -xdev -type f -name '*.so*' -printf '%i\t%s\t%p\n' | sort -t$'\t' -k3
  }) | awk -F'\t' -v budget=$((disk_mib * 1048576 * 48 / 100)) \
      '!seen[$1]++ { if (used + $2 <= budget) { used += $2; print $3 } }' >"$list"
  tar -C / -cf - -T "$list" | tar -C "$stage" -xf -
  rm -f "$disk.tmp"
  truncate -s "${disk_mib}M" "$disk.tmp"
  sgdisk -o "$disk.tmp" >/dev/null
  sgdisk -n 1:2048:0 -t 1:8300 -c 1:data "$disk.tmp" >/dev/null
  first=$(sgdisk -i 1 "$disk.tmp" | awk '/^First sector/ {print $3}')
  last=$(sgdisk -i 1 "$disk.tmp" | awk '/^Last sector/ {print $3}')
  mkfs.ext4 -q -F -b 4096 -L data -E offset=$((first * 512)) -d "$stage" "$disk.tmp" \
    $(((last - first + 1) * 512 / 4096))
  rm -rf "$stage" "$list"
  mv "$disk.tmp" "$disk"
}

make_random() {
  [ -f "$random" ] && return
  log "bench: writing $random (once)"
  head -c "${random_mib}M" /dev/urandom >"$random.tmp"
  mv "$random.tmp" "$random"
}

# The compressed images that the read cases start from, made once by the reference tools.
make_compressed_inputs() {
  [ -f "$gz_image" ] || { pigz -p2 -6 -c "$disk" >"$gz_image.tmp" && mv "$gz_image.tmp" "$gz_image"; }
  [ -f "$zz_image" ] || { pigz -p2 -z -6 -c "$disk" >"$zz_image.tmp" && mv "$zz_image.tmp" "$zz_image"; }
  [ -f "$bz2_image" ] || { lbzip2 -n2 -9 -c "$disk" >"$bz2_image.tmp" && mv "$bz2_image.tmp" "$bz2_image"; }
  # At Velbrook's level 6: zstd 9 (see zstd_level), xz 6.
  [ -f "$zst_image" ] || { zstd -q -T2 -9 -c "$disk" >"$zst_image.tmp" && mv "$zst_image.tmp" "$zst_image"; }
  [ -f "$xz_image" ] || { xz -T2 -6 -c "$disk" >"$xz_image.tmp" && mv "$xz_image.tmp" "$xz_image"; }
}

# zstd's level for one of Velbrook's levels 1 to 9, as engine/formats/zstd_compressor.h maps them.
zstd_level() {
  local map=(0 1 2 3 5 7 9 12 15 19)
  echo "${map[$1]}"
}

# The kernel drops a block device's page cache when its last user closes it: the source loop
# device stays open here for the whole run, so that its cache stays warm between the runs.
setup_loops() {
  mkdir -p "$work"
  source_loop=$(losetup --find --show --read-only "$disk")
  exec {source_holder}<"$source_loop"
  truncate -s "${disk_mib}M" "$work/target-disk.img"
  target_loop=$(losetup --find --show "$work/target-disk.img")
}

cleanup() {
  [ -n "$source_holder" ] && exec {source_holder}<&-
  [ -n "$source_loop" ] && losetup -d "$source_loop" 2>/dev/null
  [ -n "$target_loop" ] && losetup -d "$target_loop" 2>/dev/null
  [ -z "${BENCH_WORK_DIR:-}" ] && rm -rf "$work"
  return 0
}

# --- the cases -----------------------------------------------------------------------------------
# A case is a group of commands timed in turn: case NAME BYTES PREPARE, then one `side` per
# command, then the pairs to report with their marks (the highest ratio that passes; - for none).
# BYTES is the raw disk size that MB/s refer to. PREPARE runs untimed before every run.

declare -a case_names=() case_bytes=() case_prep=()
declare -a side_case=() side_label=() side_cmd=() side_velbrook=()
declare -a pair_case=() pair_a=() pair_b=() pair_mark=()

case_() {  # NAME BYTES PREPARE
  case_names+=("$1")
  case_bytes+=("$2")
  case_prep+=("$3")
}
side() {  # LABEL COMMAND  (a label starting with "velbrook" is the program under test)
  side_case+=("$((${#case_names[@]} - 1))")
  side_label+=("$1")
  side_cmd+=("$2")
}
pair() {  # VELBROOK_LABEL TOOL_LABEL MARK
  pair_case+=("$((${#case_names[@]} - 1))")
  pair_a+=("$1")
  pair_b+=("$2")
  pair_mark+=("$3")
}

define_cases() {
  local out=$work/out vb="$cli -y -q" size rsize l
  size=$(stat -c %s "$disk")
  rsize=$(stat -c %s "$random")
  local fresh="rm -f $out.*"

  case_ raw-file "$size" "$fresh"
  side velbrook "$vb $disk $out.dsk"
  side "dd bs=1M" "dd if=$disk of=$out.dsk bs=1M status=none"
  pair velbrook "dd bs=1M" 1.00

  case_ raw-file-random "$rsize" "$fresh"
  side velbrook "$vb $random $out.dsk"
  side "dd bs=1M" "dd if=$random of=$out.dsk bs=1M status=none"
  pair velbrook "dd bs=1M" 1.00

  case_ raw-loop "$size" "$fresh"
  side velbrook "$vb $source_loop $out.dsk"
  side "dd bs=1M" "dd if=$source_loop of=$out.dsk bs=1M status=none"
  side "dd direct" "dd if=$source_loop of=$out.dsk bs=1M iflag=direct conv=noerror,sync status=none"
  pair velbrook "dd bs=1M" 1.15
  pair velbrook "dd direct" 1.00

  for l in $levels; do
    case_ "save-gz-zz-$l" "$size" "$fresh"
    side "velbrook gz" "$vb -c gzip -l $l $disk $out.dsk.gz"
    side "velbrook zz" "$vb -c zlib -l $l $disk $out.dsk.zz"
    side "gzip -$l" "gzip -$l -c $disk > $out.gz"
    side "pigz -$l" "pigz -p2 -$l -c $disk > $out.gz"
    side "pigz -z -$l" "pigz -p2 -z -$l -c $disk > $out.zz"
    pair "velbrook gz" "gzip -$l" 0.80
    pair "velbrook gz" "pigz -$l" 1.00
    pair "velbrook zz" "gzip -$l" 0.80
    pair "velbrook zz" "pigz -z -$l" 1.00
    # Levels 1 to 3 are ISA-L's: held against its own tool on two threads.
    if [ "$l" -le 3 ]; then
      side "igzip -$l -T2" "igzip -$l -T2 -c $disk > $out.gz"
      pair "velbrook gz" "igzip -$l -T2" 1.00
    fi
  done

  # Both sides compress on two threads with the same library and the same parameters.
  local z
  for l in $zx_levels; do
    z=$(zstd_level "$l")
    case_ "save-zst-$l" "$size" "$fresh"
    side "velbrook zst" "$vb -c zstd -l $l $disk $out.dsk.zst"
    side "zstd -T2 -$z" "zstd -q -T2 -$z -c $disk > $out.zst"
    pair "velbrook zst" "zstd -T2 -$z" 1.05
  done
  for l in $zx_levels; do
    case_ "save-xz-$l" "$size" "$fresh"
    side "velbrook xz" "$vb -c xz -l $l $disk $out.dsk.xz"
    side "xz -T2 -$l" "xz -T2 -$l -c $disk > $out.xz"
    pair "velbrook xz" "xz -T2 -$l" 1.05
  done

  case_ save-bz2-9 "$size" "$fresh"
  side "velbrook bz2" "$vb -c bzip2 -l 9 $disk $out.dsk.bz2"
  side "bzip2 -9" "bzip2 -9 -c $disk > $out.bz2"
  side "lbzip2 -9" "lbzip2 -n2 -9 -c $disk > $out.bz2"
  pair "velbrook bz2" "bzip2 -9" 1.02
  pair "velbrook bz2" "lbzip2 -9" 1.00

  case_ save-random-gz-6 "$rsize" "$fresh"
  side "velbrook gz" "$vb -c gzip -l 6 $random $out.dsk.gz"
  side "gzip -6" "gzip -6 -c $random > $out.gz"
  side "pigz -6" "pigz -p2 -6 -c $random > $out.gz"
  pair "velbrook gz" "gzip -6" 0.80
  pair "velbrook gz" "pigz -6" 1.00

  case_ read-gz "$size" "$fresh"
  side velbrook "$vb $gz_image $out.dsk"
  side "gzip -dc" "gzip -dc $gz_image > $out.dsk"
  side "pigz -dc" "pigz -p2 -dc $gz_image > $out.dsk"
  side "igzip -dc" "igzip -dc $gz_image > $out.dsk"
  pair velbrook "gzip -dc" 1.00
  pair velbrook "pigz -dc" 1.00
  pair velbrook "igzip -dc" 1.00

  # gzip cannot read a zlib stream: its reference is the .gz of the same data and level.
  case_ read-zz "$size" "$fresh"
  side velbrook "$vb $zz_image $out.dsk"
  side "gzip -dc (.gz)" "gzip -dc $gz_image > $out.dsk"
  side "pigz -dcz" "pigz -p2 -dcz $zz_image > $out.dsk"
  side "igzip -dc (.gz)" "igzip -dc $gz_image > $out.dsk"
  pair velbrook "gzip -dc (.gz)" 1.00
  pair velbrook "pigz -dcz" -
  pair velbrook "igzip -dc (.gz)" 1.00

  case_ read-bz2 "$size" "$fresh"
  side velbrook "$vb $bz2_image $out.dsk"
  side "bzip2 -dc" "bzip2 -dc $bz2_image > $out.dsk"
  side "lbzip2 -dc" "lbzip2 -n2 -dc $bz2_image > $out.dsk"
  pair velbrook "bzip2 -dc" 1.00
  pair velbrook "lbzip2 -dc" 1.00

  case_ read-zst "$size" "$fresh"
  side velbrook "$vb $zst_image $out.dsk"
  side "zstd -d -T2" "zstd -q -d -T2 -c $zst_image > $out.dsk"
  pair velbrook "zstd -d -T2" 1.05

  case_ read-xz "$size" "$fresh"
  side velbrook "$vb $xz_image $out.dsk"
  side "xz -d -T2" "xz -d -T2 -c $xz_image > $out.dsk"
  pair velbrook "xz -d -T2" 1.05

  # velbrook-cli writes only onto a disk whose first sector is zero: both sides start so.
  case_ write-loop "$size" "dd if=/dev/zero of=$target_loop bs=512 count=1 conv=fsync status=none"
  side velbrook "$vb --no-verify $disk $target_loop"
  side "dd conv=fsync" "dd if=$disk of=$target_loop bs=1M conv=fsync status=none"
  pair velbrook "dd conv=fsync" -

  # Writing and reading back past the page cache, as velbrook-cli does for every disk target.
  local mib=$(( $(stat -c %s "$disk") / 1048576 ))
  case_ write-verify-loop "$size" "dd if=/dev/zero of=$target_loop bs=512 count=1 conv=fsync status=none"
  side velbrook "$vb $disk $target_loop"
  side "dd fsync + direct read" "sh -c 'dd if=$disk of=$target_loop bs=1M conv=fsync status=none && dd if=$target_loop of=/dev/null bs=1M count=$mib iflag=direct status=none'"
  pair velbrook "dd fsync + direct read" 1.00
}

# --- running ---------------------------------------------------------------------------------------

# Times one run of COMMAND after PREPARE; appends "case side round seconds peak_kib out_bytes" to
# $results (out_bytes: the size of the file the command wrote, its last word; 0 for a device).
# /usr/bin/time starts the command itself (bash only sets up its redirection and is replaced),
# so that the peak memory is the command's own and not the shell's.
time_run() {  # CASE LABEL ROUND PREPARE COMMAND
  local json=$work/run.json mem=$work/run.mem
  hyperfine -N --runs 1 --style none --export-json "$json" \
    --prepare "bash -c $(printf %q "$4")" \
    "bash -c $(printf %q "exec /usr/bin/time -f %M -o $mem $5")" >/dev/null
  local seconds
  seconds=$(grep -o '"mean": *[0-9.eE+-]*' "$json" | head -1 | sed 's/.*: *//')
  local written=${5##* } bytes=0
  [ -f "$written" ] && bytes=$(stat -c %s "$written")
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$seconds" "$(tail -1 "$mem")" "$bytes" >>"$results"
}

warm() { cat "$@" >/dev/null; }

# The first round's Velbrook output must hold the bytes of the source: a fast wrong answer
# is no answer.
verify_velbrook_output() {  # CASE COMMAND
  local cmd=$2 src=$disk out
  [[ $cmd == *" $random "* ]] && src=$random
  out=${cmd##* }
  case $out in
    "$target_loop") cmp -s -n "$(stat -c %s "$src")" "$out" "$src" ;;
    *.dsk.gz) gzip -dc "$out" | cmp -s - "$src" ;;
    *.dsk.zz) pigz -dcz "$out" | cmp -s - "$src" ;;
    *.dsk.bz2) lbzip2 -n2 -dc "$out" | cmp -s - "$src" ;;
    *.dsk.zst) zstd -q -dc "$out" | cmp -s - "$src" ;;
    *.dsk.xz) xz -dc "$out" | cmp -s - "$src" ;;
    *) cmp -s "$out" "$src" ;;
  esac || { log "bench: $1: velbrook-cli wrote wrong bytes to $out"; exit 1; }
}

run_case() {  # INDEX
  local c=$1 name=${case_names[$1]} round s
  warm "$disk" "$random" "$gz_image" "$zz_image" "$bz2_image" "$zst_image" "$xz_image"
  [ -n "$source_loop" ] && warm "$source_loop"
  for ((round = 1; round <= runs; round++)); do
    for s in "${!side_case[@]}"; do
      [ "${side_case[$s]}" = "$c" ] || continue
      time_run "$name" "${side_label[$s]}" "$round" "${case_prep[$c]}" "${side_cmd[$s]}"
      if [ "$round" = 1 ] && [[ ${side_label[$s]} == velbrook* ]]; then
        verify_velbrook_output "$name" "${side_cmd[$s]}"
      fi
    done
    log "bench: $name: round $round of $runs done"
  done
}

# --- the table -------------------------------------------------------------------------------------

report() {
  local pairs=$work/pairs.tsv bytes=$work/bytes.tsv c p
  : >"$pairs"
  : >"$bytes"
  for c in "${!case_names[@]}"; do
    printf '%s\t%s\n' "${case_names[$c]}" "${case_bytes[$c]}" >>"$bytes"
  done
  for p in "${!pair_case[@]}"; do
    printf '%s\t%s\t%s\t%s\n' "${case_names[${pair_case[$p]}]}" "${pair_a[$p]}" "${pair_b[$p]}" "${pair_mark[$p]}" >>"$pairs"
  done
  python3 "$here/report.py" "$results" "$pairs" "$bytes"
}

main() {
  local started=$SECONDS c
  if [ "$(id -u)" -ne 0 ]; then
    log "bench: run as root: the benchmark attaches loop devices and may install packages"
    exit 1
  fi
  install_tools
  build_cli
  make_disk
  make_random
  make_compressed_inputs
  trap cleanup EXIT
  setup_loops
  define_cases
  log "bench: $runs rounds, levels $levels (zstd, xz: $zx_levels), disk $disk_mib MiB, random $random_mib MiB; results in $results"
  printf 'case\tside\tround\tseconds\tpeak_kib\tout_bytes\n' >"$results"
  local load_before
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  for c in "${!case_names[@]}"; do
    [[ ${case_names[$c]} =~ $only ]] || continue
    run_case "$c"
  done
  echo
  echo "$(date '+%Y-%m-%d %H:%M'), $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo)," \
    "$(. /etc/os-release && echo "$PRETTY_NAME"), kernel $(uname -r)"
  echo "disk: $disk_mib MiB GPT/ext4 about half full; random: $random_mib MiB; $runs rounds;" \
    "load average before $load_before, after $(cut -d' ' -f1-3 /proc/loadavg)"
  echo
  report
  echo
  echo "bench/run.sh took $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s"
}

main "$@"
