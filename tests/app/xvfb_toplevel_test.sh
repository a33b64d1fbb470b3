#!/usr/bin/env bash
# Run by CTest on an X server (xvfb-run) under kelmir-devsim: starts kelmir, finds its window by
# title and checks what taskbars read from it: a top-level window of the normal type, transient
# for no other window, not modal, and of a fixed size.
# Usage: xvfb_toplevel_test.sh KELMIR TITLE
set -euo pipefail
kelmir=$1
title=$2
work=$(mktemp -d -t kelmir-xvfb.XXXXXX)
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb

"$kelmir" &
pid=$!
cleanup() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Until the window is mapped: 30 s at most.
window=""
for _ in $(seq 300); do
  kill -0 "$pid" 2>/dev/null || fail "kelmir ended before showing its window"
  window=$(xwininfo -name "$title" 2>/dev/null | awk '/Window id:/ {print $4}') || true
  if [ -n "$window" ] && xwininfo -id "$window" | grep -q "Map State: IsViewable"; then break; fi
  window=""
  sleep 0.1
done
[ -n "$window" ] || fail "no mapped window titled '$title'"
echo "window $window: $title"

xwininfo -id "$window" -children | grep -q "Parent window id: .*(the root window)" ||
  fail "not a top-level window"
transient=$(xprop -id "$window" WM_TRANSIENT_FOR)
echo "$transient"
case "$transient" in *"not found"*) ;; *) fail "transient for another window" ;; esac
type=$(xprop -id "$window" _NET_WM_WINDOW_TYPE)
echo "$type"
case "$type" in *_NET_WM_WINDOW_TYPE_NORMAL*) ;; *) fail "not a normal window" ;; esac
case "$type" in *_NET_WM_WINDOW_TYPE_DIALOG*) fail "typed as a dialog" ;; esac
state=$(xprop -id "$window" _NET_WM_STATE)
echo "$state"
case "$state" in *_NET_WM_STATE_MODAL*) fail "modal" ;; esac
hints=$(xprop -id "$window" WM_NORMAL_HINTS)
minimum=$(sed -n 's/.*minimum size: \([0-9]* by [0-9]*\).*/\1/p' <<<"$hints")
maximum=$(sed -n 's/.*maximum size: \([0-9]* by [0-9]*\).*/\1/p' <<<"$hints")
echo "size from $minimum to $maximum"
[ -n "$minimum" ] && [ "$minimum" = "$maximum" ] || fail "not of a fixed size"
kill -0 "$pid" 2>/dev/null || fail "kelmir ended"
echo "PASS"
