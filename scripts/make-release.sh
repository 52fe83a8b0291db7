#!/usr/bin/env bash
# Makes a release archive from a built run folder: its files at the archive's
# root, laid out as the run folder is (KorvaEngine, Updater, Shaders/, ...).
# It is what the update service hands out as "Game%20Engine.zip" and what the
# run folder's internal_update.sh installs.
#   scripts/make-release.sh [RUN_FOLDER [ARCHIVE]]
# RUN_FOLDER defaults to build/run, ARCHIVE to "Game Engine.zip" beside it.
# What the user made by working in that folder stays out: the archive holds an
# empty Projects/assets/, the shipped Settings/settings.xml and imgui.ini, and
# nothing an update or a running engine leaves behind.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
run=${1:-$source_dir/build/run}
archive=${2:-$(dirname "$run")/Game Engine.zip}
case $archive in /*) ;; *) archive=$PWD/$archive ;; esac

if [ ! -x "$run/KorvaEngine" ] || [ ! -x "$run/Updater" ] || [ ! -f "$run/internal_update.sh" ]; then
  echo "make-release.sh: $run is not a built run folder (build it first: cmake --build build)" >&2
  exit 1
fi

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp -a "$run/." "$stage/"
rm -rf "$stage/Projects" "$stage/temp" "$stage/KorvaEngine.lock" "$stage/tempdownload.download"
mkdir -p "$stage/Projects/assets"
cp "$source_dir/assets/Settings/settings.xml" "$stage/Settings/settings.xml"
cp "$source_dir/assets/imgui.ini" "$stage/imgui.ini"

mapfile -d '' entries < <(cd "$stage" && find . -mindepth 1 -maxdepth 1 -printf '%P\0' | sort -z)
rm -f "$archive"
(cd "$stage" && cmake -E tar cf "$archive" --format=zip -- "${entries[@]}")
echo "$archive"
