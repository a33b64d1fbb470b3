#!/usr/bin/env bash
# msi_upgrade.sh MSI NEXT.msi VERSION PREFIX: installs MSI, then NEXT (the same files as the next
# release, its fourth field one more) with Wine's msiexec in a fresh prefix. The second must
# replace the first: one entry in Add or Remove Programs, with the second's version. Also checks
# that the File table gives both programs their file version, VERSION.
set -euo pipefail
msi=$1 next=$2 version=$3
export WINEPREFIX=$4 WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
unset DISPLAY WAYLAND_DISPLAY
wine=/usr/lib/wine/wine64 wineserver=/usr/lib/wine/wineserver
trap '$wineserver -k 2>/dev/null || true' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}
# "DisplayName<TAB>DisplayVersion" of every entry of Add or Remove Programs named Kelmir.
entries() {
  "$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
    tr -d '\r' | awk '/^HKEY/ { if (name ~ /Kelmir/) print name "\t" ver; name = ""; ver = "" }
      $1 == "DisplayName" { name = substr($0, index($0, "REG_SZ") + 6); sub(/^ +/, "", name) }
      $1 == "DisplayVersion" { ver = $3 }
      END { if (name ~ /Kelmir/) print name "\t" ver }'
}
# The File table's version of a file, by its long name.
file_version() {
  msiinfo export "$1" File | tr -d '\r' | awk -F'\t' -v f="$2" '$3 == f || $3 ~ ("\\|" f "$") { print $5 }'
}

for package in "$msi" "$next"; do
  for program in kelmir-cli.exe kelmir.exe; do
    got=$(file_version "$package" "$program")
    [ "$got" = "$version" ] || fail "$(basename "$package"): $program has file version '$got'"
  done
done
product_version() { msiinfo export "$1" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductVersion" { print $2 }'; }
first=$(product_version "$msi") second=$(product_version "$next")

$wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
"$wine" wineboot -i >/dev/null 2>&1
"$wine" msiexec /i "$msi" /qn || fail "msiexec /i $(basename "$msi"): $?"
[ "$(entries)" = "Kelmir Updater"$'\t'"$first" ] || fail "after the first install: $(entries)"
"$wine" msiexec /i "$next" /qn || fail "msiexec /i $(basename "$next"): $?"
[ "$(entries)" = "Kelmir Updater"$'\t'"$second" ] || fail "after the upgrade:"$'\n'"$(entries)"
[ -s "$WINEPREFIX/drive_c/Program Files/Kelmir Updater/kelmir-cli.exe" ] ||
  fail "the upgrade left no kelmir-cli.exe"
echo "OK $first, then $second: one entry"
