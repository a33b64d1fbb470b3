#!/usr/bin/env bash
# msi_install.sh PACKAGE.msi PREFIX: installs the MSI with Wine's msiexec into a fresh prefix,
# runs the installed kelmir-cli.exe, then uninstalls it.
set -euo pipefail
msi=$1
export WINEPREFIX=$2 WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
wine=/usr/lib/wine/wine64 wineserver=/usr/lib/wine/wineserver
trap '$wineserver -k 2>/dev/null || true' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

$wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
"$wine" wineboot -i >/dev/null 2>&1
"$wine" msiexec /i "$msi" /qn || fail "msiexec /i: $?"
folder="$WINEPREFIX/drive_c/Program Files/Kelmir Updater"
for f in kelmir-cli.exe LICENSE.txt README.txt; do
  [ -s "$folder/$f" ] || fail "$f was not installed: $(ls "$folder" 2>&1)"
done
version=$("$wine" 'C:\Program Files\Kelmir Updater\kelmir-cli.exe' --version | tr -d '\r')
[ "$version" = "kelmir-cli 1.0.0.4" ] || fail "installed --version: $version"
grep -q "Kelmir Updater 1.0.0.4 for Windows" "$folder/README.txt" || fail "README.txt"

"$wine" msiexec /x "$msi" /qn || fail "msiexec /x: $?"
[ ! -e "$folder/kelmir-cli.exe" ] || fail "kelmir-cli.exe stayed after the uninstall"
echo "OK $version"
