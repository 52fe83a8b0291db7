#!/usr/bin/env bash
# Sets up this machine, builds KorvaEngine and runs every test:
#   1. every ctest test (unit and end-to-end under Xvfb), in parallel;
#   2. the ray-traced build (KORVA_RAY_TRACING=ON): its own tests, on a
#      ray-tracing lavapipe it fetches into its build folder
#      (scripts/fetch-rt-lavapipe.sh) and on the machine's own driver;
#   3. the unit tests again, built with AddressSanitizer and UBSan;
#   4. each libFuzzer target for a short run (clang).
# Needs no display (the end-to-end tests start their own Xvfb). Exits non-zero
# on any failure. Build folders: build/, build-rt/, build-sanitize/,
# build-fuzz/, or KORVA_BUILD_DIR with -rt, -sanitize and -fuzz appended.
#   scripts/test.sh            FUZZ_SECONDS=30 by default
set -uo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
cd "$source_dir"
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-30}
build=${KORVA_BUILD_DIR:-build}
case $build in /*) ;; *) build=$source_dir/$build ;; esac
started=$(date +%s)

step() { printf '\n==== [%d s] %s\n' "$(( $(date +%s) - started ))" "$*"; }
die() { printf '\ntest.sh: %s\n' "$*"; exit 1; }

passed=0
failed=0
# Adds the counts of ctest's summary line ("N% tests passed, F tests failed
# out of T") in the given log; a run that printed none counts as one failure.
count_ctest() {
  local line
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -1)
  if [ -z "$line" ]; then
    failed=$((failed + 1))
    return
  fi
  local f t
  f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  t=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
  passed=$((passed + t - f))
  failed=$((failed + f))
}

step "installing the Debian packages"
bash scripts/install-deps.sh || die "installing the packages failed"

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

step "building (RelWithDebInfo, $build)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$logs/configure.txt" 2>&1 \
  || { cat "$logs/configure.txt"; die "configuring failed"; }
cmake --build "$build" -j "$jobs" || die "the build failed"

step "all tests (ctest -j$jobs)"
(cd "$build" && ctest -j "$jobs" --output-on-failure --timeout 600) 2>&1 | tee "$logs/ctest.txt"
count_ctest "$logs/ctest.txt"

step "ray-traced build and its tests ($build-rt)"
# This build registers only the path's own tests (tests/CMakeLists.txt), so
# its unit tests and benchmarks are not built again.
if cmake -S . -B "$build-rt" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVA_RAY_TRACING=ON \
     -DKORVA_BENCH=OFF >"$logs/configure-rt.txt" 2>&1 \
   && cmake --build "$build-rt" -j "$jobs"; then
  (cd "$build-rt" && ctest -j "$jobs" --output-on-failure --timeout 600) 2>&1 | tee "$logs/ctest-rt.txt"
  count_ctest "$logs/ctest-rt.txt"
else
  cat "$logs/configure-rt.txt"
  echo "the ray-traced build failed"
  failed=$((failed + 1))
fi

step "unit tests with AddressSanitizer and UndefinedBehaviorSanitizer ($build-sanitize)"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$source_dir/tests/lsan.supp:print_suppressions=0}
if cmake -S . -B "$build-sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVA_SANITIZE=ON \
     -DKORVA_BENCH=OFF >"$logs/configure-sanitize.txt" 2>&1 \
   && cmake --build "$build-sanitize" -j "$jobs"; then
  (cd "$build-sanitize" && ctest -L unit -j "$jobs" --output-on-failure --timeout 600) 2>&1 \
    | tee "$logs/ctest-sanitize.txt"
  count_ctest "$logs/ctest-sanitize.txt"
else
  cat "$logs/configure-sanitize.txt"
  echo "the sanitizer build failed"
  failed=$((failed + 1))
fi

step "fuzz targets, ${fuzz_seconds} s each (clang, $build-fuzz)"
shopt -s nullglob
fuzz_sources=(tests/fuzz/*_fuzz.cpp)
if [ ${#fuzz_sources[@]} -eq 0 ]; then
  echo "no fuzz targets yet: skipped"
elif ! command -v clang++ >/dev/null; then
  echo "clang++ is missing"
  failed=$((failed + 1))
else
  # libFuzzer reports every new input; keep its full output in a log and show
  # the targets' final statistics.
  fuzz_log="$build-fuzz/fuzz-log.txt"
  mkdir -p "$build-fuzz"
  if bash scripts/run-fuzz.sh "$fuzz_seconds" "$build-fuzz" >"$fuzz_log" 2>&1; then
    grep -E '^(fuzzing |Done |stat::number_of_executed_units|stat::peak_rss)' "$fuzz_log" || true
    passed=$((passed + ${#fuzz_sources[@]}))
  else
    tail -n 80 "$fuzz_log"
    echo "a fuzz target failed (full log: $fuzz_log; findings are kept in $build-fuzz/fuzz/)"
    failed=$((failed + 1))
  fi
fi

step "summary after $(( $(date +%s) - started )) s"
echo "test.sh: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
