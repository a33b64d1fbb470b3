#!/usr/bin/env bash
# scripts/demo.sh [WINDOW_OPTIONS...]: builds what scripts/run.sh is about to run, then runs it. With
# a display that is the window (target demo); without one only kelmir-cli and the simulated device
# (target demo-cli): a window that can't be shown is not worth its build time on a first look.
set -euo pipefail
cd "$(dirname "$0")/.."
target=demo-cli
[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || target=demo
scripts/build.sh "${KELMIR_BUILD_DIR:-build}" -- --target "$target"
exec scripts/run.sh "$@"
