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
# The window remembers the image's folder in its settings, and every update is recorded in the
# history: not in the user's.
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
"$devsim" make-image "$work/fw.bin" >/dev/null
load_before=$(cut -d' ' -f1 /proc/loadavg)
reports=11520  # data reports of the embedded layout

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
# One run of kelmir-devsim OPTIONS -- COMMAND...; prints the longest device's download_us, the
# command's peak memory (KiB) and CPU time (s), and the simulator's own CPU time (s).
run_once() {
  local options=()
  while [ "$1" != "--" ]; do options+=("$1"); shift; done
  shift
  rm -rf "$work/timing" && mkdir "$work/timing"
  /usr/bin/time -o "$work/sim.usage" -f "%U %S" \
    "$devsim" --timing "$work/timing/t" "${options[@]}" -- \
    /usr/bin/time -o "$work/command.usage" -f "%M %U %S" "$@" >/dev/null 2>&1 ||
    { echo "run failed: ${options[*]} -- $*" >&2; exit 1; }
  # With several devices the simulator writes t-1, t-2, ...: the download ends with the last one.
  local us kib user sys sim_user sim_sys
  us=$(cat "$work"/timing/t* | awk '/download_us/ {if ($2 > m) m = $2} END {print m}')
  read -r kib user sys < "$work/command.usage"
  read -r sim_user sim_sys < "$work/sim.usage"
  awk -v us="$us" -v rss="$kib" -v u="$user" -v s="$sys" -v su="$sim_user" -v ss="$sim_sys" \
    'BEGIN {printf "%d %d %.2f %.2f\n", us, rss, u + s, su + ss - u - s}'
}
# Runs several commands in turn, RUNS times, so that drift on the machine touches all alike.
# Arguments: devsim options and a command, then "::" and the next, and so on. Sets, for command
# i from 0, the medians download[i], rss[i], cpu[i] and sim_cpu[i] (see run_once), and $first
# and $second to download[0] and download[1].
interleave() {
  local args=("$@") starts=(0) lengths=() i r
  for i in "${!args[@]}"; do
    if [ "${args[i]}" = "::" ]; then
      lengths+=($((i - starts[-1])))
      starts+=($((i + 1)))
    fi
  done
  lengths+=($((${#args[@]} - starts[-1])))
  for i in "${!starts[@]}"; do : >"$work/runs.$i"; done
  for r in $(seq "$runs"); do
    for i in "${!starts[@]}"; do
      run_once "${args[@]:starts[i]:lengths[i]}" >>"$work/runs.$i"
    done
  done
  download=() rss=() cpu=() sim_cpu=()
  for i in "${!starts[@]}"; do
    download+=("$(awk '{print $1}' "$work/runs.$i" | median)")
    rss+=("$(awk '{print $2}' "$work/runs.$i" | median)")
    cpu+=("$(awk '{print $3}' "$work/runs.$i" | median)")
    sim_cpu+=("$(awk '{print $4}' "$work/runs.$i" | median)")
  done
  first=${download[0]} second=${download[1]:-}
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
ms() { awk -v us="$1" 'BEGIN {printf "%.0f", us / 1000}'; }
ms1() { awk -v us="$1" 'BEGIN {printf "%.1f", us / 1000}'; }
percent() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f %%", 100 * a / b}'; }
# cores CPU_S US: CPU seconds spent over a download of US microseconds, in cores kept busy.
cores() { awk -v s="$1" -v us="$2" 'BEGIN {printf "%.2f", s * 1e6 / us}'; }
# per SECONDS N: seconds for each of N devices.
per() { awk -v s="$1" -v n="$2" 'BEGIN {printf "%.2f", s / n}'; }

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
read -r sections_ms elements_ms line_ends_ms < <(python3 - "$work/config.json" <<'PY'
import json, sys
b = {x["name"]: x for x in json.load(open(sys.argv[1]))["benchmarks"]}
print(f'{b["TwentyThousandSections"]["real_time"]:.0f} {b["OneMebibyteOfElements"]["real_time"]:.0f} '
      f'{b["OneMebibyteOfLineEnds"]["real_time"]:.0f}')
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

echo "the update history" >&2
"$b/bench/history_bench" --benchmark_repetitions="$runs" --benchmark_format=json \
  --benchmark_out="$work/history.json" >/dev/null
# Medians over the repetitions of each run's median write; one writer, then 4 at once.
read -r history_us history_four_us history_max_us history_four_max_us history_records < <(python3 - "$work/history.json" <<'PY'
import json, statistics, sys
runs = [x for x in json.load(open(sys.argv[1]))["benchmarks"] if x.get("run_type") == "iteration"]
def of(threads, key):
    return statistics.median_low([x[key] for x in runs if x["threads"] == threads])
print(f'{of(1, "write_median_us"):.0f} {of(4, "write_median_us"):.0f} {of(1, "write_max_us"):.0f} '
      f'{of(4, "write_max_us"):.0f} {max(x["records_after"] for x in runs):.0f}')
PY
)

echo "stack overhead under the simulated device" >&2
interleave -- "$cli" update "$work/fw.bin" :: -- "$b/bench/bare_download" "$work/fw.bin"
cli_us=$first bare_us=$second cli_rss=${rss[0]}
echo "a 1 ms device" >&2
interleave --latency-ms 1 -- "$cli" update "$work/fw.bin" :: \
  --latency-ms 1 -- "$b/bench/bare_download" "$work/fw.bin"
latency_us=$first latency_bare_us=$second
floor_us=$((reports * 1000))

window_row="| Window download against kelmir-cli | not measured: the window benchmark is not built | | | ≤ 1.10 |"
window_rss="not measured"
if [ -x "$b/bench/window_bench" ]; then
  echo "the window" >&2
  interleave -- "$b/bench/window_bench" "$work/fw.bin" :: -- "$cli" update "$work/fw.bin"
  window_us=$first window_cli_us=$second
  window_row="| Window download against kelmir-cli | $(ms "$window_us") ms | $(ms "$window_cli_us") ms | $(ratio "$window_us" "$window_cli_us") | ≤ 1.10 |"
  window_rss="${rss[0]} KiB"
fi

# Several devices: update --all against a bare loop with a thread per device, first with the
# simulator answering at once, then with 2 ms per reply, where its one handler thread idles.
counts=(1 2 4 8)
several=()
for n in "${counts[@]}"; do
  several+=(--devices "$n" -- "$cli" update --all "$work/fw.bin" ::
            --devices "$n" -- "$b/bench/bare_download" --all "$work/fw.bin" ::)
done
echo "several devices, answering at once" >&2
interleave "${several[@]:0:${#several[@]}-1}"
at_once=""
for i in "${!counts[@]}"; do
  n=${counts[i]} us=${download[2 * i]} bare=${download[2 * i + 1]}
  at_once+="| $n | $(ms "$us") ms | $(ms "$bare") ms | $(ratio "$us" "$bare") |"
  at_once+=" $(awk -v n="$n" -v r="$reports" -v us="$us" 'BEGIN {printf "%.0f", n * r * 1e6 / us}') |"
  at_once+=" $(awk -v c="${cpu[2 * i]}" -v s="${sim_cpu[2 * i]}" -v n="$n" -v r="$reports" \
    'BEGIN {printf "%.0f", (c + s) * 1e6 / (n * r)}') µs | $(cores "${sim_cpu[2 * i]}" "$us") |"$'\n'
done
four_us=${download[4]} four_bare_us=${download[5]} four_rss=${rss[4]}
four_cpu=$(per "${cpu[4]}" 4) four_bare_cpu=$(per "${cpu[5]}" 4)

several=()
for n in "${counts[@]}"; do
  several+=(--devices "$n" --latency-ms 2 -- "$cli" update --all "$work/fw.bin" ::)
done
several+=(--devices 8 --latency-ms 2 -- "$b/bench/bare_download" --all "$work/fw.bin")
echo "several devices, 2 ms each" >&2
interleave "${several[@]}"
slow=""
for i in "${!counts[@]}"; do
  slow+="| ${counts[i]} | $(ms "${download[i]}") ms | $(ratio "${download[i]}" "${download[0]}") |"
  slow+=" $(per "${cpu[i]}" "${counts[i]}") s | $(cores "${sim_cpu[i]}" "${download[i]}") |"$'\n'
done
slow_one_us=${download[0]} slow_four_us=${download[2]} slow_eight_us=${download[3]}
slow_eight_bare_us=${download[4]}

echo "the central history's queries" >&2
central=$(scripts/bench-central-query.sh "$b" "$((runs * 3))")

load_after=$(cut -d' ' -f1 /proc/loadavg)
cpu_model=$(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)
cat > docs/performance.md <<MD
# Performance

Measured by \`scripts/bench.sh $runs\` on $(date -u +%Y-%m-%d): $(nproc) cores ($cpu_model), $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo),
Linux $(uname -r), RelWithDebInfo build (-O2). Times under the simulated device are medians of $runs runs of a
full update of a 0x2D000-byte image (11,520 data reports); the download is timed by the device,
from its erase reply to the end command's arrival. The two sides of each ratio run in turn, so
that the machine's drift touches both alike; on this shared 2-core machine single runs still
vary by 10 to 20 %, and more while other work runs on it (load average $load_before when this run
started, $load_after when it ended).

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
| Download of 4 devices by \`kelmir-cli update --all\` against a bare hidapi loop with a thread per device | $(ms "$four_us") ms | $(ms "$four_bare_us") ms | $(ratio "$four_us" "$four_bare_us") | ≤ 1.05 |
| Download of 4 devices against one by \`kelmir-cli update --all\`, \`--latency-ms 2\` | $(ms "$slow_four_us") ms | $(ms "$slow_one_us") ms | $(ratio "$slow_four_us" "$slow_one_us") | ≤ 1.15 |
| The same on 8 devices, against the bare loop on 8 | $(ms "$slow_eight_us") ms | $(ms "$slow_eight_bare_us") ms | $(ratio "$slow_eight_us" "$slow_eight_bare_us") | |
| Peak memory of \`kelmir-cli update --all\` on 4 devices | ${four_rss} KiB | | | < 24 MiB |
| CPU time of \`kelmir-cli update --all\` per device on 4 devices, against the bare loop | ${four_cpu} s | ${four_bare_cpu} s | $(ratio "$four_cpu" "$four_bare_cpu") | |
| Loading a description of 20,000 sections (2.9 MB) | ${sections_ms} ms | | | < 1 s |
| Loading a 1 MiB description of empty elements | ${elements_ms} ms | | | < 1 s |
| Peak memory of \`kelmir-cli --config\` with that description | ${config_rss} KiB | | | < 64 MiB |
| Loading a 1 MiB start-up text of \`&#13;&#10;\` | ${line_ends_ms} ms | | | < 100 ms |
| Recording an update in a history of 10,000 updates, against the download of \`kelmir-cli update\` | $(ms1 "$history_us") ms | $(ms "$cli_us") ms | $(percent "$history_us" "$cli_us") | |
| The same with 4 updates recording at once, each | $(ms1 "$history_four_us") ms | $(ms "$cli_us") ms | $(percent "$history_four_us" "$cli_us") | |

The worker's two allocations per update are its thread and its final line; none happens per report.

Recording an update (\`history_bench\`) is timed as an update pays it, once at its end: a
connection of its own, the schema check, the insert under its three indexes, the commit and the
close, into a database on this machine's disk ($(df --output=fstype "$work" | tail -n 1)) that
already holds 10,000 updates (${history_records} when the benchmark ended). Its figures are the
median write of each run and the median of those over the runs. About half of a write is CPU (a
new connection reads the schema again), the rest waits for the disk: the commit syncs the
write-ahead log, and the last connection to close copies the log into the database, syncs both
and deletes the log, about five syncs a record. The longest single write of a run took
$(ms1 "$history_max_us") ms. With 4 updates recording at once a write mostly finds another
connection still open and leaves the copying to it, so its median is lower; but one that finds the
write lock taken sleeps in SQLite's busy wait, and the longest took $(ms1 "$history_four_max_us") ms,
still a small share of an update that lasts seconds.

With a device that answers 1 ms after each report, the download cannot reach its floor here: every
report and reply also crosses umockdev's preload and a pseudo-terminal, which costs a few hundred
microseconds a round trip on this machine whoever the host is. The bare hidapi loop pays the same,
and the updater's download stays within a few per cent of it (the last row of that group), so the
distance to the floor is the simulator's, not the updater's; a real full-speed device answers in
1 to 3 ms with no such cost.

## Several devices

\`kelmir-cli update --all\` on 1 to 8 simulated devices (\`--devices N\`), and the bare hidapi loop
driving the same devices from a thread each (\`bare_download --all\`). A run's download time is
the longest of its devices' downloads, each timed by its device as above (the devices start within
a few milliseconds of each other). CPU per round trip is the CPU time of the whole run, host and
simulator, over the data reports of all devices; the simulator's CPU is the harness's own CPU time
over the download time, in cores kept busy.

With the device answering at once:

| Devices | \`kelmir-cli\` | Bare loop | Ratio | Round trips a second, all devices | CPU per round trip | Simulator's CPU (cores) |
|---|---|---|---|---|---|---|
${at_once}
With \`--latency-ms 2\`:

| Devices | \`kelmir-cli\` | Against one device | \`kelmir-cli\` CPU per device | Simulator's CPU (cores) |
|---|---|---|---|---|
${slow}
Where the simulator is the limit: every round trip of every device goes through the harness's one
umockdev thread, which runs all the handlers one write at a time, and through umockdev's preload in
the host process, which hands each write over to that thread and waits for its answer; reading the
report out of the host process is itself an exchange over a socket. All this costs about 0.2 ms of
CPU a round trip, most of it in the kernel on behalf of the preload and charged to the host's
process: the updater's CPU per device is really the preload's, the bare loop spends as much (the
CPU row of the first table), and the updater's own work is well under a microsecond a report (the
first rows). With the device answering at once, from 2 devices on the round trips of all devices
queue for that one thread: the total stays at a few thousand round trips a second whatever the
number of devices, the thread works about half of the time and waits on the exchanges the rest,
and the download time grows in proportion to the devices, for the bare loop just as for the
updater. That growth is the simulator's. With 2 ms per reply the devices mostly wait and the
thread is far from full: 4 devices take about as long as one, so the updater runs them side by
side and serialises nothing. At 8, the CPU of the round trips (more than half a core for the
simulator alone) competes with everything else on the 2 cores, and the bare loop slows down as
much (the last row of that group). Real devices cost the host no such CPU: each waits on its own
USB transfers.

${central}
MD
cat docs/performance.md
