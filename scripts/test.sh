#!/usr/bin/env bash
# Builds and runs every test: a normal build, the Debian packages (scripts/package-check.sh), the
# Windows programs and packages with their tests under Wine (scripts/test-windows.sh), then an
# AddressSanitizer + UndefinedBehaviorSanitizer build, then a ThreadSanitizer build of the
# threaded tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

echo "== normal build"
scripts/build.sh build
ctest --test-dir build --output-on-failure -j2

echo "== the first command's demo, without a display"
env -u DISPLAY -u WAYLAND_DISPLAY scripts/demo.sh

echo "== Debian packages"
scripts/package-check.sh build-package

echo "== Windows build, its packages and its tests under Wine, against the simulator built above"
KELMIR_DEVSIM=$PWD/build/devsim/kelmir-devsim scripts/test-windows.sh build-windows

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DKELMIR_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j2

echo "== ThreadSanitizer build of the threaded core tests"
scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=Debug -DKELMIR_SANITIZE=thread -DKELMIR_BUILD_APP=OFF \
  -- --target update_test
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/update/update_test

echo "== fuzzing (libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer)"
scripts/fuzz.sh "${KELMIR_FUZZ_SECONDS:-60}"
