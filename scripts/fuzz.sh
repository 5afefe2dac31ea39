#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz": Clang 14, ASan, UBSan) and runs each for a while.
#   scripts/fuzz.sh [SECONDS] [TARGET...]   default: 60 seconds, every target
#   scripts/fuzz.sh --build-only            the compile check CI runs
# Each target keeps its corpus in build-fuzz/corpus/TARGET (seeded from fuzz/seeds/TARGET when that
# exists); a find is written as build-fuzz/finds/TARGET/crash-* and the script exits 1. Turn a find
# into a regular test before fixing it.
set -euo pipefail
cd "$(dirname "$0")/.."

targets_all=(state_file_fuzz probe_record_fuzz output_lines_fuzz zip_extract_fuzz version_text_fuzz)

if [[ "${1:-}" == "--build-only" ]]; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz
  exit 0
fi

seconds=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=("${targets_all[@]}")

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

status=0
for target in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$target
  finds=build-fuzz/finds/$target
  mkdir -p "$corpus" "$finds"
  seeds=()
  [[ -d fuzz/seeds/$target ]] && seeds=("fuzz/seeds/$target")
  echo "== $target: ${seconds}s"
  if ! build-fuzz/fuzz/"$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$finds/" "$corpus" "${seeds[@]}" \
      > "build-fuzz/$target.log" 2>&1; then
    echo "!! $target found a problem: see build-fuzz/$target.log and $finds/"
    tail -n 30 "build-fuzz/$target.log"
    status=1
  else
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "build-fuzz/$target.log" | tail -n 2
  fi
done
exit $status
