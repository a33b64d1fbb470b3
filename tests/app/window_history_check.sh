#!/usr/bin/env bash
# window_history_check.sh KELMIR_CLI IMAGE: the window's two updates under the simulated device
# are in the history, newest first: the one that went through, then the one a signal stopped;
# both with IMAGE's name and SHA-256 and the device's serial.
set -euo pipefail
cli=$1 image=$2
sha=$(sha256sum "$image" | cut -d' ' -f1)
records=$("$cli" history --json)
echo "$records"
[ "$(printf '%s\n' "$records" | wc -l)" -eq 2 ] || { echo "expected 2 records"; exit 1; }
expect() {  # LINE TEXT...: record LINE holds every TEXT
  local record
  record=$(sed -n "$1p" <<<"$records")
  shift
  for text in "$@"; do
    grep -qF -- "$text" <<<"$record" || { echo "record misses: $text"; exit 1; }
  done
}
same=('"front_end":"kelmir",' '"serial":"SIM0001"' "\"name\":\"$(basename "$image")\""
      "\"sha256\":\"$sha\"")
expect 1 "${same[@]}" '"outcome":"succeeded"' '"interrupted":false'
expect 2 "${same[@]}" '"outcome":"failed"' '"interrupted":true'
