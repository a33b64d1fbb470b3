#!/usr/bin/env bash
# scripts/fuzz.sh [SECONDS]: builds the libFuzzer targets with clang and runs each for SECONDS (60),
# starting from the shipped documents and fuzz/corpus; inputs in fuzz/regressions/<target> run first.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DKELMIR_FUZZ=ON -DKELMIR_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_load_config fuzz_verify_image fuzz_reply
run() {
  local target=$1 inputs=$2
  local work=build-fuzz/corpus/$target
  mkdir -p "$work"
  if compgen -G "fuzz/regressions/$target/*" >/dev/null; then
    build-fuzz/fuzz/fuzz_$target fuzz/regressions/$target/*
  fi
  echo "== fuzzing $target for ${seconds}s"
  build-fuzz/fuzz/fuzz_$target -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix=build-fuzz/crash-$target- "$work" $inputs 2>&1 | tail -n 12
}
run load_config config
run verify_image fuzz/corpus/verify_image
run reply fuzz/corpus/reply
