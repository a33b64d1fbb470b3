#!/usr/bin/env bash
# scripts/install-deps.sh [--packages | --tests]: installs the Debian packages that building and
# running need; with --packages also those that build and check the Debian packages
# (scripts/package-check.sh), and with --tests those and the tests', the fuzzers' and the
# benchmarks' too; only those missing.
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config ccache
  libxml2-dev libhidapi-dev libcli11-dev libudev-dev libsystemd-dev nlohmann-json3-dev libsqlite3-dev
  nettle-dev libfmt-dev libpq-dev
  qt6-base-dev
  umockdev libumockdev-dev
  fonts-arphic-ukai qt6-translations-l10n
  help2man
)
# systemd for systemd-analyze, which checks the station's service.
package_tools=(dpkg-dev lintian appstream desktop-file-utils man-db bash-completion systemd git)
case "${1:-}" in
  --packages) packages+=("${package_tools[@]}") ;;
  --tests)
    packages+=(
      libgtest-dev libgmock-dev libbenchmark-dev
      xvfb xauth x11-utils
      # the window read over the accessibility bus, as screen readers read it
      dbus-daemon dbus-bin at-spi2-core python3-gi gir1.2-atspi-2.0
      locales
      clang libclang-rt-14-dev
      udev  # udevadm, which tests the udev rule
      # a throw-away server with a test CA for the central history's tests
      postgresql-15 postgresql-client-15 openssl
      "${package_tools[@]}"
    )
    ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
