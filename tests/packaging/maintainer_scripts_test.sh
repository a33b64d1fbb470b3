#!/usr/bin/env bash
# tests/packaging/maintainer_scripts_test.sh: kelmir-cli's maintainer scripts as dpkg runs them,
# on a system they can't harm: a mount namespace of the test's own with tmpfs over /run,
# /etc/systemd/system and /var/lib, and udevadm, systemctl and init-system-helpers' tools replaced
# by stand-ins that note how they were called. Install reloads udev and triggers hidraw, and
# reloads systemd; removal stops the stations; purge leaves no enabled instance's link and no
# state; under DPKG_ROOT (an install into another root) nothing of the running system is touched.
# Skipped (77) where no mount namespace may be made.
set -uo pipefail
debian=$(cd "$(dirname "$0")/../../packaging/debian" && pwd)
skip() { echo "skipped: $*"; exit 77; }
unshare -rm true 2>/dev/null || skip "this user may not make a mount namespace"

exec unshare -rm --propagation private bash -s "$debian" <<'INSIDE'
set -uo pipefail
debian=$1
for dir in /run /etc/systemd/system /var/lib; do mount -t tmpfs tmpfs "$dir" || exit 1; done
mkdir -p /run/udev /run/systemd/system /run/stand-ins
calls=/run/calls
for tool in udevadm systemctl deb-systemd-helper deb-systemd-invoke; do
  printf '#!/bin/sh\necho "%s $*" >>%s\n' "$tool" "$calls" >"/run/stand-ins/$tool"
  chmod +x "/run/stand-ins/$tool"
done
export PATH=/run/stand-ins:$PATH
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
# run SCRIPT ARGS...: the script as dpkg runs it; its calls in order, one a line, in $got.
run() {
  : >"$calls"
  sh -e "$debian/$1" "${@:2}" || fail "$* exited $?"
  got=$(cat "$calls")
}
expect() { [ "$got" = "$2" ] || fail "$1: called
$got
expected
$2"; }

run postinst configure
expect "postinst configure" "udevadm control --reload-rules
udevadm trigger --subsystem-match=hidraw --action=change
systemctl --system daemon-reload"
run postinst abort-upgrade 1.0.0.3
expect "postinst abort-upgrade" "systemctl --system daemon-reload"

run prerm remove
expect "prerm remove" "deb-systemd-invoke stop kelmir-station@*.service"
run prerm upgrade 1.0.0.5
expect "prerm upgrade" ""

# Two enabled stations, their state, and a link of another unit that must stay.
mkdir -p /etc/systemd/system/multi-user.target.wants /var/lib/private/kelmir-station/line1
ln -s /usr/lib/systemd/system/kelmir-station@.service \
  /etc/systemd/system/multi-user.target.wants/kelmir-station@line1.service
ln -s /usr/lib/systemd/system/kelmir-station@.service \
  /etc/systemd/system/multi-user.target.wants/kelmir-station@line2.service
ln -s /usr/lib/systemd/system/ssh.service /etc/systemd/system/multi-user.target.wants/ssh.service
ln -s private/kelmir-station /var/lib/kelmir-station
run postrm remove
expect "postrm remove" "udevadm control --reload-rules
systemctl --system daemon-reload"
[ -L /etc/systemd/system/multi-user.target.wants/kelmir-station@line1.service ] ||
  fail "remove took an enabled station's link: only purge may"
run postrm purge
expect "postrm purge" "udevadm control --reload-rules
systemctl --system daemon-reload
deb-systemd-helper purge kelmir-station@.service"
left=$(find /etc/systemd/system /var/lib -name '*kelmir*')
[ -z "$left" ] || fail "purge left $left"
[ -L /etc/systemd/system/multi-user.target.wants/ssh.service ] || fail "purge took another unit's link"

# Into another root: the running system's udev and systemd are not this package's to touch.
for step in "postinst configure" "prerm remove" "postrm remove"; do
  : >"$calls"
  # shellcheck disable=SC2086
  DPKG_ROOT=/srv/root sh -e "$debian/${step%% *}" ${step#* } || fail "$step under DPKG_ROOT"
  [ ! -s "$calls" ] || fail "$step under DPKG_ROOT called $(cat "$calls")"
done

[ "$failures" -eq 0 ] && echo "maintainer scripts passed"
exit "$failures"
INSIDE
