#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz) with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into ./build-fuzz and runs each on its seed corpus for a bounded
# time. Exits non-zero when a target crashes, leaks, times out or breaks one of its properties;
# the input that did it is left in the build dir (crash-*, leak-*, timeout-*).
#   VELBROOK_FUZZ_SECONDS   how long each target runs (default 60)
#   VELBROOK_FUZZ_TARGETS   which targets (default: all of them)
# Usage: fuzz.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VELBROOK_FUZZ_BUILD_DIR:-$top/build-fuzz}
seconds=${VELBROOK_FUZZ_SECONDS:-60}
targets=(${VELBROOK_FUZZ_TARGETS:-image_reader cli_options image_paths settings_file})

bash "$top/scripts/install-deps.sh"

symbolizer=$(command -v llvm-symbolizer || true)
export ASAN_OPTIONS="detect_leaks=1${symbolizer:+:external_symbolizer_path=$symbolizer}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" \
  -DVELBROOK_BUILD_FUZZ=ON -DVELBROOK_SANITIZE=address,undefined \
  -DVELBROOK_BUILD_GUI=OFF -DVELBROOK_BUILD_TESTS=OFF -DVELBROOK_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target velbrook_fuzz

failed=()
summary=()
for target in "${targets[@]}"; do
  program=$build/tests/fuzz/fuzz_$target
  # New inputs go into a scratch corpus; the seeds in the repository are only read.
  scratch=$build/corpus/$target
  log=$build/fuzz_$target.log
  mkdir -p "$scratch"
  echo "== fuzz_$target for ${seconds}s"
  status=0
  (cd "$build" && "$program" "$scratch" "$top/tests/fuzz/corpus/$target" \
      -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
      -print_final_stats=1 -close_fd_mask=1) >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  tail -n 12 "$log"
  if [ "$status" -ne 0 ]; then
    failed+=("$target")
    summary+=("fuzz_$target: FAILED (exit $status, log $log)")
  else
    summary+=("fuzz_$target: ${runs:-?} runs in ${seconds}s, no finding")
  fi
done

echo "== fuzzing summary"
printf '%s\n' "${summary[@]}"
if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz: ${failed[*]} failed; see the logs above" >&2
  exit 1
fi
