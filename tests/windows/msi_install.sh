#!/usr/bin/env bash
# msi_install.sh PACKAGE.msi PREFIX: installs the MSI with Wine's msiexec into a fresh prefix,
# checks the programs, the window's Start-menu entry and its icon, runs the installed
# kelmir-cli.exe, then uninstalls it and checks that all of it went.
set -euo pipefail
msi=$1
# No menu entries of the host's desktop for this prefix's Start menu.
export WINEPREFIX=$2 WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
unset DISPLAY WAYLAND_DISPLAY
wine=/usr/lib/wine/wine64 wineserver=/usr/lib/wine/wineserver
trap '$wineserver -k 2>/dev/null || true' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}
# The .lnk's strings: its target path is in ASCII, its other paths in UTF-16, where a printable
# length count may lead a string.
lnk_strings() {
  strings "$1"
  strings -el "$1"
}
# The installer's record of the product's icon, empty once the product is gone.
product_icon() {
  "$wine" reg query 'HKLM\Software\Classes\Installer\Products' /s /v ProductIcon 2>/dev/null |
    tr -d '\r' | sed -n 's/^ *ProductIcon *REG_SZ *//p'
}
unix_path() {
  local p=${1#C:\\}
  echo "$WINEPREFIX/drive_c/${p//\\//}"
}

$wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
"$wine" wineboot -i >/dev/null 2>&1
"$wine" msiexec /i "$msi" /qn || fail "msiexec /i: $?"
folder="$WINEPREFIX/drive_c/Program Files/Kelmir Updater"
for f in kelmir.exe kelmir-cli.exe LICENSE.txt README.txt; do
  [ -s "$folder/$f" ] || fail "$f was not installed: $(ls "$folder" 2>&1)"
done
version=$("$wine" 'C:\Program Files\Kelmir Updater\kelmir-cli.exe' --version | tr -d '\r')
[ "$version" = "kelmir-cli 1.0.0.4" ] || fail "installed --version: $version"
grep -q "Kelmir Updater 1.0.0.4 for Windows" "$folder/README.txt" || fail "README.txt"
grep -q "^kelmir.exe is the window" "$folder/README.txt" || fail "README.txt says nothing of kelmir.exe"

# The Start menu is the user's or all users' (Wine takes the user's even for a per-machine MSI).
menu_entry='Start Menu/Programs/Kelmir Updater/Kelmir Updater.lnk'
lnk=$(find "$WINEPREFIX/drive_c" -path "*/$menu_entry" | head -n 1)
[ -n "$lnk" ] || fail "no Start-menu entry"
# Read once: grep -q ending a pipe early would fail it under pipefail.
lnk_text=$(lnk_strings "$lnk")
grep -qx 'C:\\Program Files\\Kelmir Updater\\kelmir.exe' <<<"$lnk_text" ||
  fail "the Start-menu entry does not open kelmir.exe: $lnk_text"
icon=$(grep -o 'C:\\windows\\Installer\\.*\\KelmirIcon\.exe$' <<<"$lnk_text" || true)
[ -n "$icon" ] || fail "the Start-menu entry has no icon of the package: $lnk_text"
[ "$(od -An -tu4 -j56 -N4 "$lnk" | tr -d ' ')" = 0 ] || fail "the entry's icon index is not 0"
icon_file=$(unix_path "$icon")
[ "$(head -c 2 "$icon_file" 2>/dev/null)" = MZ ] || fail "icon $icon is not a program"
x86_64-w64-mingw32-objdump -h "$icon_file" | grep '\.rsrc' >/dev/null || fail "icon $icon has no resources"
[ "$(product_icon)" = "$icon" ] || fail "Add or Remove Programs' icon: '$(product_icon)'"

"$wine" msiexec /x "$msi" /qn || fail "msiexec /x: $?"
for f in kelmir.exe kelmir-cli.exe; do
  [ ! -e "$folder/$f" ] || fail "$f stayed after the uninstall"
done
[ ! -e "$lnk" ] || fail "the Start-menu entry stayed after the uninstall"
[ ! -e "$(dirname "$lnk")" ] || fail "the Start-menu folder stayed after the uninstall"
[ ! -e "$icon_file" ] || fail "the icon stayed after the uninstall"
[ -z "$(product_icon)" ] || fail "the product's icon stayed registered after the uninstall"
echo "OK $version, $menu_entry with its icon"
