#!/usr/bin/env bash
# Retakes the window's pictures in an Xvfb X server:
#   docs/window-updating.png        an update of the simulated device, caught half way
#   docs/window-updating-zh_TW.png  the same with the Traditional Chinese description
#   docs/window-access-denied.png   the box of a Connect to a device this user may not open
# Needs xvfb-run (scripts/install-deps.sh). Usage: docs/make-screenshot.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
cmake --build "$dir" --target window_screenshot kelmir-devsim
work=$(mktemp -d -t kelmir-demo.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/umockdev" "$work/config"
mkdir -m 700 "$work/runtime"
export TMPDIR="$work/umockdev" XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config"
export QT_QPA_PLATFORM=xcb
xvfb=(xvfb-run -a -s "-screen 0 1024x768x24")

shoot_update() {  # LOCALE OUT.png
  LC_ALL=$1 "$dir/devsim/kelmir-devsim" make-image "$work/fw.bin"
  LC_ALL=$1 "${xvfb[@]}" "$dir/devsim/kelmir-devsim" --latency-ms 1 -- \
    "$dir/tests/app/window_screenshot" updating "$work/fw.bin" "$2"
  echo "$2"
}
shoot_update C.UTF-8 docs/window-updating.png
shoot_update zh_TW.UTF-8 docs/window-updating-zh_TW.png
LC_ALL=C.UTF-8 "${xvfb[@]}" "$dir/tests/app/window_screenshot" access-denied \
  docs/window-access-denied.png
echo docs/window-access-denied.png
