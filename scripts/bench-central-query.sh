#!/usr/bin/env bash
# scripts/bench-central-query.sh BUILD [RUNS]: the central history's query times on 1,000,000
# records, on a throw-away test server of its own; prints docs/performance.md's section.
# scripts/bench.sh runs it; it runs alone too, on a build that has bench/server_query_bench.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
b=$(cd "$1" && pwd)
runs=${2:-21}
pg=$(mktemp -d)
chmod 755 "$pg"  # the server runs as postgres
trap '"$here/tests/scripts/pg-test-server.sh" stop "$pg/server" >/dev/null 2>&1; rm -rf "$pg"' EXIT
"$here/tests/scripts/pg-test-server.sh" start "$pg/server" >&2
. "$pg/server/env"
load_start=$(date +%s.%N)
psql -X -q -v ON_ERROR_STOP=1 -h "$KELMIR_PG_SUPERUSER_SOCKET" -U postgres \
  -f "$here/tests/scripts/million-records.sql" >&2
load_s=$(awk -v s="$load_start" -v e="$(date +%s.%N)" 'BEGIN {printf "%.0f", e - s}')
export KELMIR_SERVER=1 PGUSER=reader1 PGPASSWORD=reader1

declare -A median max count
while read -r name us top records; do
  median[$name]=$us max[$name]=$top count[$name]=$records
done < <("$b/bench/server_query_bench" "$runs")

# The whole command as an operator runs it: start, TLS and scram, the reading, the output.
cli_ms=()
for _ in $(seq "$runs"); do
  start=$(date +%s%N)
  "$b/cli/kelmir-cli" history --server --serial SN1234 --json >/dev/null
  cli_ms+=($((($(date +%s%N) - start) / 1000)))
done
cli_us=$(printf '%s\n' "${cli_ms[@]}" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}')

ms() { awk -v us="$1" 'BEGIN {printf "%.2f", us / 1000}'; }
row() { echo "| $1 | ${count[$2]} | $(ms "${median[$2]}") ms | $(ms "${max[$2]}") ms |"; }
cat <<MD
## The central history's queries

\`server_query_bench\` reads with \`history --server\`'s own query and session (TLS 1.3 over
loopback, scram, a cursor in a read-only transaction: four round trips) from a PostgreSQL
$(psql -X -At -h "$KELMIR_PG_SUPERUSER_SOCKET" -U postgres -c "SHOW server_version" | cut -d' ' -f1)
test server on this machine whose table holds 1,000,000 records
(\`tests/scripts/million-records.sql\`: 250,000 serials with 4 records each, 1,000 images, 100
stations; loading them with the indexes took ${load_s} s). Medians and maxima of $runs readings on
one connection, the records written nowhere:

| Filter | Records | Median | Longest |
|---|---|---|---|
$(row "\`--serial\`" serial)
$(row "\`--image SHA256\`" image_sha256)
$(row "\`--image SHA256 --limit 20\`" image_sha256_limit_20)
$(row "\`--image NAME\` (no index: the whole table)" image_name)
$(row "\`--station\`" station)

The whole \`kelmir-cli history --server --serial SN1234 --json\`, as an operator runs it
(process start, TLS and scram handshake, the reading and the output): median $(ms "$cli_us") ms of
$runs runs. The test \`ServerHistory.EachIndexedFilterUsesItsIndex\` checks the plans; these
times are not asserted anywhere.
MD
