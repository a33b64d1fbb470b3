#!/usr/bin/env bash
# scripts/test-windows.sh [DIR]: builds the Windows programs, their packages and their tests
# (scripts/build-windows.sh) into DIR (build-windows/) and runs the tests under Wine, in fresh
# Wine prefixes. Wine is not Windows: a pass here does not replace a run on a Windows machine.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-windows}
# The tests against the simulated device need the kelmir-devsim of a Linux build (scripts/build.sh).
devsim=${KELMIR_DEVSIM:-$PWD/build/devsim/kelmir-devsim}
[ -x "$devsim" ] || devsim=""
scripts/build-windows.sh "$dir" -DKELMIR_DEVSIM="$devsim"

export WINEPREFIX=$PWD/$dir/wine-prefix WINEDEBUG=-all
# A wineserver left from an earlier run would serve the old prefix; none may outlive this one.
/usr/lib/wine/wineserver -k 2>/dev/null || true
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
# Every prefix of the tests (wine-prefix-*) is made again on first use.
rm -rf "$WINEPREFIX" "$WINEPREFIX".* "$WINEPREFIX"-*
start=$SECONDS
ctest --test-dir "$dir" --output-on-failure -j2
echo "Tests under Wine in $((SECONDS - start)) s"
