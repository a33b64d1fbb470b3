#!/usr/bin/env bash
# window_under_devsim.sh DEVSIM KELMIR.exe PROBE.exe PREFIX: kelmir.exe under Wine, on an X
# server of its own (Xvfb) with a window manager (openbox), against the simulated device. It is
# driven with the keyboard as an operator would (xdotool: Tab to a button, Space to press it,
# the path typed into the system's file dialog, Enter on a message box, Escape to close), and
# window_probe.exe reads what the window shows. Runs: start, a bad image, a good one, Connect,
# Update with the bar and the timer moving and a refused close, completion with its box, the
# flash compared with the image; a refused data report with its box; Update again after the
# device left following a complete update, with its box; a start in Traditional
# Chinese. Each run's whole log equals the Qt window's for the same run
# (tests/support/window_logs). Ctrl+C in the log copies a line; the session's end is refused
# while the update runs, and one that comes anyway stops the update and closes the window. With
# KELMIR_WINDOW_SHOTS set, an xwd screenshot of each state goes there.
set -euo pipefail
devsim=$1 kelmir=$2 probe=$3
export WINEPREFIX=$4 WINEDEBUG=${KELMIR_WINEDEBUG:--all}
here=$(cd "$(dirname "$0")/../.." && pwd)
wine=/usr/lib/wine/wine64 wineserver=/usr/lib/wine/wineserver
shots=${KELMIR_WINDOW_SHOTS:-}
fail() {
  echo "FAIL: $*" >&2
  [ -z "${window:-}" ] || probe_window "$title" >&2 || true
  [ ! -s "${work:-}/kelmir.out" ] || { echo "kelmir.exe said:"; cat "$work/kelmir.out"; } >&2
  exit 1
}

to_windows() { echo "Z:${1//\//\\}"; }

probe_window() { "$wine" "$probe" "$1" 2>/dev/null | tr -d '\r'; }

# Waits until the probe's output has a line matching the pattern: 60 s at most.
wait_for() {
  local pattern=$1 what=$2
  for _ in $(seq 600); do
    probe_window "$title" | grep -Eq "$pattern" && return 0
    sleep 0.1
  done
  fail "$what"
}

shot() {
  [ -n "$shots" ] || return 0
  mkdir -p "$shots"
  sleep 1.5  # a box just shown is painted a moment later
  xwd -root -silent -display "$DISPLAY" >"$shots/$1.xwd"
}

start_window() {
  title=$1
  shift
  env "$@" "$wine" "$kelmir" >"$work/kelmir.out" 2>&1 &
  kelmir_pid=$!
  window=""
  for _ in $(seq 600); do
    kill -0 "$kelmir_pid" 2>/dev/null || { wait "$kelmir_pid" || fail "kelmir.exe ended: $?"; fail "kelmir.exe ended"; }
    window=$(xdotool search --name "^$(sed 's/[.]/[.]/g' <<<"$title")\$" 2>/dev/null | head -n 1) || true
    [ -n "$window" ] && probe_window "$title" >/dev/null && break
    window=""
    sleep 0.1
  done
  [ -n "$window" ] || fail "no window titled '$title'; the display's windows:
$(xwininfo -root -tree | grep -v 'has no name')
Wine's processes:
$(ps -eo pid,stat,args | grep -i -E 'wine|\.exe' | grep -v grep)"
  xdotool windowactivate --sync "$window" 2>/dev/null || true
}

# Moves the keyboard focus with Tab until the control with this number has it.
focus() {
  for _ in $(seq 10); do
    probe_window "$title" | grep -qx "focus: $1" && return 0
    xdotool key --window "$window" Tab
    sleep 0.2
  done
  fail "control $1 never took the focus"
}

press() {
  focus "$1"
  xdotool key --window "$window" space
}

# The path typed into the system's file dialog titled $1.
answer_file_dialog() {
  local dialog=""
  for _ in $(seq 100); do
    dialog=$(xdotool search --name "^$1\$" 2>/dev/null | head -n 1) || true
    [ -n "$dialog" ] && break
    sleep 0.1
  done
  [ -n "$dialog" ] || fail "no file dialog titled '$1'"
  sleep 0.5
  xdotool type --delay 20 "$(to_windows "$2")"
  xdotool key Return
  for _ in $(seq 100); do xdotool search --name "^$1\$" >/dev/null 2>&1 || return 0; sleep 0.1; done
  fail "the file dialog stayed open"
}

