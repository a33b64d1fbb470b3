#!/usr/bin/env bash
# scripts/package-check.sh [DIR [CMAKE_ARGS...]]: builds the kelmir-cli, kelmir and kelmir-devsim
# packages with the hardening flags into DIR (build-package/) and holds them to lintian; builds
# them again in DIR-again and requires identical files; runs kelmir-cli's maintainer scripts
# against stand-ins for udev and systemd; then unpacks them into a throwaway root,
# checks that kelmir-cli needs no Qt, validates the desktop entry, the metainfo and the station's
# service they ship, renders the manuals, checks the bash completion, and updates a simulated
# device from there, recorded in the update history. Installs lintian and the other tools it runs
# when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-package}
shift || true

scripts/install-deps.sh --packages

# Every time in the packages is the last commit's (or the changelog's, outside a clone).
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null ||
    date -d "$(dpkg-parsechangelog -l packaging/changelog -S Date)" +%s)
fi
export SOURCE_DATE_EPOCH

version=$(sed -n 's/^project(kelmir VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
names=(kelmir-cli kelmir kelmir-devsim)
build_packages() {
  local into=$1
  shift
  # ccache without a base directory: with one it hands the compiler relative source paths, which
  # the prefix maps leave in the debug info, and the build id then differs from a fresh build's.
  local launcher=()
  command -v ccache >/dev/null && launcher=(CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache)
  env -u CCACHE_BASEDIR "${launcher[@]}" \
    scripts/build.sh "$into" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELMIR_HARDEN=ON -DBUILD_TESTING=OFF "$@"
  rm -f "$into"/*.deb
  # Files keep their mode from the source tree: the same umask gives the same package anywhere.
  (cd "$into" && umask 022 && cpack -G DEB >/dev/null)
}

echo "== packages"
build_packages "$dir" "$@"
debs=()
for name in "${names[@]}"; do debs+=("$dir/${name}_${version}_${arch}.deb"); done
ls -l "${debs[@]}"

echo "== the same packages again"
# Compiled afresh, so that objects from the compiler cache are held to a real second build.
CCACHE_DISABLE=1 build_packages "$dir-again" "$@"
for name in "${names[@]}"; do
  cmp "$dir/${name}_${version}_${arch}.deb" "$dir-again/${name}_${version}_${arch}.deb" ||
    { echo "$name: two builds of one commit differ"; exit 1; }
done

echo "== lintian"
# Errors and warnings fail; so does any hardening tag, though lintian shows those as information.
report=$(lintian --pedantic --fail-on error,warning,pedantic --display-info "${debs[@]}") || { echo "$report"; exit 1; }
echo "$report"
if grep -q 'hardening-' <<<"$report"; then echo "lintian: the programs miss hardening"; exit 1; fi

echo "== maintainer scripts"
# The scripts the package holds are the ones the test runs, as dpkg would.
for script in postinst prerm postrm; do
  cmp <(dpkg-deb --ctrl-tarfile "${debs[0]}" | tar -xO "./$script") "packaging/debian/$script" ||
    { echo "kelmir-cli's $script differs from packaging/debian/$script"; exit 1; }
done
status=0
bash tests/packaging/maintainer_scripts_test.sh || status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 77 ] || exit 1

echo "== contents"
# Each package holds exactly the files listed for it in packaging/contents/: a file that moves to
# another package, or that two packages would both install, shows here.
package_files() { dpkg-deb -c "$1" | awk '{print $6}' | grep -v '/$' | sed 's|^\./|/|' | LC_ALL=C sort; }
for i in "${!names[@]}"; do
  diff -u "packaging/contents/${names[$i]}.txt" <(package_files "${debs[$i]}") ||
    { echo "${names[$i]}: its files differ from packaging/contents/${names[$i]}.txt"; exit 1; }
done

echo "== unpacked packages"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export LC_ALL=C.UTF-8 TMPDIR=$root XDG_STATE_HOME=$root/state
for deb in "${debs[@]}"; do dpkg -x "$deb" "$root"; done
desktop-file-validate "$root/usr/share/applications/kelmir.desktop"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml
"$root/usr/bin/kelmir-cli" --version
# A line PC without a desktop installs kelmir-cli alone: nothing of it may need Qt.
if dpkg-deb -f "${debs[0]}" Depends | grep -qi qt; then
  echo "kelmir-cli depends on Qt: $(dpkg-deb -f "${debs[0]}" Depends)"; exit 1
fi
if ldd "$root/usr/bin/kelmir-cli" | grep -qi qt; then echo "kelmir-cli links Qt"; exit 1; fi
dpkg-deb -f "${debs[1]}" Depends | grep -q "kelmir-cli (= $version)" ||
  { echo "kelmir does not depend on its kelmir-cli"; exit 1; }
# The station's service, with ExecStart pointed at the unpacked program: systemd-analyze prints
# nothing for a unit it fully accepts (it names unknown keys, yet exits 0).
units=$root/units
mkdir "$units"
sed "s|/usr/bin/kelmir-cli|$root/usr/bin/kelmir-cli|" \
  "$root/usr/lib/systemd/system/kelmir-station@.service" >"$units/kelmir-station@.service"
verdict=$(cd "$units" && systemd-analyze verify --man=no ./kelmir-station@line1.service 2>&1)
[ -z "$verdict" ] || { echo "kelmir-station@.service: $verdict"; exit 1; }
# The rule gives the node to the seat's user and to plugdev.
grep -q 'TAG+="uaccess", GROUP="plugdev", MODE="0660"' "$root/usr/lib/udev/rules.d/70-kelmir.rules"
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
expect_completion "config connect history list station sync update verify" ""
expect_completion "--all --config --dbname --debug --device --file --help --host --image --json --limit --no-progress --once --passfile --port --quiet --serial --server --server-config --server-port --since --skip-current --sslmode --sslrootcert --station --status --user --verbose --version --wait" --
expect_completion "a.bin" --device /dev/hidraw0 update ""
expect_completion "a.bin" -v station ""
expect_completion "" list ""
expect_completion "--serial --server --server-config --server-port --since --sslmode --sslrootcert --station" history --s
expect_completion "--serial --skip-current" update --s
# Each command's options as its own --help lists them.
for command in config verify list connect update station history sync; do
  listed=$("$root/usr/bin/kelmir-cli" "$command" --help | grep -oE '^ {2,6}(-[a-zA-Z], )?--[a-z-]+' |
    tr -s ' ,' '\n' | grep . | sort | paste -sd " ")
  expect_completion "$listed" "$command" -
done
echo "package check passed"
