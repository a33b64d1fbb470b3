#!/usr/bin/env bash
# scripts/run.sh [WINDOW_OPTIONS...]: the updater at work on a simulated device, from the build of
# scripts/build.sh (the target demo is enough, demo-cli without a display; scripts/demo.sh builds
# the one it needs, then runs this).
# With a display: the window, against the simulated device, with an image made for it; the
# options go to the window (-debug adds each section's version byte to the verification lines).
# Without one: kelmir-cli updates the simulated device in this terminal, then the device's flash
# is compared with the image; window options are not used there, and the script says so.
# The demo's updates go to a history of its own, never the user's; its temporary folder is
# removed on every path. KELMIR_BUILD_DIR names another build directory than build/.
set -euo pipefail
cd "$(dirname "$0")/.."
b=${KELMIR_BUILD_DIR:-build}
work=$(mktemp -d "${TMPDIR:-/tmp}/kelmir-run-XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
image=$work/firmware.bin
flash=$work/flash.bin
export XDG_STATE_HOME=$work/state
"$b/devsim/kelmir-devsim" make-image "$image" >/dev/null

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  if [ ! -x "$b/app/kelmir" ]; then
    echo "The window is not built yet (a build without a display leaves it out): run scripts/demo.sh." >&2
    exit 1
  fi
  echo "The window talks to a simulated device: press Browse and choose $image,"
  echo "then press Connect and Update."
  "$b/devsim/kelmir-devsim" --latency-ms 1 --flash-out "$flash" -- "$b/app/kelmir" "$@"
  exit
fi

echo "No display: kelmir-cli updates a simulated device in this terminal."
(($#)) && echo "(The window's options, $*, are not used without a display.)"
echo "\$ kelmir-cli update $image"
"$b/devsim/kelmir-devsim" --latency-ms 1 --flash-out "$flash" -- "$b/cli/kelmir-cli" update "$image"
echo "\$ kelmir-cli history"
"$b/cli/kelmir-cli" history
if cmp "$image" "$flash"; then
  echo "The simulated device's flash equals the image ($(stat -c %s "$image") bytes)."
else
  echo "The simulated device's flash differs from the image." >&2
  exit 1
fi