# Browse, and the path typed into the system's file dialog.
browse() {
  press 1001
  answer_file_dialog Open "$1"
}

# With the close box: an Escape sent to the window at its end reached the next kelmir.exe started
# on this display, as a key press at its first focus, which closed it.
close_window() {
  "$wine" "$probe" "$title" --close
  for _ in $(seq 100); do kill -0 "$kelmir_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$kelmir_pid" 2>/dev/null && fail "the window did not close"
  wait "$kelmir_pid" || true
}

# Enter on the message box once its OK button has the keyboard: before that, Enter would be the
# window's OK command.
dismiss_box() {
  wait_for "^focus: 1$" "the box's OK button never took the focus"
  xdotool key Return
}

log_lines() { probe_window "$title" | sed -n 's/^log: //p'; }

expect_log_tail() {
  local expected=$1 actual
  actual=$(log_lines | tail -n "$(wc -l <<<"$expected")")
  [ "$actual" = "$expected" ] || fail "the log ends with
$actual
and not with
$expected"
}

# The whole log, line by line, against the one the Qt window's test expects for the same run.
# A reply that Wine's HID bus hands over later than the 3 s wait costs its report one more try,
# as the protocol allows: up to two such lines are told and left out of the comparison.
late_reply="Read data reply fail(1203)"
expect_whole_log() {
  local expected=$here/tests/support/window_logs/$1.txt retries
  retries=$(log_lines | grep -cxF "$late_reply" || true)
  [ "$retries" -le 2 ] || fail "$retries replies came late"
  [ "$retries" -eq 0 ] || echo "note: $retries report(s) sent again after a late reply" >&2
  diff -u --label "expected ($1.txt)" --label "kelmir.exe's log" "$expected" \
    <(log_lines | grep -vxF "$late_reply") >&2 || fail "the log differs from $1.txt"
}

# One run of the simulated device with this script's step as its command.
under_devsim() {
  local step=$1
  shift
  fresh_prefix "$step"
  TMPDIR=$work "$devsim" "$@" -- bash "$0" "$devsim" "$kelmir" "$probe" "$WINEPREFIX" "--step=$step" \
    || fail "step $step"
  $wineserver -k 2>/dev/null || true
}

# A copy of the prefix for each run: one that saw a simulated device before lists it again,
# absent, and the new one is not found.
fresh_prefix() {
  $wineserver -k 2>/dev/null || true
  $wineserver -w 2>/dev/null || true
  rm -rf "$work/prefix-$1"
  cp -a "$base_prefix" "$work/prefix-$1"
  export WINEPREFIX=$work/prefix-$1
}

step_update() {
  start_window "Orvane Updater v2.1"
  probe_window "$title" | grep -qx "buttons: 101" || fail "Update enabled at start"
  [ "$(log_lines | wc -l)" -eq 8 ] || fail "not the 8 start-up lines"
  probe_window "$title" | grep -qx "time: 00:00.000" || fail "time label"
  shot start

  browse "$work/short.bin"
  expect_log_tail "Open short.bin
Verify bin file
Error : Bin size error, requeset 0x02d000, bin file is 0x02cfff
This image can't be written to this device: choose an image made for this device."
  probe_window "$title" | grep -qx "buttons: 101" || fail "Update enabled after a bad image"
  shot bad-image

  browse "$work/image.bin"
  expect_log_tail "Open image.bin
Verify bin file
Bin verify passed"
  probe_window "$title" | grep -qxF "path: $(to_windows "$work/image.bin")" || fail "path not shown"

  press 1006
  wait_for "^buttons: 111$" "Update not enabled after Connect"
  expect_log_tail "Current Device Version: FW 1-1"
  wait_for "^focus: 1003$" "Update does not have the focus after Connect"
  shot connected

  press 1003
  wait_for "^progress: [1-9][0-9]*$" "the bar did not move"
  wait_for "^time: 00:0[0-9]\.[0-9]{3}$" "no time"
  probe_window "$title" | grep -qx "time: 00:00.000" && fail "the timer did not move"
  probe_window "$title" | grep -qx "buttons: 000" || fail "buttons enabled during the update"
  probe_window "$title" | grep -q "^focus: 1002$" || fail "the log does not have the focus"
  xdotool key --window "$window" Escape
  sleep 0.5
  kill -0 "$kelmir_pid" || fail "closed during the update"
  expect_log_tail "The window can be closed once the update has ended"
  [ "$("$wine" "$probe" "$title" --query-end-session | tr -d '\r')" = "session end: refused" ] ||
    fail "the session may end during the update"
  shot updating

  wait_for "^box: Orvane Updater v2\.1\|Update complete$" "no completion box"
  shot complete
  expect_log_tail "Update complete"
  dismiss_box
  wait_for "^buttons: 111$" "buttons not back after the update"
  wait_for "^focus: 1003$" "Update does not have the focus after the update"
  probe_window "$title" | grep -qx "progress: 1000" || fail "the bar is not full"
  expect_whole_log update
  [ "$("$wine" "$probe" "$title" --query-end-session | tr -d '\r')" = "session end: allowed" ] ||
    fail "the session may not end after the update"
  copy_key
  save_log
  close_window
}

