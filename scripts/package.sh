#!/usr/bin/env bash
# Makes the Debian package of Trevana with CPack's DEB generator and prints its path.
#
#   scripts/package.sh [BUILD_DIR]
#
# BUILD_DIR (default: build, made with the default preset when it does not exist yet) is built as
# far as the package needs, then packed into BUILD_DIR/package/trevana_{version}_{arch}.deb. Needs
# dpkg-dev (dpkg-shlibdeps computes the library dependencies), rsvg-convert (the icon sizes) and
# gzip; scripts/install-deps.sh installs them.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build}
if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
  if [[ "$build_dir" != build ]]; then
    echo "package: $build_dir is not a configured build folder" >&2
    exit 2
  fi
  cmake --preset default
fi
for tool in dpkg-deb dpkg-shlibdeps cpack; do
  command -v "$tool" >/dev/null || { echo "package: $tool is missing" >&2; exit 1; }
done

cmake --build "$build_dir" -j "${TREVANA_BUILD_JOBS:-2}" \
  --target Trevana trevana-cli trevana_manual_pages trevana_package_files
if ! grep -q 'CPACK_GENERATOR "DEB"' "$build_dir/CPackConfig.cmake" 2>/dev/null; then
  echo "package: $build_dir has no package rules (see the configure output)" >&2
  exit 1
fi

rm -f "$build_dir"/package/trevana_*.deb
(cd "$build_dir" && cpack -G DEB --config CPackConfig.cmake) >&2
shopt -s nullglob
debs=("$build_dir"/package/trevana_*.deb)
if ((${#debs[@]} != 1)); then
  echo "package: expected one trevana_*.deb in $build_dir/package" >&2
  exit 1
fi
realpath "${debs[0]}"
