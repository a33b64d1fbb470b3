#!/usr/bin/env bash
# tests/scripts/run_test.sh BUILD_DIR: scripts/run.sh removes its temporary folder whichever way it
# ends: the demo run to its end (without a display), a step that fails, and a Ctrl-C typed while
# the simulated device is running (SIGINT to the whole process group, as a terminal sends it).
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Runs scripts/run.sh with its own TMPDIR; "$@" is the environment. Sets status and tmp.
run_demo() {
  tmp=$(mktemp -d "$scratch/tmp-XXXXXX")
  env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR="$tmp" "$@" "$here/scripts/run.sh" >"$tmp.out" 2>&1
  status=$?
}
expect_clean() {
  local what=$1 want=$2
  [ "$status" = "$want" ] || { fail "$what: exit status $status, expected $want"; cat "$tmp.out"; }
  local left
  left=$(find "$tmp" -mindepth 1 -maxdepth 1 -name 'kelmir-run-*')
  [ -z "$left" ] || fail "$what: left $left behind"
}

# A build whose simulator makes images, then fails or runs until stopped.
fake=$scratch/fake
mkdir -p "$fake/devsim" "$fake/cli"
fake_devsim() {
  printf '#!/bin/sh\nif [ "$1" = make-image ]; then : >"$2"; exit 0; fi\n%s\n' "$1" >"$fake/devsim/kelmir-devsim"
  chmod +x "$fake/devsim/kelmir-devsim"
}

run_demo KELMIR_BUILD_DIR="$build" XDG_STATE_HOME="$scratch/state"
expect_clean "the demo to its end" 0
grep -q "The simulated device's flash equals the image" "$tmp.out" || fail "the demo did not update the device"

fake_devsim "exit 3"
run_demo KELMIR_BUILD_DIR="$fake"
expect_clean "a failed step" 3

# setsid: the script leads a process group of its own, which the signal goes to as a whole. A job
# started with & would ignore SIGINT: give it the default, as a terminal does.
fake_devsim 'echo running >"$(dirname "$4")/running"; exec sleep 30'
tmp=$(mktemp -d "$scratch/tmp-XXXXXX")
env --default-signal=INT -u DISPLAY -u WAYLAND_DISPLAY TMPDIR="$tmp" KELMIR_BUILD_DIR="$fake" \
  setsid "$here/scripts/run.sh" >"$tmp.out" 2>&1 &
pid=$!
for _ in $(seq 100); do
  [ -n "$(find "$tmp" -name running)" ] && break
  sleep 0.1
done
[ -n "$(find "$tmp" -name running)" ] || fail "the fake simulator never ran"
kill -INT -- "-$pid"
wait "$pid"
status=$?
expect_clean "Ctrl-C" 130

exit $((failures > 0))
