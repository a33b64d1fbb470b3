#!/usr/bin/env bash
# cli_under_devsim.sh CASE DEVSIM KELMIR-CLI.EXE PREFIX: kelmir-cli.exe end to end under Wine,
# against the simulated device of a Linux build's kelmir-devsim, through Wine's HID bus. Each
# CASE below checks the tool's lines and status, and the device's flash and transcript.
#
# Wine reaches the device only when its HID bus reads hidraw (the prefix is made with "Enable
# SDL" 0, by cmake/wine-run.sh) and its wineserver starts inside the simulated environment: every
# wineserver is ended before and after each simulator run. Wine's text mode ends lines with CRLF,
# which is taken off before lines are compared. KELMIR_KEEP=1 keeps the case's folder to look at.
set -euo pipefail
name=$1 devsim=$2
export CLI=$3 WINEPREFIX=$4 WINEDEBUG=-all LC_ALL=C.UTF-8
export WINE=/usr/lib/wine/wine64 WINESERVER=/usr/lib/wine/wineserver
unset DISPLAY WAYLAND_DISPLAY
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap '$WINESERVER -k 2>/dev/null || true; [ -n "${KELMIR_KEEP:-}" ] || rm -rf "$work"' EXIT

"$here/cmake/wine-run.sh" cmd /c exit >/dev/null 2>&1  # makes the prefix once
$WINESERVER -k 2>/dev/null || true
$WINESERVER -w 2>/dev/null || true
cd "$work"
[ -z "${KELMIR_KEEP:-}" ] || echo "work: $work"
mkdir tmp

fail() {
  echo "FAIL ($name): $*"
  exit 1
}
# A file's text without the CRs of Windows' line ends.
text() { tr -d '\r' <"$1"; }
expect_text() {
  local got
  got=$(text "$1")
  [ "$got" = "$2" ] || fail "$1 is"$'\n'"$got"$'\n'"--- instead of"$'\n'"$2"
}
expect_status() { expect_text "$1" "$2"; }
expect_line() { grep -qxF -- "$2" < <(text "$1") || fail "no line \"$2\" in $1:"$'\n'"$(text "$1")"; }
expect_in() { grep -qF -- "$2" < <(text "$1") || fail "no \"$2\" in $1:"$'\n'"$(text "$1")"; }
same_flash() { cmp -s flash.bin "$1" || fail "the flash differs from $1"; }
# The command byte of every report the host wrote, one per line (to the device of TRANSCRIPT).
sent() { sed -n 's/^H \(..\)\(..\)\(..\)\(..\).*/\4/p' "${1:-transcript}"; }

# Runs SCRIPT under the simulated device with the given options; in it, `cli ARGS...` runs
# kelmir-cli.exe under Wine (a job to be signalled runs "$WINE" "$CLI" itself, so that $! is
# the program's own process). Every run writes flash.bin and transcript.
under_devsim() {
  local script=${!#}
  TMPDIR=$work/tmp "$devsim" --flash-out flash.bin --transcript transcript "${@:1:$#-1}" -- \
    bash -c 'cli() { "$WINE" "$CLI" "$@"; }
             '"$script"'
             "$WINESERVER" -k 2>/dev/null; exit 0' >devsim.out 2>&1 ||
    fail "the simulator failed: $(cat devsim.out)"
}

# A description of 128 data reports (two sections, eight per block) that reads the versions back.
small_device() {
  cat >small.xml <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<UpdaterInfo version="2.1"><deviceName>Small</deviceName><vid>0x1209</vid><pid>0x0001</pid><blockCount>8</blockCount><CheckDeviceVerion>1</CheckDeviceVerion><bin size="0x800"><section binStartAddr="0x0" size="0x400" mcuStartAddr="0x0" vidAddr="0x3F0" pidAddr="0x3F2" verAddr="0x3F4" checksumAddr="0x3FE"/><section binStartAddr="0x400" size="0x400" mcuStartAddr="0x400" vidAddr="0x7F0" pidAddr="0x7F2" verAddr="0x7F4" checksumAddr="0x7FE"/></bin><debug><timeout>2000</timeout><retryCount>3</retryCount></debug></UpdaterInfo>
XML
  "$devsim" make-image small.bin --versions 4-2 --config small.xml >/dev/null
}

# The start of the device's path as a line shows it: "\\?\hid#..." with its backslashes escaped.
shown_path_prefix='\\\\?\\hid#vid_1209&pid_0001'

case $name in
list)
  small_device
  under_devsim --config small.xml --serial SIM0042 '
    cli --config small.xml list >out 2>err; echo $? >status
    cli --config small.xml list --json >json 2>jerr; echo $? >jstatus
    path=$(cut -f1 out | tr -d "\r")
    cli --config small.xml --device "$path" connect >connect 2>&1; echo $? >cstatus'
  expect_status status 0
  [ "$(text out | wc -l)" -eq 1 ] || fail "not one line: $(text out)"
  IFS=$'\t' read -r path ids serial _ product < <(text out)
  [[ $path == "$shown_path_prefix"* ]] || fail "path $path"
  [ "$ids $serial" = "1209:0001 SIM0042" ] || fail "ids and serial: $ids $serial"
  [ -n "$product" ] || fail "no product string"
  expect_status jstatus 0
  # JSON carries the path itself: "\\?\hid#..." with JSON's own escaping.
  expect_in json '{"event":"device","path":"\\\\?\\hid#vid_1209&pid_0001'
  expect_in json '"vid":4617,"pid":1,"serial":"SIM0042"'
  # The path as list shows it selects the device.
  expect_status cstatus 0
  expect_line connect "Current Device Version: FW 1-1"
  under_devsim --absent 'cli list >out 2>err; echo $? >status'
  expect_status status 1
  expect_text out ""
  expect_text err "no matching device"
  ;;
