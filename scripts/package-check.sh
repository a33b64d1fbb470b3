#!/usr/bin/env bash
# scripts/package-check.sh [DIR [CMAKE_ARGS...]]: builds the kelmir and kelmir-devsim packages
# with the hardening flags into DIR (build-package/) and holds them to lintian; then unpacks them
# into a throwaway root, validates the desktop entry and the metainfo they ship, renders the
# manuals, checks the bash completion, and updates a simulated device from there, recorded in the
# update history.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-package}
shift || true

echo "== packages"
scripts/build.sh "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELMIR_HARDEN=ON -DBUILD_TESTING=OFF "$@"
rm -f "$dir"/*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
version=$(sed -n 's/^project(kelmir VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
debs=("$dir/kelmir_${version}_${arch}.deb" "$dir/kelmir-devsim_${version}_${arch}.deb")
ls -l "${debs[@]}"

echo "== lintian"
# Errors and warnings fail; so does any hardening tag, though lintian shows those as information.
report=$(lintian --fail-on error,warning --display-info "${debs[@]}") || { echo "$report"; exit 1; }
echo "$report"
if grep -q 'hardening-' <<<"$report"; then echo "lintian: the programs miss hardening"; exit 1; fi

echo "== unpacked packages"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export LC_ALL=C.UTF-8 TMPDIR=$root XDG_STATE_HOME=$root/state
for deb in "${debs[@]}"; do dpkg -x "$deb" "$root"; done
desktop-file-validate "$root/usr/share/applications/kelmir.desktop"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml
"$root/usr/bin/kelmir-cli" --version
for page in kelmir kelmir-cli kelmir-devsim; do
  man -l "$root/usr/share/man/man1/$page.1.gz" >/dev/null
done

# The completion offers the commands first, then images only where an image is expected.
complete_line() {
  (cd "$root/images" && bash -c 'source /usr/share/bash-completion/bash_completion; source "$0"
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _kelmir_cli; printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd " "' \
    "$root/usr/share/bash-completion/completions/kelmir-cli" kelmir-cli "$@")
}
expect_completion() {
  local want=$1 got
  shift
  got=$(complete_line "$@")
  [ "$got" = "$want" ] || { echo "completion of '$*': '$got', expected '$want'"; exit 1; }
}
mkdir "$root/images"
touch "$root/images/a.bin" "$root/images/notes.txt"
"$root/usr/bin/kelmir-devsim" make-image "$root/firmware.bin"
"$root/usr/bin/kelmir-devsim" --flash-out "$root/flash.bin" -- \
  "$root/usr/bin/kelmir-cli" update "$root/firmware.bin"
cmp "$root/firmware.bin" "$root/flash.bin"
record=$("$root/usr/bin/kelmir-cli" history --json)
sha=$(sha256sum "$root/firmware.bin" | cut -d' ' -f1)
grep -q "\"sha256\":\"$sha\"}.*\"outcome\":\"succeeded\"" <<<"$record" ||
  { echo "history: $record"; exit 1; }
expect_completion "config connect history list station update verify" ""
expect_completion "--all --config --debug --device --help --json --limit --no-progress --quiet --serial --since --verbose --version --wait" --
expect_completion "a.bin" --device /dev/hidraw0 update ""
expect_completion "a.bin" -v station ""
expect_completion "" list ""
expect_completion "--serial --since" history --s
expect_completion "--serial" update --s
# Each command's options as its own --help lists them.
for command in config verify list connect update station history; do
  listed=$("$root/usr/bin/kelmir-cli" "$command" --help | grep -oE '^ {2,6}(-[a-zA-Z], )?--[a-z-]+' |
    tr -s ' ,' '\n' | grep . | sort | paste -sd " ")
  expect_completion "$listed" "$command" -
done
echo "package check passed"