# Save log as… from the log's menu, opened with the keyboard: each line after its local time, as
# the Qt window saves it, then the lines the window shows.
save_log() {
  focus 1002
  xdotool key shift+F10
  sleep 0.5
  xdotool key s
  answer_file_dialog "Save As" "$work/saved.txt"
  for _ in $(seq 50); do [ -s "$work/saved.txt" ] && break; sleep 0.1; done
  local stamp='^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} '
  [ "$(grep -Evc "$stamp" "$work/saved.txt")" = 0 ] || fail "a saved line without its time:
$(cat "$work/saved.txt")"
  sed -E "s/$stamp//" "$work/saved.txt" | diff -u "$here/tests/support/window_logs/update.txt" - >&2 ||
    fail "the saved log differs from the window's"
}

# Ctrl+C in the log copies the selected line: the one above the last after an Up.
copy_key() {
  focus 1002
  xdotool key Up
  wait_for "^selected: 16/" "Up did not select the line above"
  xdotool key ctrl+c
  local copied=""
  for _ in $(seq 50); do
    copied=$("$wine" "$probe" "$title" --clipboard | tr -d '\r')
    [ "$copied" = "clipboard: The window can be closed once the update has ended" ] && return 0
    sleep 0.1
  done
  fail "Ctrl+C copied '$copied'"
}

# The session ends during the update: the update stops between two transactions and the window
# closes by itself, without a box.
step_session_end() {
  start_window "Orvane Updater v2.1"
  browse "$work/image.bin"
  press 1006
  wait_for "^buttons: 111$" "Update not enabled after Connect"
  press 1003
  wait_for "^progress: [1-9][0-9]*$" "the bar did not move"
  "$wine" "$probe" "$title" --end-session
  for _ in $(seq 100); do kill -0 "$kelmir_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$kelmir_pid" 2>/dev/null && fail "the window stayed after the session's end"
  wait "$kelmir_pid" || true
}

step_failure() {
  start_window "Orvane Updater v2.1"
  browse "$work/image.bin"
  press 1006
  wait_for "^buttons: 111$" "Update not enabled after Connect"
  press 1003
  wait_for "^box: " "no failure box"
  local box
  box=$(probe_window "$title" | sed -n 's/^box: Orvane Updater v2\.1|//p')
  [ -n "$box" ] || fail "the box's caption"
  expect_log_tail "$box"
  expect_whole_log refused_data
  echo "failure: $box"
  shot failure
  dismiss_box
  wait_for "^buttons: 111$" "buttons not back after the failure"
  close_after_question
}

