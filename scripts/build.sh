#!/usr/bin/env bash
# Configures and builds into build/ (or $1); extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELMIR_WERROR=ON "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
