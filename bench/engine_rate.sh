#!/usr/bin/env bash
# Echo rate of HostEchoes beside fping at the same rates to the same targets, in rounds that
# alternate the two (the order flips each round), all in one run:
#   bench/engine_rate.sh [-s seconds] [-r rounds] [-c "targets:period_ms ..."] [load program]
# Cases by default: 100 targets every 50 ms (2,000 echoes a second), then 300, 500 and 1000
# targets every 200 ms. Runs in a network namespace of its own (unshare -n, loopback only), the
# targets being 127.0.0.1, 127.0.0.2, ... (on into 127.0.1.x past 250), so nothing leaves the
# machine; both sides use raw sockets there. Each process runs 2 s, is measured for <seconds>,
# and runs 1 s more (so ours is still there at the end of the measure): CPU is user+system from /proc/<pid>/stat over those seconds, as % of one core; echoes
# sent and replies are counted over the process's whole run (ours waits for its last echoes,
# fping gets SIGINT and prints its per-target xmt/rcv). fping's -i (gap between any two
# requests) is half the mean gap of the case, so it never holds fping back. Timeout 1 s each.
# Needs root (unshare, raw sockets), fping and python3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
seconds=15 rounds=3 cases="100:50 300:200 500:200 1000:200"
while getopts "s:r:c:" o; do
    case $o in
    s) seconds=$OPTARG ;;
    r) rounds=$OPTARG ;;
    c) cases=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
load=${1:-$here/../build/normal/bench/bench_engine_rate_load}
[ -x "$load" ] || { echo "no load program at $load (build the normal flavour)" >&2; exit 2; }
load=$(cd "$(dirname "$load")" && pwd)/$(basename "$load")

if [ "${NV_BENCH_INSIDE:-}" != 1 ]; then
    # Again inside a fresh network namespace; it vanishes with the run.
    exec env NV_BENCH_INSIDE=1 unshare -n -- "$0" -s "$seconds" -r "$rounds" -c "$cases" "$load"
fi
ip link set lo up

warm=2
timeoutMs=1000
ticks=$(getconf CLK_TCK)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
load1() { cut -d' ' -f1 /proc/loadavg; }

# One process measured: prints "sent replied cpu% load".
measure() { # tool targets period
    local tool=$1 n=$2 period=$3 pid c0 c1 la
    local list=()
    for i in $(seq 1 "$n"); do list+=("127.0.$((i / 250)).$((i % 250 + 1))"); done
    if [ "$tool" = ours ]; then
        "$load" $((warm + seconds + 1)) "$period" "$timeoutMs" "${list[@]}" >"$work/out" 2>"$work/err" &
    else
        local gap
        gap=$(awk -v n="$n" -v p="$period" 'BEGIN { printf "%.3f", p / n / 2 }')
        fping -l -q -p "$period" -i "$gap" -t "$timeoutMs" "${list[@]}" >"$work/out" 2>"$work/err" &
    fi
    pid=$!
    sleep "$warm"
    c0=$(cpu $pid)
    sleep "$seconds"
    c1=$(cpu $pid)
    la=$(load1)
    sleep 1 # both run the same time: ours stops sending at this point by itself
    if [ "$tool" = ours ]; then
        wait $pid
        read -r _ sent _ replied _ _ _ due _ start < "$work/out"
        echo "  (ours: $due echoes due from its timers, first sent $start ms after its start)" >&2
    else
        kill -INT $pid
        wait $pid || true
        read -r sent replied < <(awk -F'[=/ ]+' '/xmt\/rcv/ { s += $6; r += $7 } END { print s + 0, r + 0 }' "$work/err" "$work/out")
    fi
    awk -v a="$c0" -v b="$c1" -v t="$ticks" -v s="$seconds" -v x="$sent" -v y="$replied" -v l="$la" \
        'BEGIN { printf "%d %d %.2f %s\n", x, y, (b - a) / t / s * 100, l }'
}

echo "engine_rate: $(nproc) cores, $seconds s measured after $warm s, $rounds rounds, $(date -u '+%F %H:%M UTC')"
for c in $cases; do
    n=${c%%:*} period=${c##*:}
    for r in $(seq 1 "$rounds"); do
        order="ours fping"
        [ $((r % 2)) = 0 ] && order="fping ours"
        for tool in $order; do
            line=$(measure "$tool" "$n" "$period")
            echo "$n $period $tool $line" >>"$work/runs"
            echo "  $n targets every $period ms, round $r, $tool: sent replied cpu% load = $line"
        done
    done
done

python3 - "$work/runs" "$seconds" <<'EOF'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    n, period, tool, sent, replied, cpu, load = line.split()
    runs.setdefault((int(n), int(period)), {}).setdefault(tool, []).append(
        (int(sent), int(replied), float(cpu), float(load)))
def fig(values, fmt):
    return "%s / %s / %s" % (fmt % min(values), fmt % statistics.median(values), fmt % max(values))
print("\n| case | side | echoes sent | replies | lost % | CPU % of a core | load average |")
print("| --- | --- | --- | --- | --- | --- | --- |")
for (n, period), tools in runs.items():
    for tool in ("ours", "fping"):
        rs = tools.get(tool, [])
        if not rs:
            continue
        lost = [100.0 * (s - r) / s if s else 100.0 for s, r, _, _ in rs]
        print("| %d targets x %g/s (%d/s) | %s | %s | %s | %s | %s | %s |" % (
            n, 1000 / period, n * 1000 // period, "HostEchoes" if tool == "ours" else "fping",
            fig([s for s, _, _, _ in rs], "%d"), fig([r for _, r, _, _ in rs], "%d"),
            fig(lost, "%.2f"), fig([c for _, _, c, _ in rs], "%.1f"),
            fig([l for _, _, _, l in rs], "%.1f")))
print("\n(min / median / max over the rounds)")
EOF
