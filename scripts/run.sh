#!/usr/bin/env bash
# scripts/run.sh: the updater at work on a simulated device, from the build of scripts/build.sh.
# With a display: the window, against the simulated device, with an image made for it.
# Without one: kelmir-cli updates the simulated device in this terminal, then the device's flash
# is compared with the image. The demo's updates go to a history of its own, never the user's.
# Arguments go to the program (-debug to the window, options to
# kelmir-cli). KELMIR_BUILD_DIR names another build directory than build/.
set -euo pipefail
cd "$(dirname "$0")/.."
b=${KELMIR_BUILD_DIR:-build}
work=$(mktemp -d "${TMPDIR:-/tmp}/kelmir-run-XXXXXX")
image=$work/firmware.bin
flash=$work/flash.bin
export XDG_STATE_HOME=$work/state
"$b/devsim/kelmir-devsim" make-image "$image" >/dev/null

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "The window talks to a simulated device: press Browse and choose $image,"
  echo "then press Connect and Update."
  exec "$b/devsim/kelmir-devsim" --latency-ms 1 --flash-out "$flash" -- "$b/app/kelmir" "$@"
fi

echo "No display: kelmir-cli updates a simulated device in this terminal."
echo "\$ kelmir-cli update $image"
"$b/devsim/kelmir-devsim" --latency-ms 1 --flash-out "$flash" -- \
  "$b/cli/kelmir-cli" "$@" update "$image"
echo "\$ kelmir-cli history"
"$b/cli/kelmir-cli" history
if cmp -s "$image" "$flash"; then
  echo "The simulated device's flash equals the image ($(stat -c %s "$image") bytes)."
  rm -rf "$work"
else
  echo "The simulated device's flash differs from the image: see $flash" >&2
  exit 1
fi
