#!/usr/bin/env bash
# Sets up this machine (Debian packages), builds KorvaEngine (build/) and
# starts the editor in build/run, its working directory.
#
# With a display (DISPLAY set and reachable) the editor opens there and this
# script ends when you close it. Without one, the editor runs under Xvfb: once
# it draws frames a screenshot is saved (build/editor-screenshot.png), then
# the editor is closed as its close button would close it, and its exit code
# is reported (and returned).
set -uo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
cd "$source_dir"
screenshot="$source_dir/build/editor-screenshot.png"

bash scripts/install-deps.sh || { echo "installing the packages failed"; exit 1; }
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || { echo "configuring failed"; exit 1; }
cmake --build build -j "$(nproc)" || { echo "the build failed"; exit 1; }

cd build/run
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  echo "starting KorvaEngine on display $DISPLAY (working directory $PWD)"
  ./KorvaEngine
  rc=$?
  echo "KorvaEngine exited with code $rc"
  exit $rc
fi

echo "no display: running KorvaEngine under Xvfb (1280x720)"
tools="$source_dir/build/tests"
source "$source_dir/scripts/xvfb.sh"
korva_pid=""
cleanup() {
  [ -n "$korva_pid" ] && kill -KILL "$korva_pid" 2>/dev/null
  stop_xvfb
}
trap cleanup EXIT

start_xvfb || { echo "Xvfb did not start"; exit 1; }

./KorvaEngine &
korva_pid=$!

wid=""
for _ in $(seq 1 600); do
  kill -0 "$korva_pid" 2>/dev/null || break
  wid=$(xdotool search --onlyvisible --pid "$korva_pid" 2>/dev/null | head -1)
  [ -n "$wid" ] && break
  sleep 0.1
done
if [ -z "$wid" ]; then
  wait "$korva_pid"
  rc=$?
  korva_pid=""
  echo "KorvaEngine opened no window; it exited with code $rc"
  exit $rc
fi

drawn=0
for _ in $(seq 1 120); do
  frames=$("$tools/xframes" "$wid" 0.5 | awk '{print $2}')
  if [ "${frames:-0}" -ge 3 ]; then drawn=1; break; fi
  kill -0 "$korva_pid" 2>/dev/null || break
done
if [ "$drawn" -eq 1 ]; then
  sleep 1  # a few more frames, so the editor has laid out its windows
  import -window root "$screenshot" && echo "screenshot of the editor saved to $screenshot"
else
  echo "KorvaEngine drew no frames within a minute"
fi

echo "closing the editor window (as its close button does)"
"$tools/xclose" "$wid"
for _ in $(seq 1 300); do
  kill -0 "$korva_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$korva_pid" 2>/dev/null; then
  echo "KorvaEngine did not end within 30 s of the close request; killing it"
  kill -KILL "$korva_pid"
fi
wait "$korva_pid"
rc=$?
korva_pid=""
echo "KorvaEngine exited with code $rc"
[ "$drawn" -eq 1 ] || exit 1
exit $rc
