#!/usr/bin/env bash
# tests/packaging/udev_rule_test.sh BUILD_DIR: udevadm test runs the shipped rule on the simulated
# device's node (umockdev shows udevadm the testbed's /sys): the bootloader's node goes to group
# plugdev with mode 0660 and is tagged for uaccess; a node with other ids gets none of that.
# udevadm reads only this rule and writes its database into a tmpfs, in a mount namespace of its
# own. Skipped (77) without udevadm (Debian package udev), a plugdev group or the right to make a
# mount namespace.
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
skip() { echo "skipped: $*"; exit 77; }
command -v udevadm >/dev/null || skip "no udevadm (Debian package udev)"
gid=$(getent group plugdev | cut -d: -f3)
[ -n "$gid" ] || skip "no group plugdev"
unshare -m true 2>/dev/null || skip "this user may not make a mount namespace"
rules=$(mktemp -d)
trap 'rm -rf "$rules"' EXIT
cp "$here/packaging/70-kelmir.rules" "$rules/"
failures=0

# udevadm test's verdict on hidraw0 of a simulated device with these kelmir-devsim options.
verdict() {
  unshare -m sh -c '
    rules=$1; shift
    mount --bind "$rules" /usr/lib/udev/rules.d || exit 1
    for d in /etc/udev/rules.d /run/udev; do mkdir -p "$d" && mount -t tmpfs none "$d" || exit 1; done
    exec "$@"' sh "$rules" "$build/devsim/kelmir-devsim" "$@" -- \
    udevadm test --action=add /sys/class/hidraw/hidraw0 2>&1
}
check() {
  local what=$1 want=$2 output=$3 pattern=$4
  if grep -qE "$pattern" <<<"$output"; then has=yes; else has=no; fi
  [ "$has" = "$want" ] || { echo "FAIL: $what: '$pattern' found: $has, expected $want"; failures=$((failures + 1)); }
}

ours=$(verdict)
grep -q "Reading rules file: /usr/lib/udev/rules.d/70-kelmir.rules" <<<"$ours" ||
  { echo "FAIL: udevadm did not read the rule:"; echo "$ours"; exit 1; }
check "the bootloader" yes "$ours" "Setting permissions /dev/hidraw0, uid=0, gid=$gid, mode=0660"
check "the bootloader" yes "$ours" "^TAGS=.*:uaccess:"

other=$(verdict --vid 0x1234)
check "another device" no "$other" "gid=$gid|mode=0660"
check "another device" no "$other" "uaccess"
exit $((failures > 0))
