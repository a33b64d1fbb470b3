#!/usr/bin/env bash
# tests/packaging/kelmir_sql_test.sh ENV: what packaging/postgresql/kelmir.sql lets each role do,
# on the test server whose environment file is ENV (tests/scripts/pg-test-server.sh).
set -uo pipefail
. "$1"
failures=0
record=$(cat /proc/sys/kernel/random/uuid)

# Runs SQL as LOGIN (password = login) over TLS; prints the rows, or the SQLSTATE of the error.
as() {
  local login=$1 sql=$2
  PGUSER=$login PGPASSWORD=$login psql -X -q -At -v ON_ERROR_STOP=1 -v VERBOSITY=sqlstate \
    -c "$sql" 2>&1 | sed 's/^ERROR: *//'
}
as_superuser() {
  psql -X -q -At -v ON_ERROR_STOP=1 -v VERBOSITY=sqlstate -h "$KELMIR_PG_SUPERUSER_SOCKET" \
    -U postgres -c "$1" 2>&1 | sed 's/^ERROR: *//'
}

insert() {  # INSERT of one record under record id $1, naming station_id and received_at
  echo "INSERT INTO kelmir.updates (record_id, journal_id, journal_seq, station_id, received_at,
    host, started_at, ended_at, duration_ms, front_end, os_user, device_path, serial, port,
    product, image_name, image_size, image_sha256, outcome, skipped, failure, interrupted)
    VALUES ('$1', gen_random_uuid(), 1, 'station2', '2000-01-01Z', 'pc1',
    '2026-12-13T21:34:25.123Z', '2026-12-13T21:34:27Z', 1877, 'kelmir-cli', 'op', '/dev/hidraw0',
    'SIM0001', '1-2', 'Board', 'fw.bin', 4096, 'ab12', 'succeeded', false, '', false)
    ON CONFLICT (record_id) DO NOTHING RETURNING record_id"
}

check() {  # name, expected output, actual output
  if [ "$2" == "$3" ]; then
    echo "ok: $1"
  else
    echo "FAILED: $1: expected '$2', got '$3'"
    failures=$((failures + 1))
  fi
}

# name | login | SQL | what it prints (rows, or the error's SQLSTATE)
cases=(
  "a station inserts, naming another station|station1|$(insert "$record")|$record"
  "the server kept the login as station and its own time as received|reader1|SELECT station_id, received_at > now() - interval '1 hour' FROM kelmir.updates WHERE record_id = '$record'|station1|t"
  "a resend of the same record adds nothing|station3|$(insert "$record")|"
  "a station reads record ids, which ON CONFLICT needs|station1|SELECT count(*) FROM kelmir.updates WHERE record_id = '$record'|1"
  "a station reads no other column|station1|SELECT serial FROM kelmir.updates|42501"
  "a station reads no whole row|station1|SELECT * FROM kelmir.updates|42501"
  "a station updates nothing|station1|UPDATE kelmir.updates SET serial = 'X' WHERE record_id = '$record'|42501"
  "a station deletes nothing|station1|DELETE FROM kelmir.updates WHERE record_id = '$record'|42501"
  "a station truncates nothing|station1|TRUNCATE kelmir.updates|42501"
  "a station makes no table in the schema|station1|CREATE TABLE kelmir.mine (x int)|42501"
  "a reader inserts nothing|reader1|$(insert "$(cat /proc/sys/kernel/random/uuid)")|42501"
  "a reader updates nothing|reader1|UPDATE kelmir.updates SET serial = 'X'|42501"
  "a reader deletes nothing|reader1|DELETE FROM kelmir.updates|42501"
)
for c in "${cases[@]}"; do
  # A row of several columns prints as a|b: all after the third | is the expected output.
  name=${c%%|*} rest=${c#*|}
  login=${rest%%|*} rest=${rest#*|}
  sql=${rest%%|*} expected=${rest#*|}
  check "$name" "$expected" "$(as "$login" "$sql")"
done

# Even the owner and the superuser change no row by mistake.
check "the owner updates nothing" 42501 \
  "$(as_superuser "SET ROLE kelmir_owner; UPDATE kelmir.updates SET serial = 'X'")"
check "the superuser deletes nothing" 42501 "$(as_superuser "DELETE FROM kelmir.updates")"
check "the row is still there" "SIM0001" \
  "$(as reader1 "SELECT serial FROM kelmir.updates WHERE record_id = '$record'")"

# hostssl only: the same login that gets in over TLS is refused without it.
check "a station gets in over TLS" 1 "$(as station1 "SELECT 1")"
PGUSER=station1 PGPASSWORD=station1 PGSSLMODE=disable psql -X -c "SELECT 1" >/dev/null 2>&1
check "a plain connection is refused (psql's status)" 2 "$?"

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
