#!/usr/bin/env bash
# What the DEGRADED windows cost: netvigild watching 100 targets by the fast rule (5 echoes a
# second each), with the rule on ([degraded] targets=true, the default) and off (targets=false),
# in the same run, in alternated rounds (the order turns each round).
#   bench/degraded_cpu.sh <netvigild> [rounds] [seconds] [targets]
# Runs in a network namespace of its own (unshare -n, loopback only): the targets are
# 127.0.0.1 .. 127.0.0.<n>, the main host 127.0.0.254. Each case is a fresh process in a fresh
# directory; CPU is user+system from /proc/<pid>/stat over `seconds` after 5 s of start-up, as
# % of one core. Prints each round's pair and the ratio, then min / median / max of the ratios.
# Needs root (unshare, raw sockets).
set -euo pipefail
exe=$(realpath "${1:?usage: $0 <netvigild> [rounds] [seconds] [targets]}")
rounds=${2:-5} seconds=${3:-60} targets=${4:-100}
if [ "${NV_BENCH_INSIDE:-}" != 1 ]; then
    exec env NV_BENCH_INSIDE=1 unshare -n -- "$0" "$exe" "$rounds" "$seconds" "$targets"
fi
ip link set lo up
list=()
for i in $(seq 1 "$targets"); do list+=("127.0.0.$i"); done
csv=$(IFS=,; echo "${list[*]}")
ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# One case: the CPU % of a core over the measured seconds.
run() {
    local degraded=$1 dir
    dir=$(mktemp -d)
    printf '[monitor]\ntargets=%s\nfast=true\n[degraded]\ntargets=%s\n' "$csv" "$degraded" \
        >"$dir/Netvigil.conf"
    "$exe" --dir "$dir" 127.0.0.254 >"$dir/out" 2>"$dir/err" &
    local pid=$!
    sleep 5
    local a b
    a=$(cpu $pid)
    sleep "$seconds"
    b=$(cpu $pid)
    kill -TERM $pid
    wait $pid 2>/dev/null || true
    if grep -q "Link DOWN\|Link DEGRADED" "$dir/out"; then
        echo "round $r ($degraded): a DOWN or DEGRADED line: the figures do not count" >&2
    fi
    rm -rf "$dir"
    awk -v a="$a" -v b="$b" -v t="$ticks" -v s="$seconds" 'BEGIN { printf "%.3f", (b - a) / t / s * 100 }'
}

echo "$targets targets at 5 echoes a second, $seconds s measured per case, $rounds rounds, load $(cut -d' ' -f1 /proc/loadavg)"
ratios=()
for r in $(seq 1 "$rounds"); do
    if [ $((r % 2)) = 1 ]; then
        on=$(run true); off=$(run false)
    else
        off=$(run false); on=$(run true)
    fi
    ratio=$(awk -v a="$on" -v b="$off" 'BEGIN { printf "%.3f", a / b }')
    ratios+=("$ratio")
    echo "round $r: with the rule $on %, without $off % of a core: x$ratio (load $(cut -d' ' -f1 /proc/loadavg))"
done
printf '%s\n' "${ratios[@]}" | sort -n | awk '{ v[NR] = $1 } END {
    printf "ratio with / without: min %.3f, median %.3f, max %.3f\n", v[1], v[int((NR + 1) / 2)], v[NR] }'
