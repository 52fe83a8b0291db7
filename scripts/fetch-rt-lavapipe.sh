#!/usr/bin/env bash
# Fetches a ray-tracing capable lavapipe (Mesa's software Vulkan driver from
# Debian's bookworm-backports suite) into a folder of its own, without
# touching the machine's driver, apt sources or package lists:
#
#   scripts/fetch-rt-lavapipe.sh DEST
#
# leaves DEST/lvp_icd.json (the driver's manifest), DEST/root/ (the unpacked
# packages) and DEST/lib (their library folder). Use it with
#
#   VK_ICD_FILENAMES=DEST/lvp_icd.json LD_LIBRARY_PATH=DEST/lib KorvaEngine
#
# A DEST that already holds a complete fetch is left alone. The mirror is the
# one the machine's own sources name.
set -euo pipefail

dest=${1:?usage: fetch-rt-lavapipe.sh DEST}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
icd=$dest/lvp_icd.json
root=$dest/root
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)
lib=$root/usr/lib/$multiarch/libvulkan_lvp.so
packages=(mesa-vulkan-drivers libdrm2 libdrm-amdgpu1)

if [ -f "$icd" ] && [ -f "$lib" ] && [ -e "$dest/lib" ]; then
  echo "fetch-rt-lavapipe: already in $dest"
  exit 0
fi

# The first Debian mirror of the machine's sources: the deb822 file of a
# current install, else the one-line list of an older one.
mirror=""
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  mirror=$(awk '/^URIs:/ { for (i = 2; i <= NF; i++) if ($i !~ /security/) { print $i; exit } }' \
    /etc/apt/sources.list.d/debian.sources)
  signed=$(awk '/^Signed-By:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources)
  if [ -n "$signed" ] && [ -f "$signed" ]; then keyring=$signed; fi
fi
if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
  mirror=$(awk '$1 == "deb" && $0 !~ /security/ {
      for (i = 2; i <= NF; i++) if ($i ~ /^(https?|ftp|file):/) { print $i; exit } }' /etc/apt/sources.list)
fi
if [ -z "$mirror" ]; then
  echo "fetch-rt-lavapipe: no Debian mirror found in the apt sources" >&2
  exit 1
fi

work=$dest/apt
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/debs"
cat >"$work/backports.sources" <<EOF
Types: deb
URIs: $mirror
Suites: bookworm-backports
Components: main
Signed-By: $keyring
EOF
# Only what this fetch reads and writes lives in $work; the machine's own
# sources, lists and cache are neither read nor changed.
apt_options=(
  -o "Dir::Etc::SourceList=/dev/null"
  -o "Dir::Etc::SourceParts=$work/sources.d"
  -o "Dir::State::Lists=$work/lists"
  -o "Dir::Cache=$work/cache"
  -o "APT::Architecture=$arch"
  -o "Debug::NoLocking=1"
  -o "APT::Sandbox::User=root"
)
mkdir -p "$work/sources.d"
cp "$work/backports.sources" "$work/sources.d/backports.sources"

source "$(dirname "$0")/retry.sh"

echo "fetch-rt-lavapipe: bookworm-backports from $mirror"
retry apt-get -qq "${apt_options[@]}" update
wanted=()
for p in "${packages[@]}"; do wanted+=("$p/bookworm-backports"); done
(cd "$work/debs" && rm -f ./*.deb && retry apt-get -qq "${apt_options[@]}" download "${wanted[@]}")

rm -rf "$root"
mkdir -p "$root"
for deb in "$work/debs"/*.deb; do
  dpkg -x "$deb" "$root"
done
if [ ! -f "$lib" ]; then
  echo "fetch-rt-lavapipe: $lib is missing from the packages" >&2
  exit 1
fi
ln -sfn "root/usr/lib/$multiarch" "$dest/lib"

# Written last: its presence marks a complete fetch.
cat >"$icd.tmp" <<EOF
{
    "ICD": {
        "api_version": "1.4.0",
        "library_path": "$lib"
    },
    "file_format_version": "1.0.0"
}
EOF
mv "$icd.tmp" "$icd"
rm -rf "$work/lists" "$work/cache"
echo "fetch-rt-lavapipe: ready in $dest"
