#!/usr/bin/env bash
# scripts/build-windows.sh [DIR [CMAKE_ARGS... [-- BUILD_ARGS...]]]: builds the Windows programs
# and their tests with mingw-w64 into DIR (build-windows/), on a Debian machine.
#
# Installs what it needs (the cross compiler, Wine, msitools, an X server with a window manager
# and xdotool for the window's test, and PostgreSQL for the upload's), builds libxml2, sqlite3
# and nettle from Debian's source packages, and GoogleTest from the googletest package, as static
# libraries into a cache outside the clone, keyed by their versions:
# ${KELMIR_WINDOWS_CACHE:-~/.cache/kelmir-windows}/<versions>. OpenSSL and libpq are built the
# same way into a prefix of their own (DLLs, shipped beside the programs), from the versions the
# main archive serves: its security archive serves upstream tarballs without Debian's part.
# The source packages come through an apt configuration of the cache's own; the machine's
# sources stay as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dir=${1:-build-windows}
shift || true
configure=()
while (($#)) && [ "$1" != "--" ]; do configure+=("$1"); shift; done
(($#)) && shift

host=x86_64-w64-mingw32
cache=${KELMIR_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kelmir-windows}
jobs=$(nproc)

install_packages() {
  local packages=(
    cmake ninja-build pkg-config make m4 tcl dpkg-dev xz-utils
    g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 msitools wixl
    googletest libcli11-dev nlohmann-json3-dev libfmt-dev
    xvfb x11-utils x11-apps xdotool openbox
    postgresql-15 postgresql-client-15 openssl
  ) missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# apt with the cache's own source list and package lists: deb-src beside each deb of the machine.
apt_options=()
private_apt() {
  local state=$cache/apt
  mkdir -p "$state/lists/partial" "$state/archives/partial"
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$state/src.sources"
    apt_options=(-o "Dir::Etc::sourcelist=$state/src.sources")
  else
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$state/src.list"
    apt_options=(-o "Dir::Etc::sourcelist=$state/src.list")
  fi
  apt_options+=(-o "Dir::Etc::sourceparts=/nonexistent" -o "Dir::State::Lists=$state/lists"
                -o "Dir::Cache=$state")
  # As root apt would hand the downloads to its own user, who may not enter the cache.
  [ "$(id -u)" -ne 0 ] || apt_options+=(-o "APT::Sandbox::User=root")
  apt-get "${apt_options[@]}" update -qq
}

# The version apt would fetch of a source package (of release $2 if given), from the name of
# its .dsc.
source_version() {
  apt-get "${apt_options[@]}" source --print-uris "$1${2:+/$2}" 2>/dev/null |
    sed -n "s/^'[^']*' $1_\(.*\)\.dsc .*/\1/p" | head -n 1
}

fetch_sources() {
  local into=$1 d
  mkdir -p "$into"
  (cd "$into" && apt-get "${apt_options[@]}" source --download-only libxml2 sqlite3 nettle >/dev/null &&
    for d in *.dsc; do dpkg-source -x --no-check "$d" >/dev/null; done)
}

# Its messages name their source files: as libxml2/..., not as this machine's folders.
build_libxml2() {
  local src=${1%/} prefix=$2
  cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_C_FLAGS="-fmacro-prefix-map=$src=libxml2" \
    -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_LZMA=OFF -DLIBXML2_WITH_ZLIB=OFF \
    -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_FTP=OFF \
    -DLIBXML2_WITH_MODULES=OFF -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_PROGRAMS=OFF >/dev/null
  cmake --build "$src/build" -j"$jobs" >/dev/null
  cmake --install "$src/build" >/dev/null
}

# Debian's source holds no amalgamation: the native configure makes sqlite3.c, which is then
# compiled alone with the cross compiler.
build_sqlite3() {
  local src=$1 prefix=$2 version=$3
  (cd "$src" && ./configure --disable-tcl >/dev/null && make -j"$jobs" sqlite3.c >/dev/null)
  mkdir -p "$prefix/lib/pkgconfig" "$prefix/include"
  $host-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -c "$src/sqlite3.c" \
    -o "$src/sqlite3.o"
  $host-ar rcs "$prefix/lib/libsqlite3.a" "$src/sqlite3.o"
  cp "$src/sqlite3.h" "$src/sqlite3ext.h" "$prefix/include/"
  cat >"$prefix/lib/pkgconfig/sqlite3.pc" <<PC
prefix=$prefix
Name: SQLite
Description: SQL database engine (static, for Windows)
Version: ${version%%-*}
Libs: -L\${prefix}/lib -lsqlite3
Cflags: -I\${prefix}/include
PC
}

build_nettle() {
  local src=$1 prefix=$2
  (cd "$src" && ./configure --host=$host CC=$host-gcc-posix --prefix="$prefix" \
    --disable-documentation --disable-shared --enable-static --disable-public-key \
    --disable-openssl >/dev/null &&
    make -j"$jobs" AUTOHEADER=true AUTOCONF=true >/dev/null &&
    make install AUTOHEADER=true AUTOCONF=true >/dev/null)
}

# Where the DLLs look for OpenSSL's configuration, engines and modules, and libpq for its service
# file: baked in at build time, so a folder on Windows that only administrators may write. A path
# of the build machine would resolve on the current drive, where any user may create it.
windows_prefix="C:/Program Files/Kelmir Updater"

# Only the libraries ("make build_libs": 3.0 has no no-apps). Installed by hand, because
# "make install" would put them under the Windows prefix. Configure takes only a path starting
# with / as absolute: a relative --openssldir is under the prefix, a Windows one would be too.
# Then OPENSSLDIR is $windows_prefix/ssl, ENGINESDIR and MODULESDIR under $windows_prefix/lib.
build_openssl() {
  local src=$1 prefix=$2
  (cd "$src" && ./Configure mingw64 --cross-compile-prefix=$host- CC=gcc-posix shared no-tests \
    "--prefix=$windows_prefix" --openssldir=ssl --libdir=lib >/dev/null &&
    make -j"$jobs" build_libs >/dev/null)
  mkdir -p "$prefix/include" "$prefix/lib" "$prefix/bin"
  cp -r "$src/include/openssl" "$prefix/include/"
  cp "$src/libssl.dll.a" "$src/libcrypto.dll.a" "$prefix/lib/"
  cp "$src/libssl-3-x64.dll" "$src/libcrypto-3-x64.dll" "$prefix/bin/"
}

build_libpq() {
  local src=$1 prefix=$2 libpq=$1/src/interfaces/libpq d
  # A libdir without "postgres" in it would be replaced by a Linux one (Debian's patch).
  (cd "$src" && ./configure --host=$host CC=$host-gcc-posix "--prefix=$windows_prefix" \
    "--sysconfdir=$windows_prefix/etc" "--libdir=$windows_prefix/lib/postgresql" \
    --with-ssl=openssl --without-readline --without-zlib --without-icu \
    --with-includes="$prefix/include" --with-libraries="$prefix/lib" >/dev/null)
  for d in src/include src/common src/port src/interfaces/libpq; do
    make -C "$src/$d" -j"$jobs" >/dev/null
  done
  cp "$libpq/libpq.dll" "$prefix/bin/"
  # The DLL's import library, under the name a static one would have: the programs link with
  # -static, which takes only those.
  cp "$libpq/libpq.a" "$prefix/lib/"
  cp "$libpq/libpq-fe.h" "$libpq/libpq-events.h" "$src/src/include/postgres_ext.h" \
    "$src/src/include/pg_config_ext.h" "$prefix/include/"
  mkdir -p "$prefix/lib/pkgconfig"
  cat >"$prefix/lib/pkgconfig/libpq.pc" <<PC
prefix=\${pcfiledir}/../..
Name: libpq
Description: PostgreSQL's client library (libpq.dll, for Windows)
Version: $(sed -n 's/^#define PG_VERSION "\(.*\)"/\1/p' "$src/src/include/pg_config.h")
Libs: -L\${prefix}/lib -lpq
Cflags: -I\${prefix}/include
PC
}

build_googletest() {
  local build=$1 prefix=$2
  cmake -S /usr/src/googletest -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$build" -j"$jobs" >/dev/null
  cmake --install "$build" >/dev/null
}

# The header-only libraries' own folders, so that the cross build never sees /usr/include whole
# (glibc's headers are there).
link_header_only() {
  local include=$1/header-only
  mkdir -p "$include"
  ln -sfn /usr/include/CLI "$include/CLI"
  ln -sfn /usr/include/nlohmann "$include/nlohmann"
  ln -sfn /usr/include/fmt "$include/fmt"
}

quiet() {
  local name=$1 start=$SECONDS
  shift
  echo "== $name"
  # Not under "if": errexit must stop the build at its first failing step.
  set +e
  (set -e; "$@") >"$work/$name.log" 2>&1
  local status=$?
  set -e
  if [ "$status" -ne 0 ]; then
    cat "$work/$name.log" >&2
    echo "Building $name failed" >&2
    return 1
  fi
  echo "   $((SECONDS - start)) s"
}

build_libraries() {
  local prefix=$1 work
  work=$(mktemp -d "$cache/work.XXXXXX")
  trap 'rm -rf "$work"; trap - RETURN' RETURN
  local start=$SECONDS
  fetch_sources "$work"
  # Each library's compiler output goes to a log, shown only when its build fails.
  quiet libxml2 build_libxml2 "$(ls -d "$work"/libxml2-*/)" "$prefix"
  quiet sqlite3 build_sqlite3 "$(ls -d "$work"/sqlite3-*/)" "$prefix" "$sqlite3_version"
  quiet nettle build_nettle "$(ls -d "$work"/nettle-*/)" "$prefix"
  quiet googletest build_googletest "$work/googletest" "$prefix"
  echo "Libraries built in $((SECONDS - start)) s"
}

build_postgresql_client() {
  local prefix=$1 work
  work=$(mktemp -d "$cache/work.XXXXXX")
  trap 'rm -rf "$work"; trap - RETURN' RETURN
  local start=$SECONDS
  (cd "$work" && apt-get "${apt_options[@]}" source --download-only "openssl=$openssl_version" \
    "postgresql-15=$libpq_version" >/dev/null &&
    for d in *.dsc; do dpkg-source -x --no-check "$d" >/dev/null; done)
  quiet openssl build_openssl "$(ls -d "$work"/openssl-*/)" "$prefix"
  quiet libpq build_libpq "$(ls -d "$work"/postgresql-15-*/)" "$prefix"
  echo "OpenSSL and libpq built in $((SECONDS - start)) s"
}

# build_once PREFIX FUNCTION: FUNCTION builds into PREFIX unless a finished build is there; one
# build at a time, a finished one marked by its stamp.
build_once() {
  local prefix=$1 build=$2
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -e "$prefix/.complete" ]; then
    echo "Building into $prefix"
    rm -rf "$prefix"
    "$build" "$prefix"
    touch "$prefix/.complete"
  else
    echo "Libraries from $prefix"
  fi
  flock -u 9
}

install_packages
mkdir -p "$cache"
private_apt
libxml2_version=$(source_version libxml2)
sqlite3_version=$(source_version sqlite3)
nettle_version=$(source_version nettle)
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
gcc_version=$($host-gcc-posix -dumpfullversion)
for v in libxml2_version sqlite3_version nettle_version; do
  [ -n "${!v}" ] || { echo "No source package version for ${v%_version}" >&2; exit 1; }
done
# A build's recipe is part of its key: a changed recipe builds afresh.
recipe() { declare -f "$@" | sha256sum | cut -c1-8; }
key="libxml2-$libxml2_version+sqlite3-$sqlite3_version+nettle-$nettle_version"
key+="+googletest-$gtest_version+gcc-$gcc_version+$(recipe fetch_sources build_libxml2 \
  build_sqlite3 build_nettle build_googletest)"
prefix=$cache/${key//:/_}

build_once "$prefix" build_libraries
link_header_only "$prefix"

openssl_version=$(source_version openssl bookworm)
libpq_version=$(source_version postgresql-15 bookworm)
for v in openssl_version libpq_version; do
  [ -n "${!v}" ] || { echo "No source package version for ${v%_version}" >&2; exit 1; }
done
pq_key="openssl-$openssl_version+postgresql-15-$libpq_version+gcc-$gcc_version"
pq_key+="+$(recipe build_openssl build_libpq build_postgresql_client)"
pq_key+="+$(sha256sum <<<"$windows_prefix" | cut -c1-8)"
pq_prefix=$cache/${pq_key//:/_}
build_once "$pq_prefix" build_postgresql_client

# Compiled objects are kept in ccache outside the clone, as scripts/build.sh keeps them.
if [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DKELMIR_WINDOWS_PREFIX="$prefix" -DKELMIR_POSTGRESQL_PREFIX="$pq_prefix" \
  -DKELMIR_HEADER_ONLY_INCLUDE="$prefix/header-only" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELMIR_WERROR=ON -DKELMIR_BUILD_APP=OFF \
  "${configure[@]}" >/dev/null
nice cmake --build "$dir" -j"$jobs" "$@"
