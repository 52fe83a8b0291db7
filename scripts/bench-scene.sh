#!/usr/bin/env bash
# Scene benchmarks (figures, not tests):
#   frame time with 0, 100 and 1,000 live box models at 1280x720,
#   Renderer::loadModel on a generated ~10 MB OBJ beside Assimp's own import,
#   one physics step with 1,000 boxes through PhysicsWorld beside bare Bullet.
#   scripts/bench-scene.sh [BUILD_DIR]
# With "sampler", only the frame time of 10,000 boxes read through the
# renderer's texture sampler and through the same sampler without
# anisotropic filtering, in alternating rounds:
#   scripts/bench-scene.sh BUILD_DIR sampler
# The frame benchmarks run in a private Xvfb (scripts/xvfb.sh).
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build}
mode=${2:-}

cmake -S "$source_dir" -B "$build_dir" -G Ninja -DKORVA_BENCH=ON >/dev/null
cmake --build "$build_dir" --target KorvaEngine korva_shaders korva_run_folder scene_bench physics_bench >/dev/null

if [ "$mode" != sampler ]; then
  echo "== physics"
  "$build_dir/bench/physics_bench" 300 | grep -v -e "^initing" -e "^loading physics" -e "^cleaning up"
fi

echo "== scene"
# A copy of the run folder: the benchmark converts the default texture in place.
work=$(mktemp -d)
source "$source_dir/scripts/xvfb.sh"
cleanup() {
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT
cp -a "$build_dir/run" "$work/run"
start_xvfb
if [ "$mode" = sampler ]; then
  arguments=(sampler)
else
  arguments=(300)
fi
"$build_dir/bench/scene_bench" "$work/run" "${arguments[@]}" |
  grep -v -e "^initing" -e "^loading physics" -e "^cleaning up" -e "engine init" -e "engine uninit"
