#!/usr/bin/env bash
# Installs the Debian packages Trevana needs to build, run and test. Only missing packages are
# installed; nothing happens when everything is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev libgl-dev nlohmann-json3-dev libcurl4-openssl-dev libzip-dev libssl-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg mkvtoolnix
  xvfb xauth mesa-vulkan-drivers libvulkan1
  fonts-noto-color-emoji openbox imagemagick x11-utils
  openssl ca-certificates python3 procps
  libsodium-dev minisign e2fsprogs
  clang-14 libclang-rt-14-dev
  dpkg-dev librsvg2-bin lintian appstream
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  echo "install-deps: all packages present"
  exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
echo "install-deps: installing ${missing[*]}"
"${sudo[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
