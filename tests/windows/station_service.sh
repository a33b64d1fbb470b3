#!/usr/bin/env bash
# station_service.sh CASE DEVSIM MSI PREFIX: the station as the Windows service KelmirStation,
# installed by the MSI (stopped) into the prefix and run by Wine's service control manager
# against the simulated device of a Linux build's kelmir-devsim. CASE:
#   update     the options file names a good image: the service starts, updates the board (its
#              flash equals the image), and stops cleanly on `sc stop`;
#   bad_image  it names a missing image: the service ends by itself with the station's status,
#              an error entry says why, and no report reaches the device.
# Wine's ReportEventW writes each event-log entry to the debug channel of its level ("err",
# "warn" or "trace" of eventlog), which the service inherits from the session's first process;
# the entries are read from there.
set -euo pipefail
name=$1 devsim=$2 msi=$3
export WINEPREFIX=$4 WINEDEBUG=-all LC_ALL=C.UTF-8 WINEDLLOVERRIDES=winemenubuilder.exe=d
export WINE=/usr/lib/wine/wine64 WINESERVER=/usr/lib/wine/wineserver
unset DISPLAY WAYLAND_DISPLAY
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap '$WINESERVER -k 2>/dev/null || true; [ -n "${KELMIR_KEEP:-}" ] || rm -rf "$work"' EXIT
fail() {
  echo "FAIL ($name): $*"
  exit 1
}
text() { tr -d '\r' <"$1"; }
# "LEVEL<TAB>TEXT" of every entry the service wrote, one line each (an entry's lines apart).
entries() {
  sed -n 's/^.*\(err\|warn\|trace\):eventlog:ReportEventW L"\(.*\)"$/\1\t\2/p' "$work/eventlog" |
    sed 's/\\n$//'
}
expect_entry() { grep -qxF -- "$1" < <(entries) || fail "no entry \"$1\" in:"$'\n'"$(entries)"; }
sent() { sed -n 's/^H \(..\)\(..\)\(..\)\(..\).*/\4/p' "$work/transcript"; }
# The state sc query shows: STOPPED, RUNNING...
state() { "$WINE" sc query KelmirStation 2>/dev/null | tr -d '\r' | awk '$1 == "STATE" { print $NF }'; }

"$here/cmake/wine-run.sh" cmd /c exit >/dev/null 2>&1  # makes the prefix once
if [ ! -e "$WINEPREFIX/.kelmir-station" ]; then
  "$WINE" msiexec /i "$msi" /qn || fail "msiexec /i: $?"
  # Installed, not started, and started only when asked.
  # Wine's service manager may answer only once msiexec's own processes have settled.
  # One answer is read once: the next sc may find the manager starting again and say nothing.
  installed=
  for _ in $(seq 300); do
    installed=$(state)
    [ "$installed" = STOPPED ] && break
    sleep 0.2
  done
  [ "$installed" = STOPPED ] || fail "after the install the service is '$installed'"
  start=$("$WINE" reg query 'HKLM\System\CurrentControlSet\Services\KelmirStation' /v Start |
    tr -d '\r' | awk '$1 == "Start" { print $NF }')
  [ "$start" = 0x3 ] || fail "start type $start, not manual (0x3)"
  touch "$WINEPREFIX/.kelmir-station"
fi
$WINESERVER -k 2>/dev/null || true
$WINESERVER -w 2>/dev/null || true

folder="$WINEPREFIX/drive_c/ProgramData/Kelmir"
rm -rf "$folder" && mkdir -p "$folder"
cd "$work"
cat >"$folder/small.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<UpdaterInfo version="2.1"><deviceName>Small</deviceName><vid>0x1209</vid><pid>0x0001</pid><blockCount>8</blockCount><CheckDeviceVerion>1</CheckDeviceVerion><bin size="0x800"><section binStartAddr="0x0" size="0x400" mcuStartAddr="0x0" vidAddr="0x3F0" pidAddr="0x3F2" verAddr="0x3F4" checksumAddr="0x3FE"/><section binStartAddr="0x400" size="0x400" mcuStartAddr="0x400" vidAddr="0x7F0" pidAddr="0x7F2" verAddr="0x7F4" checksumAddr="0x7FE"/></bin><debug><timeout>2000</timeout><retryCount>3</retryCount></debug></UpdaterInfo>
XML
"$devsim" make-image "$folder/small.bin" --versions 4-2 --config "$folder/small.xml" >/dev/null

case $name in
update) image=small.bin ;;
bad_image) image=missing.bin ;;
*) fail "no such case" ;;
esac
# As Notepad writes it: CRLF, names relative to the folder.
printf '# Line 1\r\n--config=small.xml\r\n%s\r\n' "$image" >"$folder/station-options.txt"

# The session's first process starts the service manager, whose services inherit its debug
# channels and its standard error.
TMPDIR=$work $devsim --config "$folder/small.xml" --versions 3-17 --flash-out flash.bin \
  --transcript transcript -- bash -c '
  WINEDEBUG=-all,+eventlog "$WINE" wineboot >/dev/null 2>eventlog
  # Right after the session starts, the service manager may not answer yet: sc start is asked
  # again until it starts the service, or the service has written (it may have ended already).
  for _ in $(seq 40); do
    "$WINE" sc start KelmirStation >start.out 2>&1 && break
    grep -q ReportEventW eventlog && break
    sleep 0.5
  done
  t=0
  until grep -qE "updated 1, failed 0|ended before it was stopped" eventlog; do
    t=$((t + 1)); [ $t -lt 1200 ] || break; sleep 0.1
  done
  "$WINE" sc stop KelmirStation >stop.out 2>&1 || true
  t=0
  until "$WINE" sc query KelmirStation | grep -q STOPPED; do
    t=$((t + 1)); [ $t -lt 300 ] || break; sleep 0.2
  done
  "$WINE" sc query KelmirStation >query.out 2>&1
  "$WINESERVER" -k 2>/dev/null; exit 0' >devsim.out 2>&1 || fail "the simulator failed: $(cat devsim.out)"
grep -q STOPPED query.out || fail "the service did not stop: $(text query.out)"

case $name in
update)
  cmp -s flash.bin "$folder/small.bin" ||
    fail "the flash differs from the image; sc start: $(text start.out)"$'\n'"$(entries)"
  [ "$(sent | uniq -c | awk '{print $1, $2}' | tr '\n' ' ')" = "1 c4 1 c1 128 c2 1 c4 1 c3 " ] ||
    fail "reports: $(sent | uniq -c | tr '\n' ' ')"
  expect_entry $'trace\tOpen small.bin'
  expect_entry $'trace\tBin verify passed'
  expect_entry $'trace\tStopped: 1 updated, 0 failed'
  grep -qE $'^trace\t.*\\\\t\\[updated 1, failed 0\\]$' < <(entries) ||
    fail "no result line in:"$'\n'"$(entries)"
  # Stopped as asked: no error entry, and the manager has no error to tell.
  ! grep -q $'^err\t' < <(entries) || fail "an error entry: $(entries)"
  grep -qE 'WIN32_EXIT_CODE *: *0 ' query.out || fail "exit code: $(text query.out)"
  ;;
bad_image)
  expect_entry $'err\tThe station ended before it was stopped (exit status 6)'
  grep -q "Can't open file" < <(entries) || fail "no line for the image in:"$'\n'"$(entries)"
  grep -qE 'SERVICE_EXIT_CODE *: *1 ' query.out || fail "exit code: $(text query.out)"
  [ ! -s transcript ] || fail "reports reached the device: $(sent | tr '\n' ' ')"
  ;;
esac
echo "OK $name"