# The device leaves after a successful update, as a real one restarts, and is gone when Update
# sends its erase: the box says it left after its update, never that it may be erased, and the
# close asks nothing. (Leaving at once after the end command's reply loses that reply in Wine's
# HID bus.)
step_left_after_update() {
  start_window "Orvane Updater v2.1"
  browse "$work/image.bin"
  press 1006
  wait_for "^buttons: 111$" "Update not enabled after Connect"
  press 1003
  wait_for "^box: Orvane Updater v2\.1\|Update complete$" "no completion box"
  dismiss_box
  wait_for "^focus: 1003$" "Update does not have the focus after the update"
  xdotool key --window "$window" Return
  wait_for "^box: " "no box after Update with the device gone"
  local shown
  shown=$(probe_window "$title" | sed -n '/^box: /,/^selected: /p')
  grep -qF "The device left after its update was complete" <<<"$shown" ||
    fail "the box does not say the device left after its update:
$shown"
  grep -qF "may already be erased" <<<"$shown" && fail "the box says the device may be erased"
  dismiss_box
  wait_for "^buttons: 111$" "buttons not back after the failure"
  wait_for "^focus: 1003$" "Update does not have the focus after the failed update"
  "$wine" "$probe" "$title" --close
  for _ in $(seq 100); do kill -0 "$kelmir_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$kelmir_pid" 2>/dev/null && fail "a question kept the window after a complete update"
  wait "$kelmir_pid" || true
}

# The device was left partly written: a close asks first, No (its default) keeps the window,
# Yes closes it.
close_after_question() {
  local question="The device is erased and only partly written: it stays in upgrade mode with an"
  question+=" incomplete image\\. Close the window anyway\\?"
  "$wine" "$probe" "$title" --close
  wait_for "^box: Orvane Updater v2\\.1\\|$question$" "no question before the close"
  wait_for "^focus: 7$" "the question's No button never took the focus"
  xdotool key Return
  sleep 1
  kill -0 "$kelmir_pid" 2>/dev/null || fail "No closed the window"
  wait_for "^buttons: 111$" "the window not live after No"
  "$wine" "$probe" "$title" --close
  wait_for "^focus: 7$" "no question on the second close"
  xdotool key Tab
  wait_for "^focus: 6$" "the question's Yes button never took the focus"
  xdotool key Return
  for _ in $(seq 100); do kill -0 "$kelmir_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$kelmir_pid" 2>/dev/null && fail "Yes did not close the window"
  wait "$kelmir_pid" || true
}

# Inside the simulated device's run: one step, on the outer run's display and files.
if [ -n "${5:-}" ]; then
  work=$KELMIR_WINDOW_WORK
  case "${5:-}" in
    --step=update) step_update; exit 0 ;;
    --step=failure) step_failure; exit 0 ;;
    --step=left_after_update) step_left_after_update; exit 0 ;;
    --step=session_end) step_session_end; exit 0 ;;
  esac
  exit 2
fi

work=$(mktemp -d -t kelmir-wine-window.XXXXXX)
pids=()
cleanup() {
  $wineserver -k 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The prefix, made once without a display; each run gets a copy, and every wineserver ends
# before each simulated device.
base_prefix=$WINEPREFIX
"$here/cmake/wine-run.sh" cmd /c exit >/dev/null 2>&1
$wineserver -k 2>/dev/null || true
$wineserver -w 2>/dev/null || true

display=""
for n in $(seq 91 140); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || { display=:$n; break; }
done
[ -n "$display" ] || fail "no free X display"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
export DISPLAY=$display
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

export KELMIR_WINDOW_WORK=$work
"$devsim" make-image "$work/image.bin" >/dev/null
head -c 184319 "$work/image.bin" >"$work/short.bin"


under_devsim update --flash-out "$work/flash.bin" --transcript "$work/transcript"
cmp "$work/flash.bin" "$work/image.bin" || fail "the flash differs from the image"
echo "flash equals the image"

under_devsim failure --fault data:refuse:100 --flash-out "$work/flash2.bin"

under_devsim left_after_update --fault erase:unplug:2:1 --flash-out "$work/flash4.bin"
cmp "$work/flash4.bin" "$work/image.bin" || fail "the device that left holds another image"

under_devsim session_end --flash-out "$work/flash3.bin"
cmp -s "$work/flash3.bin" "$work/image.bin" && fail "the update went on to its end after the session's"

# The Traditional Chinese description follows the UI language; no device is needed for it.
fresh_prefix zh-TW
start_window "Lumisk Updater v1.0.0.5" LANG=zh_TW.UTF-8 LC_ALL=zh_TW.UTF-8
[ "$(log_lines | wc -l)" -eq 9 ] || fail "not the 9 start-up lines"
shot zh-TW
close_window
echo "PASS"
