#!/usr/bin/env bash
# hid_under_devsim.sh DEVSIM PROBE.exe PREFIX: runs the Windows HID probe under Wine against the
# simulated device, and checks the device's transcript. Wine reaches the device only when its
# HID bus reads hidraw (not SDL alone) and its wineserver starts inside the simulated
# environment: the prefix is made outside, and every wineserver is ended before and after.
set -euo pipefail
devsim=$1 probe=$2
export WINEPREFIX=$3 WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
here=$(cd "$(dirname "$0")/../.." && pwd)
wineserver=/usr/lib/wine/wineserver
work=$(mktemp -d)
trap '$wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT

"$here/cmake/wine-run.sh" cmd /c exit >/dev/null 2>&1  # makes the prefix once
$wineserver -k 2>/dev/null || true
$wineserver -w 2>/dev/null || true

mkdir -p "$work/tmp"
status=0
TMPDIR=$work/tmp "$devsim" --transcript "$work/transcript" -- bash -c \
  '/usr/lib/wine/wine64 "$1"; rc=$?; '"$wineserver"' -k 2>/dev/null; exit $rc' probe "$probe" \
  >"$work/out" 2>&1 || status=$?
tr -d '\r' <"$work/out"
[ "$status" -eq 0 ] || { echo "probe failed: $status"; exit 1; }
grep -qx "OK" < <(tr -d '\r' <"$work/out") || { echo "probe did not finish"; exit 1; }
echo "transcript's first lines:"
head -n 4 "$work/transcript"
# Only start commands from the host, as many as the probe wrote, each with its accepted reply.
commands=$(sed -n 's/^commands \([0-9]*\)\r\?$/\1/p' "$work/out")
[ -n "$commands" ] || { echo "the probe did not say how many commands it wrote"; exit 1; }
[ "$(grep -c '^H' "$work/transcript")" -eq "$commands" ] || { echo "not $commands commands"; exit 1; }
[ "$(grep -Ec '^H 00 ?55 ?4f ?c4' "$work/transcript")" -eq "$commands" ] || { echo "not only start commands"; exit 1; }
[ "$(grep -Ec '^D 00 ?[0-9a-f]{2} ?[0-9a-f]{2} ?f4' "$work/transcript")" -eq "$commands" ] || { echo "not $commands start replies"; exit 1; }
