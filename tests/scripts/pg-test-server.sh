#!/usr/bin/env bash
# tests/scripts/pg-test-server.sh start DIR | stop DIR
# A PostgreSQL 15 server of its own for the tests, never the system's cluster: initdb as postgres
# into DIR, TLS with a test CA, scram-sha-256 over hostssl only, on 127.0.0.1 and 127.0.0.2 at a
# port free at start (several checkouts test at once), with packaging/postgresql/kelmir.sql
# applied to the database kelmir, the logins station1..station8 (kelmir_station) and reader1
# (kelmir_reader), each with its name as password. DIR/env exports what a client needs; the
# superuser reaches the server as postgres over the socket in DIR/socket only.
# DIR/tls/other-ca.crt is a second CA that signed nothing the server has.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sql=$here/../../packaging/postgresql/kelmir.sql
bin=${KELMIR_PG_BIN:-/usr/lib/postgresql/15/bin}
action=${1:?usage: pg-test-server.sh start|stop DIR}
dir=${2:?usage: pg-test-server.sh start|stop DIR}

as_postgres() { runuser -u postgres -- "$@"; }

stop_server() {
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_postgres "$bin/pg_ctl" -D "$dir/data" stop -m immediate -s || true
  fi
}

make_tls() {
  local tls=$dir/tls
  mkdir -p "$tls"
  # EC keys: a test run makes three of them, and RSA keys cost seconds each on a loaded machine.
  local ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  openssl req -x509 "${ec[@]}" -days 30 -subj "/CN=Kelmir test CA" \
    -keyout "$tls/ca.key" -out "$tls/ca.crt" 2>/dev/null
  openssl req -x509 "${ec[@]}" -days 30 -subj "/CN=Kelmir unknown CA" \
    -keyout "$tls/other-ca.key" -out "$tls/other-ca.crt" 2>/dev/null
  openssl req -new "${ec[@]}" -subj "/CN=localhost" \
    -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >"$tls/server.ext"
  openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.crt" -CAkey "$tls/ca.key" \
    -CAcreateserial -days 30 -extfile "$tls/server.ext" -out "$tls/server.crt" 2>/dev/null
  chown postgres: "$tls/server.key" "$tls/server.crt"
  chmod 600 "$tls/server.key"
}

write_config() {
  local port=$1
  cat >>"$dir/data/postgresql.conf" <<EOF
listen_addresses = '127.0.0.1,127.0.0.2'
port = $port
unix_socket_directories = '$dir/socket'
ssl = on
ssl_cert_file = '$dir/tls/server.crt'
ssl_key_file = '$dir/tls/server.key'
password_encryption = 'scram-sha-256'
# A client that froze mid-transaction no longer holds its backend.
idle_in_transaction_session_timeout = '10s'
lc_messages = 'C'
# A throw-away cluster: durability buys nothing here.
fsync = off
synchronous_commit = off
full_page_writes = off
EOF
  cat >"$dir/data/pg_hba.conf" <<EOF
local    all  postgres                 trust
hostssl  all  all       127.0.0.1/32   scram-sha-256
hostssl  all  all       127.0.0.2/32   scram-sha-256
EOF
}

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Another checkout may take the port between the check and the start: then try another.
start_on_free_port() {
  local attempt port
  for attempt in $(seq 1 20); do
    port=$((20000 + RANDOM % 40000))
    port_in_use "$port" && continue
    sed -i '/^port = /d' "$dir/data/postgresql.conf"
    echo "port = $port" >>"$dir/data/postgresql.conf"
    if as_postgres "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 -s start; then
      echo "$port"
      return 0
    fi
  done
  echo "pg-test-server: the server did not start; see $dir/server.log" >&2
  tail -n 20 "$dir/server.log" >&2 || true
  return 1
}

superuser_psql() {
  psql -X -q -v ON_ERROR_STOP=1 -h "$dir/socket" -p "$port" -U postgres "$@"
}

start() {
  stop_server
  rm -rf "$dir"
  mkdir -p "$dir/socket"
  make_tls
  chown postgres: "$dir" "$dir/socket"
  chmod 700 "$dir/socket"
  as_postgres "$bin/initdb" -D "$dir/data" -U postgres -A reject -E UTF8 --locale=C.UTF-8 \
    --no-instructions >"$dir/initdb.log"
  write_config 0
  port=$(start_on_free_port)
  superuser_psql -d postgres -c "CREATE DATABASE kelmir"
  superuser_psql -d kelmir -f "$sql"
  local logins="" n
  for n in 1 2 3 4 5 6 7 8; do
    logins+="CREATE ROLE station$n LOGIN PASSWORD 'station$n' IN ROLE kelmir_station;"
  done
  logins+="CREATE ROLE reader1 LOGIN PASSWORD 'reader1' IN ROLE kelmir_reader;"
  superuser_psql -d kelmir -c "$logins"
  cat >"$dir/env" <<EOF
export PGHOST=127.0.0.1
export PGPORT=$port
export PGDATABASE=kelmir
export PGSSLROOTCERT=$dir/tls/ca.crt
export PGSSLMODE=verify-full
export KELMIR_PG_DIR=$dir
export KELMIR_PG_SUPERUSER_SOCKET=$dir/socket
export KELMIR_PG_OTHER_CA=$dir/tls/other-ca.crt
EOF
}

case $action in
  start) start ;;
  stop) stop_server; rm -rf "$dir/data" ;;
  *) echo "usage: pg-test-server.sh start|stop DIR" >&2; exit 2 ;;
esac
