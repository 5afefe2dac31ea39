#!/usr/bin/env bash
# Builds everything with sanitizers and runs every test under them.
#   scripts/sanitize.sh [asan|tsan ...]   default: both, one after the other
# asan: AddressSanitizer + UndefinedBehaviorSanitizer (build-asan); tsan: ThreadSanitizer
# (build-tsan). Each build takes about as long as the normal one and the tests run several times
# slower, so this is not part of scripts/test.sh; see the README for the measured times.
set -euo pipefail
cd "$(dirname "$0")/.."
kinds=("$@")
((${#kinds[@]})) || kinds=(asan tsan)
export QT_QPA_PLATFORM=offscreen
status=0
for kind in "${kinds[@]}"; do
  case "$kind" in asan|tsan) ;; *) echo "sanitize.sh: unknown kind '$kind'" >&2; exit 2 ;; esac
  echo "== $kind: build"
  cmake --preset "$kind" >/dev/null
  cmake --build --preset "$kind"
  echo "== $kind: tests"
  ctest --preset "$kind" -j "$(nproc)" || status=1
done
exit $status
