#!/usr/bin/env bash
# Starts the updater window built by scripts/build.sh; arguments go to the program (-debug).
# KELMIR_BUILD_DIR names another build directory than build/.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "kelmir: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)" >&2
  exit 1
fi
exec "${KELMIR_BUILD_DIR:-build}/app/kelmir" "$@"
