#!/usr/bin/env bash
# shipped_files.sh PACKAGE.zip PACKAGE.msi BUILD-PATH...: unpacks the zip and the MSI, checks that
# both hold libpq and OpenSSL's DLLs beside the programs, that every program and DLL finds the
# DLLs it imports there or in Windows itself, and that none of them carries a path of the build
# machine (the BUILD-PATHs, or anything under /root, /tmp, /home or /work): OpenSSL and libpq
# read their configuration from the folders built into them, and a Unix path there resolves on
# the current drive, where any user may create it. Then checks the permissions the MSI gives
# %ProgramData%\Kelmir.
set -euo pipefail
zip=$1 msi=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

mkdir "$work/zip" "$work/msi"
(cd "$work/zip" && cmake -E tar xf "$zip")
(cd "$work/msi" && msiextract "$msi" >/dev/null)
# Where OpenSSL looks for its configuration, engines and modules: under the installation's folder,
# which only administrators may write.
openssldir='OPENSSLDIR: "C:/Program Files/Kelmir Updater/ssl"'
dlls=(libpq.dll libssl-3-x64.dll libcrypto-3-x64.dll)
# DLLs that Windows itself provides (imports of any other name must be shipped).
system_dll='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comctl32|comdlg32|crypt32|bcrypt|ws2_32|secur32|shlwapi|setupapi|hid|version|msvcrt|wldap32|rpcrt4|uxtheme|cfgmgr32|api-ms-win-.*)\.dll$'

for package in zip msi; do
  programs=$(find "$work/$package" -name kelmir-cli.exe)
  [ -n "$programs" ] || fail "$package: no kelmir-cli.exe"
  folder=$(dirname "$programs")
  for dll in "${dlls[@]}"; do
    [ -s "$folder/$dll" ] || fail "$package: no $dll beside the programs: $(ls "$folder")"
  done
  grep -aqF "$openssldir" "$folder/libcrypto-3-x64.dll" ||
    fail "$package: libcrypto says $(strings -a "$folder/libcrypto-3-x64.dll" | grep '^OPENSSLDIR')"
  # Read whole: grep -q ending a pipe early would fail it under pipefail.
  imports=$(x86_64-w64-mingw32-objdump -p "$folder/kelmir-cli.exe")
  grep -qi 'DLL Name: libpq.dll' <<<"$imports" || fail "$package: kelmir-cli.exe does not use libpq.dll"
  while IFS= read -r -d '' file; do
    name=${file#"$work/$package/"}
    # Paths in single-byte text and in UTF-16.
    found=$({ strings -a "$file"; strings -a -el "$file"; } |
      grep -E '(^|[^[:alnum:]])/(root|tmp|home|work)(/|$)' || true)
    for path in "$@"; do
      found+=$({ strings -a "$file"; strings -a -el "$file"; } | grep -F "$path" || true)
    done
    [ -z "$found" ] || fail "$package: $name carries the build machine's paths:"$'\n'"$found"
    for import in $(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
      lower=${import,,}
      # Windows finds names in any case.
      [[ $lower =~ $system_dll ]] || grep -qixF "$import" <<<"$(ls "$(dirname "$file")")" ||
        fail "$package: $name imports $import, which is not shipped beside it"
    done
  done < <(find "$work/$package" -type f \( -iname '*.dll' -o -iname '*.exe' \) -print0)
done

# %ProgramData%\Kelmir as the MSI makes it: nothing inherited from %ProgramData% (where users may
# create files); only administrators and LocalSystem write it, and they alone read "private",
# the password file's folder.
sddl() {
  msiinfo export "$msi" MsiLockPermissionsEx | tr -d '\r' | awk -F'\t' -v o="$1" '$2 == o && $3 == "CreateFolder" {print $4}'
}
# The ACEs of an SDDL that grant anything to anyone but LocalSystem and administrators.
others() { grep -o '([^)]*)' <<<"$1" | grep -v '^(A;[^;]*;[^;]*;;;\(SY\|BA\))$' || true; }
data=$(sddl KelmirData) private=$(sddl KelmirPrivate)
[[ $data == D:P* && $private == D:P* ]] || fail "the folders' permissions are inherited: '$data' '$private'"
[ -z "$(others "$private")" ] || fail "others may use the private folder: $private"
[ -z "$(others "$data" | grep -v '^(A;OICI;0x1200a9;;;BU)$')" ] || fail "others may write the data folder: $data"
echo "OK: ${dlls[*]} beside the programs, no build path in them; %ProgramData%\\Kelmir locked"
