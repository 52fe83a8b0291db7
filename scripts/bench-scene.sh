#!/usr/bin/env bash
# Scene benchmarks (figures, not tests):
#   frame time with 0, 100 and 1,000 live box models at 1280x720,
#   Renderer::loadModel on a generated ~10 MB OBJ beside Assimp's own import,
#   one physics step with 1,000 boxes through PhysicsWorld beside bare Bullet.
#   scripts/bench-scene.sh [BUILD_DIR]
# The frame benchmark runs in a private Xvfb with the malloc settings that
# keep Xvfb from capping presentation near 50 fps.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build}

cmake -S "$source_dir" -B "$build_dir" -G Ninja -DKORVA_BENCH=ON >/dev/null
cmake --build "$build_dir" --target KorvaEngine korva_shaders korva_run_folder scene_bench physics_bench >/dev/null

echo "== physics"
"$build_dir/bench/physics_bench" 300 | grep -v -e "^initing" -e "^loading physics" -e "^cleaning up"

echo "== scene"
# A copy of the run folder: the benchmark converts the default texture in place.
work=$(mktemp -d)
display_pipe=$(mktemp -u)
mkfifo "$display_pipe"
cleanup() {
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work" "$display_pipe"
}
trap cleanup EXIT
cp -a "$build_dir/run" "$work/run"
# -noreset: a short-lived first client (a screen-size query) must not make
# the server reset under the next one.
GLIBC_TUNABLES=glibc.malloc.mmap_threshold=16777216:glibc.malloc.trim_threshold=67108864 \
  Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp -noreset 3>"$display_pipe" >/dev/null 2>&1 &
xvfb_pid=$!
read -r display_number <"$display_pipe"
DISPLAY=":$display_number" "$build_dir/bench/scene_bench" "$work/run" 300 |
  grep -v -e "^initing" -e "^loading physics" -e "^cleaning up" -e "engine init" -e "engine uninit"
