#!/usr/bin/env bash
# window_history_check.sh KELMIR_CLI IMAGE: the history holds exactly one record, the window's
# successful update with IMAGE's SHA-256.
set -euo pipefail
cli=$1 image=$2
sha=$(sha256sum "$image" | cut -d' ' -f1)
records=$("$cli" history --json)
echo "$records"
[ "$(printf '%s\n' "$records" | wc -l)" -eq 1 ]
for expected in '"front_end":"kelmir",' "\"name\":\"$(basename "$image")\"" "\"sha256\":\"$sha\"" \
    '"outcome":"succeeded"' '"interrupted":false'; do
  grep -qF -- "$expected" <<<"$records" || { echo "missing: $expected"; exit 1; }
done
