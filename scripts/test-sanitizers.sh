#!/usr/bin/env bash
# Builds the tests with sanitizers and runs them. Exits non-zero on any failure or finding.
#   address    AddressSanitizer (leak detection on) + UndefinedBehaviorSanitizer, every test
#              but the journeys, the window's on the offscreen platform included; build dir
#              ./build-asan
#   thread     ThreadSanitizer, no window: the engine, image, disk, console and disk-list
#              tests; build dir ./build-tsan
# With no argument both run, address first.
# Usage: test-sanitizers.sh [address|thread]...
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
supp=$top/tests/sanitizers
jobs=$(nproc)

bash "$top/scripts/install-deps.sh"

# The options also apply while building: the build runs each test program once to list its tests.
symbolizer=$(command -v llvm-symbolizer || true)
common="print_stacktrace=1${symbolizer:+:external_symbolizer_path=$symbolizer}"
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1${symbolizer:+:external_symbolizer_path=$symbolizer}"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="$common:halt_on_error=1"
export TSAN_OPTIONS="suppressions=$supp/tsan.supp:print_suppressions=0:second_deadlock_stack=1:history_size=4${symbolizer:+:external_symbolizer_path=$symbolizer}"

configure_and_build() {  # DIR SANITIZERS [CMAKE ARGS...]
  local dir=$1 sanitizers=$2
  shift 2
  # -O1 with line tables: quick to build, fast enough to run, readable stacks; asserts stay on.
  cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
    -DVELBROOK_SANITIZE="$sanitizers" -DVELBROOK_BUILD_BENCH=OFF "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
}

run_address() {
  local dir=${VELBROOK_ASAN_BUILD_DIR:-$top/build-asan}
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer: every test but the journeys ($dir)"
  configure_and_build "$dir" address,undefined
  # The journeys (the outcome checker's random jobs, the window under a real X server) run the
  # programs as a user does, for minutes; they run once, on the release build, in test.sh.
  (cd "$dir" && ctest --output-on-failure --timeout 900 -j"$jobs" -LE 'outcomes|journey')
}

run_thread() {
  local dir=${VELBROOK_TSAN_BUILD_DIR:-$top/build-tsan}
  echo "== ThreadSanitizer: engine, image, disk, console and disk-list tests ($dir)"
  configure_and_build "$dir" thread -DVELBROOK_BUILD_GUI=OFF
  # Left out: the install tests (packaging) and the support tests (the test helpers themselves).
  (cd "$dir" && ctest --output-on-failure --timeout 900 -j"$jobs" -LE 'install|support|outcomes|journey')
}

stages=("$@")
[ "${#stages[@]}" -gt 0 ] || stages=(address thread)
for stage in "${stages[@]}"; do
  case $stage in
    address) run_address ;;
    thread) run_thread ;;
    *) echo "test-sanitizers: unknown stage '$stage' (address or thread)" >&2; exit 2 ;;
  esac
done
