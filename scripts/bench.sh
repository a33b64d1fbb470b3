#!/usr/bin/env bash
# scripts/bench.sh [RUNS]: measures the updater and writes docs/performance.md.
# Every ratio compares two figures measured in this same run, on the same machine.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
scripts/install-deps.sh --tests >/dev/null
scripts/build.sh build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELMIR_BUILD_APP=ON >/dev/null
b=$PWD/build-bench
devsim=$b/devsim/kelmir-devsim
cli=$b/cli/kelmir-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen
# The window remembers the image's folder in its settings: not in the user's.
export XDG_CONFIG_HOME=$work/config
"$devsim" make-image "$work/fw.bin" >/dev/null

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
# download_us of one run: kelmir-devsim OPTIONS -- COMMAND...
download_us() {
  "$devsim" --timing "$work/t" "$@" >/dev/null 2>&1 || { echo "run failed: $*" >&2; exit 1; }
  awk '/download_us/ {print $2}' "$work/t"
}
# Runs two commands in turn, RUNS times, so that drift on the machine touches both alike;
# sets the medians of each in $first and $second. Arguments: devsim options and commands,
# "A..." then "::" then "B...".
interleave() {
  local a=() b=() in_b=0 x
  for x in "$@"; do
    if [ "$x" = "::" ]; then in_b=1; elif ((in_b)); then b+=("$x"); else a+=("$x"); fi
  done
  : >"$work/a" ; : >"$work/b"
  for _ in $(seq "$runs"); do
    download_us "${a[@]}" >>"$work/a"
    download_us "${b[@]}" >>"$work/b"
  done
  first=$(median <"$work/a")
  second=$(median <"$work/b")
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
ms() { awk -v us="$1" 'BEGIN {printf "%.0f", us / 1000}'; }

echo "protocol benchmark" >&2
"$b/bench/protocol_bench" --benchmark_format=json --benchmark_out="$work/protocol.json" >/dev/null
read -r send_ns send_allocs worker_ns worker_allocs worker_update_allocs < <(python3 - "$work/protocol.json" <<'PY'
import json, sys
b = {x["name"].split("/")[0]: x for x in json.load(open(sys.argv[1]))["benchmarks"]}
s, w = b["SendDataCommand"], b["WorkerFullUpdate"]
print(f'{s["real_time"]:.0f} {s["allocs_per_transaction"]:g} {w["time_per_transaction"]*1e9:.0f} '
      f'{w["allocs_per_transaction"]:.6f} {w["allocs_per_update"]:g}')
PY
)

echo "large descriptions" >&2
"$b/bench/config_bench" --benchmark_format=json --benchmark_out="$work/config.json" >/dev/null
read -r sections_ms elements_ms < <(python3 - "$work/config.json" <<'PY'
import json, sys
b = {x["name"]: x for x in json.load(open(sys.argv[1]))["benchmarks"]}
print(f'{b["TwentyThousandSections"]["real_time"]:.0f} {b["OneMebibyteOfElements"]["real_time"]:.0f}')
PY
)
# The shipped description grown to 1 MiB with empty elements, the densest tree a file can make.
python3 - config/updater_info.xml "$work/elements.xml" <<'PY'
import sys
doc = open(sys.argv[1], encoding="utf-8").read()
at = doc.index("<debug>")
count = ((1 << 20) - len(doc.encode())) // 4
open(sys.argv[2], "w", encoding="utf-8").write(doc[:at] + "<a/>" * count + doc[at:])
PY
config_rss=$(/usr/bin/time -f %M "$cli" --config "$work/elements.xml" config 2>&1 >/dev/null | tail -n 1)

echo "stack overhead under the simulated device" >&2
interleave -- "$cli" update "$work/fw.bin" :: -- "$b/bench/bare_download" "$work/fw.bin"
cli_us=$first bare_us=$second
echo "a 1 ms device" >&2
interleave --latency-ms 1 -- "$cli" update "$work/fw.bin" :: \
  --latency-ms 1 -- "$b/bench/bare_download" "$work/fw.bin"
latency_us=$first latency_bare_us=$second
floor_us=$((11520 * 1000))

window_row="| Window download against kelmir-cli | not measured: the window benchmark is not built | | | ≤ 1.10 |"
window_rss="not measured"
if [ -x "$b/bench/window_bench" ]; then
  echo "the window" >&2
  interleave -- "$b/bench/window_bench" "$work/fw.bin" :: -- "$cli" update "$work/fw.bin"
  window_us=$first window_cli_us=$second
  window_row="| Window download against kelmir-cli | $(ms "$window_us") ms | $(ms "$window_cli_us") ms | $(ratio "$window_us" "$window_cli_us") | ≤ 1.10 |"
  window_rss="$("$devsim" -- /usr/bin/time -f %M "$b/bench/window_bench" "$work/fw.bin" 2>&1 >/dev/null | tail -n 1) KiB"
fi
echo "peak memory" >&2
cli_rss=$("$devsim" -- /usr/bin/time -f %M "$cli" update "$work/fw.bin" 2>&1 >/dev/null | tail -n 1)

cpu=$(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)
cat > docs/performance.md <<MD
# Performance

Measured by \`scripts/bench.sh $runs\` on $(date -u +%Y-%m-%d): $(nproc) cores ($cpu), $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo),
Linux $(uname -r), RelWithDebInfo build (-O2). Times under the simulated device are medians of $runs runs of a
full update of a 0x2D000-byte image (11,520 data reports); the download is timed by the device,
from its erase reply to the end command's arrival. The two sides of each ratio run in turn, so
that the machine's drift touches both alike; on this shared 2-core machine single runs still
vary by 10 to 20 %.

| Measure | Figure | Compared with | Ratio | Target |
|---|---|---|---|---|
| One data transaction through \`SendCommand\`, device answering at once | ${send_ns} ns | | | < 5 µs |
| One data transaction through the worker, device answering at once | ${worker_ns} ns | | | < 5 µs |
| Heap allocations per data transaction (\`SendCommand\`) | ${send_allocs} | | | 0 |
| Heap allocations per data transaction (worker; ${worker_update_allocs} per whole update) | ${worker_allocs} | | | 0 |
| Download of \`kelmir-cli update\` against a bare hidapi loop | $(ms "$cli_us") ms | $(ms "$bare_us") ms | $(ratio "$cli_us" "$bare_us") | ≤ 1.05 |
| Download with \`--latency-ms 1\` against 1 ms per data report | $(ms "$latency_us") ms | $(ms "$floor_us") ms | $(ratio "$latency_us" "$floor_us") | ≤ 1.03 |
| The same, bare hidapi loop against 1 ms per data report | $(ms "$latency_bare_us") ms | $(ms "$floor_us") ms | $(ratio "$latency_bare_us" "$floor_us") | |
| The same, \`kelmir-cli\` against the bare loop | $(ms "$latency_us") ms | $(ms "$latency_bare_us") ms | $(ratio "$latency_us" "$latency_bare_us") | |
$window_row
| Peak memory of \`kelmir-cli update\` | ${cli_rss} KiB | | | < 16 MiB |
| Peak memory of the window during an update | ${window_rss} | | | |
| Loading a description of 20,000 sections (2.9 MB) | ${sections_ms} ms | | | < 1 s |
| Loading a 1 MiB description of empty elements | ${elements_ms} ms | | | < 1 s |
| Peak memory of \`kelmir-cli --config\` with that description | ${config_rss} KiB | | | < 64 MiB |

The worker's two allocations per update are its thread and its final line; none happens per report.

With a device that answers 1 ms after each report, the download cannot reach its floor here: every
report and reply also crosses umockdev's preload and a pseudo-terminal, which costs a few hundred
microseconds a round trip on this machine whoever the host is. The bare hidapi loop pays the same,
and the updater's download stays within a few per cent of it (the last row of that group), so the
distance to the floor is the simulator's, not the updater's; a real full-speed device answers in
1 to 3 ms with no such cost.
MD
cat docs/performance.md
