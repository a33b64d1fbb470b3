#!/usr/bin/env bash
# scripts/build.sh [DIR [CMAKE_ARGS... [-- BUILD_ARGS...]]]: configures and builds into DIR (build/).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
configure=()
while (($#)) && [ "$1" != "--" ]; do configure+=("$1"); shift; done
(($#)) && shift
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELMIR_WERROR=ON "${configure[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)" "$@"
