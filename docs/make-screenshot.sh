#!/usr/bin/env bash
# Retakes docs/window-updating.png: the window in an Xvfb X server during an update of the
# simulated device, slowed down so that the download is caught half way.
# Needs xvfb-run and ImageMagick's import. Usage: docs/make-screenshot.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
cmake --build "$dir" --target window_screenshot kelmir-devsim
work=$(mktemp -d -t kelmir-demo.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/umockdev" "$work/runtime"
chmod 700 "$work/runtime"
"$dir/devsim/kelmir-devsim" make-image "$work/orvane-fw.bin"
TMPDIR="$work/umockdev" XDG_RUNTIME_DIR="$work/runtime" LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1024x768x24" \
  "$dir/devsim/kelmir-devsim" --latency-ms 1 -- \
  "$dir/tests/app/window_screenshot" "$work/orvane-fw.bin" "$work/shot.png"
convert "$work/shot.png" -strip docs/window-updating.png
echo "docs/window-updating.png"
