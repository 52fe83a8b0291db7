#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while.
#   scripts/run-fuzz.sh [SECONDS_PER_TARGET] [BUILD_DIR]
# Seeds come from tests/fuzz/corpus/<target>/; the run works on a copy, so
# the committed seeds never change. A finding is left in BUILD_DIR/fuzz/ as
# crash-*/leak-*/timeout-* and the script exits non-zero.
set -euo pipefail

seconds=${1:-60}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${2:-$source_dir/build-fuzz}

cmake -S "$source_dir" -B "$build_dir" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKORVA_FUZZ=ON -DKORVA_BENCH=OFF >/dev/null

status=0
for src in "$source_dir"/tests/fuzz/*_fuzz.cpp; do
  name=$(basename "$src" .cpp)
  cmake --build "$build_dir" --target "$name"
  work=$(mktemp -d)
  if [ -d "$source_dir/tests/fuzz/corpus/$name" ]; then
    cp "$source_dir/tests/fuzz/corpus/$name"/* "$work/"
  fi
  echo "fuzzing $name for ${seconds}s"
  if ! (cd "$build_dir/fuzz" && "./$name" -max_total_time="$seconds" -rss_limit_mb=2048 \
        -print_final_stats=1 "$work"); then
    echo "FUZZ FINDING in $name (see $build_dir/fuzz)"
    status=1
  fi
  rm -rf "$work"
done
exit $status