update)
  # The shipped description and a whole image: what an operator runs.
  "$devsim" make-image fw.bin --versions 4-20 >/dev/null
  under_devsim --versions 3-17 '
    cli update fw.bin >out 2>err; echo $? >status
    "$WINE" "$CLI" history --json --limit 1 >record 2>&1'
  expect_status status 0
  # A reply that Wine's HID bus hands over later than the 3 s wait costs its report one more
  # try, as the protocol allows: up to two are told, their lines left out, their reports counted.
  retries=$(text out | grep -cxF "Read data reply fail(1203)" || true)
  [ "$retries" -le 2 ] || fail "$retries replies came late"
  [ "$retries" -eq 0 ] || echo "note: $retries data report(s) sent again after a late reply"
  text out | grep -vxF "Read data reply fail(1203)" >lines || true
  expect_text lines $'Open fw.bin\nVerify bin file\nBin verify passed\nCurrent Device Version: FW 3-17\nUpdate complete'
  expect_text err "Update complete"
  same_flash fw.bin
  # Start, erase, every data report of the 184320 bytes, end: nothing else, in that order.
  expect_text <(sent | uniq -c | awk '{print $1, $2}') "1 c4"$'\n'"1 c1"$'\n'"$((11520 + retries)) c2"$'\n'"1 c3"
  # The record, in the profile's local application data, with the Windows user's name.
  [ -s "$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Local/Kelmir/history.sqlite3')" ] ||
    fail "no history under %LOCALAPPDATA%"
  expect_in record '"front_end":"kelmir-cli","user":"'"$(id -un)"'"'
  expect_in record '"image":{"name":"fw.bin","size":184320,"sha256":"'"$(sha256sum fw.bin | cut -c1-64)"'"}'
  expect_in record '"versions":{"before":"3-17","after":null,'
  expect_in record '"outcome":"succeeded","skipped":false'
  ;;
refused)
  # Every data report from the tenth on is refused: three tries, then the procedure's failure,
  # in text and in JSON.
  small_device
  under_devsim --config small.xml --versions 3-17 --fault data:refuse:10 '
    cli --config small.xml update small.bin >out 2>err; echo $? >status
    cli --config small.xml --json update small.bin >json 2>jerr; echo $? >jstatus'
  expect_status status 1
  expect_text <(text out | tail -n 4) \
    $'Can\'t write data(1214)\nCan\'t write data(1214)\nCan\'t write data(1214)\nDevice Download Data Error(1252)'
  expect_text err $'Device Download Data Error(1252)\nThe device refused what it was sent. The device is erased and only partly written: it stays in upgrade mode with an incomplete image. Keep it connected and run the update again.'
  expect_status jstatus 1
  expect_text jerr ""
  expect_in json '"ok":false,"skipped":false,"failure":{"text":"Device Download Data Error(1252)","number":1252,"reason":null},"versions":{"before":"3-17","after":null,'
  expect_in json '"text":"Device Download Data Error(1252)","advice":"The device refused what it was sent.'
  [ "$(sent | grep -c c3)" -eq 0 ] || fail "an end command was sent"
  ;;
unplug)
  # The device leaves in the middle of the download: the write fails, and no retry reaches it.
  small_device
  under_devsim --config small.xml --versions 3-17 --fault data:unplug:40 '
    cli --config small.xml update small.bin >out 2>err; echo $? >status'
  expect_status status 1
  expect_line out "Write data fail(1189)"
  expect_text <(text out | tail -n 1) "Device Download Data Error(1252)"
  expect_text err $'Device Download Data Error(1252)\nThe device was disconnected. The device is erased and only partly written: it stays in upgrade mode with an incomplete image. Once it is connected again, run the update again.'
  [ "$(sent | grep -c c2)" -eq 40 ] || fail "data reports sent: $(sent | grep -c c2)"
  ;;
