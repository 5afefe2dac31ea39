#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. Prints CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default
cmake --build --preset default
# The fuzz targets must keep compiling (a separate Clang build; scripts/fuzz.sh runs them).
scripts/fuzz.sh --build-only
export QT_QPA_PLATFORM=offscreen
ctest --preset default -j "$(nproc)"
