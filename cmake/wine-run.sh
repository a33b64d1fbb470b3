#!/usr/bin/env bash
# cmake/wine-run.sh PROGRAM.exe ARGS...: runs a Windows program under Wine, without a display, in
# the prefix $WINEPREFIX (by default wine-prefix/ in the current build folder), which it makes
# on first use: Wine's HID bus reads hidraw there, not only SDL.
set -euo pipefail
wine=${KELMIR_WINE:-/usr/lib/wine/wine64}
export WINEPREFIX=${WINEPREFIX:-$PWD/wine-prefix} WINEDEBUG=${WINEDEBUG:--all}
unset DISPLAY WAYLAND_DISPLAY
if [ ! -e "$WINEPREFIX/.kelmir-ready" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -e "$WINEPREFIX/.kelmir-ready" ]; then
      "$wine" wineboot -i >/dev/null 2>&1
      "$wine" reg add 'HKLM\System\CurrentControlSet\Services\winebus' /v 'Enable SDL' \
        /t REG_DWORD /d 0 /f >/dev/null 2>&1
      touch "$WINEPREFIX/.kelmir-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
exec "$wine" "$@"
