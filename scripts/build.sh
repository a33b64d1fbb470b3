#!/usr/bin/env bash
# scripts/build.sh [DIR [CMAKE_ARGS... [-- BUILD_ARGS...]]]: configures and builds into DIR (build/).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
configure=()
while (($#)) && [ "$1" != "--" ]; do configure+=("$1"); shift; done
(($#)) && shift
# Compiled objects are kept outside the clone when ccache is there, so a fresh clone on a machine
# that has built once compiles only what changed. Paths below the clone are hashed relative to it.
if [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELMIR_WERROR=ON "${configure[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)" "$@"
