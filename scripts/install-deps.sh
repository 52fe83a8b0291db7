#!/usr/bin/env bash
# Installs every Debian package the build, the run folder and the tests need.
# Idempotent and non-interactive: packages already present are skipped.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ninja-build libgtest-dev
  libvulkan-dev mesa-vulkan-drivers glslc vulkan-validationlayers
  libglfw3-dev libimgui-dev libstb-dev libbullet-dev liblua5.1-0-dev
  libassimp-dev zlib1g-dev liblz4-dev nlohmann-json3-dev libpugixml-dev
  libcurl4-openssl-dev libglm-dev libminizip-dev libx11-dev libxdamage-dev fonts-croscore
  libsndfile1-dev libopenal-dev ca-certificates
  xvfb xauth xdotool x11-utils imagemagick python3 openssl unzip util-linux
  clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

# Each apt step gets three tries. The package lists are refreshed first,
# since those of a fresh machine can be stale or missing.
source "$(dirname "$0")/retry.sh"
echo "install-deps: installing ${missing[*]}"
retry $SUDO apt-get update -qq
retry $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
