#!/usr/bin/env bash
# pg_under_wine.sh PG_PROBE.EXE PREFIX ENV: the Windows build of libpq and OpenSSL under Wine
# against the test server whose environment file is ENV (tests/scripts/pg-test-server.sh): with
# verify-full it logs in over TLS with the password from a file named as a Windows path, and
# refuses the server's certificate for another address and against an unknown CA.
set -euo pipefail
probe=$1
export WINEPREFIX=$2 WINEDEBUG=-all
. "$3"
wine=/usr/lib/wine/wine64
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}
windows_path() { echo "Z:${1//\//\\}"; }
"$here/cmake/wine-run.sh" cmd /c exit >/dev/null 2>&1  # makes the prefix once

printf '*:%s:kelmir:station4:station4\n' "$PGPORT" >"$work/pgpass"
export PGUSER=station4 PGPASSFILE=$(windows_path "$work/pgpass")
export PGSSLROOTCERT=$(windows_path "$PGSSLROOTCERT") PGSSLMODE=verify-full
probe() { "$wine" "$probe" 2>&1 | tr -d '\r'; }

out=$(probe) || fail "127.0.0.1: $out"
[[ $out == "station4 over TLSv1."[23] ]] || fail "127.0.0.1: $out"
# The certificate names 127.0.0.1 and localhost only.
out=$(PGHOST=127.0.0.2 probe) && fail "127.0.0.2 accepted: $out"
[[ $out == *"does not match host name"* ]] || fail "127.0.0.2: $out"
out=$(PGSSLROOTCERT=$(windows_path "$KELMIR_PG_OTHER_CA") probe) && fail "an unknown CA accepted: $out"
[[ $out == *"certificate verify failed"* ]] || fail "unknown CA: $out"
echo "OK: $(probe); a name mismatch and an unknown CA refused"