lock)
  # A second update while the first holds the device fails at Connect and sends nothing; the
  # first, stopped meanwhile so that it surely holds the device, then completes.
  small_device
  under_devsim --config small.xml --versions 3-17 --latency-ms 20 '
    "$WINE" "$CLI" --config small.xml update small.bin >out1 2>err1 &
    first=$!
    tries=0
    until grep -q "Current Device Version" out1; do
      tries=$((tries + 1)); [ $tries -lt 3000 ] || break; sleep 0.02
    done
    kill -STOP $first
    cli --config small.xml update small.bin >out2 2>err2; echo $? >status2
    kill -CONT $first
    wait $first; echo $? >status1'
  expect_status status1 0
  expect_text <(text out1 | tail -n 1) "Update complete, new version is FW 4-2"
  expect_status status2 1
  # The device was found: its line names its node, and the advice (in the log's width) the
  # program and the node.
  mapfile -t second < <(text out2)
  [ "${second[*]:0:3}" = "Open small.bin Verify bin file Bin verify passed" ] ||
    fail "second: $(text out2)"
  [[ ${second[3]} == "Found device "*", but it is in use" ]] || fail "second's line: ${second[3]}"
  node=${second[3]#Found device }
  node=${node%, but it is in use}
  # "Another NAME Updater window...": the name is the description's, the rest literal.
  advice=" Updater window or kelmir-cli command is using the device $node: close it, then connect again."
  joined=$(printf %s "${second[@]:4}")
  [[ ${joined// /} == Another*"${advice// /}" ]] || fail "second's advice: ${second[*]:4}"
  mapfile -t told < <(text err2)
  [ "${#told[@]}" -eq 2 ] && [ "${told[0]}" = "${second[3]}" ] && [[ ${told[1]} == Another*"$advice" ]] ||
    fail "second's box: $(text err2)"
  same_flash small.bin
  # One update's reports alone: start, erase, 128 data reports, the read-back's start, end.
  expect_text <(sent | uniq -c | awk '{print $1, $2}') $'1 c4\n1 c1\n128 c2\n1 c4\n1 c3'
  ;;
odd_name)
  # Names outside the Basic Multilingual Plane and any code page, with Windows' separator.
  small_device
  folder=$'\u03a9-\U0001F600' file=$'fw-\U0001D11E.bin'
  mkdir "$folder" && cp small.bin "$folder/$file"
  export IMAGE="$folder\\$file"
  under_devsim --config small.xml --versions 3-17 '
    cli --config small.xml update "$IMAGE" >out 2>err; echo $? >status
    "$WINE" "$CLI" history --json --limit 1 >record 2>&1'
  expect_status status 0
  expect_text <(text out | head -n 1) "Open $file"
  expect_text err "Update complete, new version is FW 4-2"
  same_flash small.bin
  expect_in record '"image":{"name":"'"$file"'","size":2048'
  ;;
ctrl_c)
  # Wine turns SIGINT into the console's Ctrl-C event. It has no way to send Ctrl-Break or a
  # console's close: SIGTERM and SIGHUP end a Windows program at once, so those are not tried.
  small_device
  # While writing: the first Ctrl-C warns, the second stops between two transactions.
  under_devsim --config small.xml --versions 3-17 --latency-ms 20 '
    wait_for() { local t=0; until grep -q "$1" "$2"; do t=$((t + 1)); [ $t -lt 3000 ] || return 0; sleep 0.02; done; }
    "$WINE" "$CLI" --config small.xml --json update small.bin >json 2>err &
    first=$!
    wait_for "\"written\":[1-9]" json
    kill -INT $first
    wait_for "Press Ctrl-C again" json
    kill -INT $first
    wait $first; echo $? >status
    cli --config small.xml update small.bin >again 2>&1; echo $? >again.status'
  expect_status status 130
  expect_in json '"text":"An update is in progress: stopping now leaves the device in upgrade mode with an incomplete image. Press Ctrl-C again to stop."'
  expect_in json '"ok":false,"skipped":false,"failure":{"text":"Update interrupted: the device stays in upgrade mode; run the update again to complete it","number":null,"reason":null}'
  expect_in json '"interrupted":true'
  # The first run sent no end command; the second completed the update.
  expect_text <(sent | grep -c c3) 1
  expect_status again.status 0
  same_flash small.bin
  # While waiting for a device, before any erase: the run ends at once.
  under_devsim --config small.xml --appear-after 120000 '
    "$WINE" "$CLI" --config small.xml update --wait small.bin >out 2>err &
    first=$!
    t=0; until grep -q "Waiting for device" err; do t=$((t + 1)); [ $t -lt 3000 ] || break; sleep 0.02; done
    kill -INT $first
    wait $first; echo $? >status'
  expect_status status 130
  expect_line out "Interrupted: nothing was written to the device"
  expect_text transcript ""
  # Two devices, the second silent at its start: a Ctrl-C once device 1's end command was
  # accepted abandons device 2 before its erase, and device 1 finishes its pause, is told and
  # recorded as updated.
  under_devsim --config small.xml --versions 3-17 --devices 2 --fault 2/start:silent:1:9 '
    "$WINE" "$CLI" --config small.xml --json update --all small.bin >json 2>err &
    first=$!
    t=0; until grep -q "^H ......c3" transcript-1 2>/dev/null; do t=$((t + 1)); [ $t -lt 3000 ] || break; sleep 0.02; done
    kill -INT $first
    wait $first; echo $? >status
    "$WINE" "$CLI" history --json --limit 2 >records 2>&1'
  expect_status status 130
  expect_text err ""
  text json | grep "\"event\":\"result\"" >results || true
  # Device 2's end is told first: the Ctrl-C came in device 1's pause.
  expect_text <(grep -o "sim000[12]" results) $'sim0002\nsim0001'
  expect_in <(grep sim0001 results) '"ok":true,"skipped":false,"failure":null,"versions":{"before":"3-17","after":"4-2",'
  expect_in <(grep sim0001 results) '"interrupted":false'
  expect_in <(grep sim0002 results) '"failure":{"text":"Interrupted: nothing was written to the device"'
  expect_in <(grep sim0002 results) '"interrupted":true'
  # The line that says nothing was written is device 2's alone.
  [ -z "$(text json | grep "nothing was written" | grep -v sim0002)" ] || fail "device 1 said to be untouched"
  expect_in <(grep '"serial":"SIM0001"' records) '"outcome":"succeeded","skipped":false,"failure":null,"interrupted":false'
  expect_in <(grep '"serial":"SIM0002"' records) '"outcome":"failed"'
  expect_in <(grep '"serial":"SIM0002"' records) '"interrupted":true'
  cmp -s flash-1.bin small.bin || fail "device 1's flash differs from small.bin"
  expect_text <(sent transcript-1 | grep -c c3) 1
  expect_text <(sent transcript-2 | grep -c c1) 0
  ;;
sync)
  # An update's record reaches the test server (KELMIR_PG_ENV, tests/scripts/pg-test-server.sh)
  # over TLS with the server's name checked against the test CA, once however often it is sent.
  # Settings come from libpq's variables, the files named as Windows paths.
  . "${KELMIR_PG_ENV:?names no test server}"
  # This update's record alone: the other cases' records are in the same prefix.
  find "$WINEPREFIX/drive_c/users" -path '*/AppData/Local/Kelmir/history.sqlite3*' -delete
  small_device
  printf '127.0.0.1:%s:kelmir:station3:station3\n' "$PGPORT" >pgpass
  windows_path() { local p; p=$(realpath "$1"); echo "Z:${p//\//\\}"; }
  export KELMIR_SERVER=1 PGUSER=station3 PGPASSFILE=$(windows_path pgpass) \
    PGSSLROOTCERT=$(windows_path "$PGSSLROOTCERT")
  under_devsim --config small.xml --serial SIMW001 --versions 3-17 '
    cli --config small.xml update small.bin >out 2>err; echo $? >status'
  expect_status status 0
  # Without the device: an upload needs none.
  "$WINE" "$CLI" sync --once >sync1 2>&1 && echo 0 >sync1.status || echo $? >sync1.status
  "$WINE" "$CLI" sync --once >sync2 2>&1 && echo 0 >sync2.status || echo $? >sync2.status
  expect_status sync1.status 0
  expect_text sync1 "sent: 1"
  expect_status sync2.status 0
  expect_text sync2 "sent: 0"
  psql -X -At -h "$KELMIR_PG_SUPERUSER_SOCKET" -p "$PGPORT" -U postgres -d kelmir -c \
    "SELECT station_id, outcome, front_end, image_sha256, versions_before FROM kelmir.updates
     WHERE serial = 'SIMW001'" >rows 2>&1 || fail "psql: $(cat rows)"
  expect_text rows "station3|succeeded|kelmir-cli|$(sha256sum small.bin | cut -c1-64)|3-17"
  ;;
*)
  fail "no such case"
  ;;
esac
echo "OK $name"
