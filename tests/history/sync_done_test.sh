#!/usr/bin/env bash
# tests/history/sync_done_test.sh BUILD ENV: three updates under the simulator with the test
# server stopped are recorded locally; sync --status shows them pending with the server's error;
# once it is back, sync --once sends them, and a second adds nothing.
set -euo pipefail
build=$1
. "$2"
work=$(mktemp -d)
restart() {
  runuser -u postgres -- /usr/lib/postgresql/15/bin/pg_ctl -D "$KELMIR_PG_DIR/data" status \
    >/dev/null && return 0
  runuser -u postgres -- /usr/lib/postgresql/15/bin/pg_ctl -D "$KELMIR_PG_DIR/data" \
    -l "$KELMIR_PG_DIR/server.log" -w -s start || true
}
trap 'restart; rm -rf "$work"' EXIT
export XDG_STATE_HOME=$work/state KELMIR_SERVER=1 PGUSER=station1 PGPASSFILE=$work/pgpass
printf '*:*:*:station1:station1\n*:*:*:reader1:reader1\n' >"$PGPASSFILE"
chmod 600 "$PGPASSFILE"
devsim=$build/devsim/kelmir-devsim cli=$build/cli/kelmir-cli
fail() { echo "FAILED: $*"; exit 1; }
"$devsim" make-image "$work/fw.bin" >/dev/null
runuser -u postgres -- /usr/lib/postgresql/15/bin/pg_ctl -D "$KELMIR_PG_DIR/data" stop -m fast -s
for n in 1 2 3; do "$devsim" -- "$cli" update "$work/fw.bin" >/dev/null 2>&1 || fail "update $n"; done
status=$("$cli" sync --status 2>&1) && code=0 || code=$?
echo "$status"
[ "$code" = 1 ] || fail "sync --status exit $code, expected 1"
grep -qx "pending: 3" <<<"$status" || fail "not 3 pending"
grep -q "^server: .*Connection refused" <<<"$status" || fail "no server error"
grep -q "password\|station1:station1" <<<"$status" && fail "a password shown"
restart
"$cli" sync --once | grep -qx "sent: 3" || fail "first sync did not send 3"
"$cli" sync --once | grep -qx "sent: 0" || fail "second sync sent something"
journal=$(sqlite3 "$XDG_STATE_HOME/kelmir/history.sqlite3" "SELECT id FROM journal" 2>/dev/null ||
          python3 -c "import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute('SELECT id FROM journal').fetchone()[0])" "$XDG_STATE_HOME/kelmir/history.sqlite3")
rows=$(PGUSER=reader1 psql -X -At -c "SELECT count(*), count(DISTINCT record_id), min(station_id), max(serial) FROM kelmir.updates WHERE journal_id = '$journal'")
[ "$rows" = "3|3|station1|SIM0001" ] || fail "on the server: $rows"
"$cli" sync --status | grep -qx "pending: 0" || fail "still pending"
echo ok
