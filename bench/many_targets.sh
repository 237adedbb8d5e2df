#!/usr/bin/env bash
# CPU and peak memory of a program echoing many targets, beside fping doing the same in the
# same run (issue: 100 targets at 5 echoes a second each stay under 5 % of a core and 30 MB).
#   bench/many_targets.sh [-s seconds] [-n targets] [-p period_ms] [-P] -- <command> [args...]
# Runs in a network namespace of its own (unshare -n, loopback only), so the targets are
# 127.0.0.1 .. 127.0.0.<n> and nothing leaves the machine. In the command's arguments,
# {targets} becomes the targets (one argument each), {targets_csv} "127.0.0.1,127.0.0.2,...",
# {seconds} the run's length (a little more than the measured time) and {period} the period; NV_BENCH_TARGETS holds the list too.
# Examples:
#   bench/many_targets.sh -- build/normal/bench/bench_many_targets_load {seconds} {period} {targets}
#   bench/many_targets.sh -- sh -c 'exec build/normal/src/daemon/netvigild --config my.conf'
# Both run for the whole time; CPU is user+system from /proc/<pid>/stat over the run less its
# first 5 s (start-up, name lookups), as % of one core; peak RSS is VmHWM. fping gets -i 1,
# since its default of 10 ms between any two requests caps it at 100 echoes a second.
# Needs root (unshare, raw sockets) and fping.
set -euo pipefail
seconds=60 targets=100 period=200 pingsockets=0
while getopts "s:n:p:P" o; do
    case $o in
    P) pingsockets=1 ;;
    s) seconds=$OPTARG ;;
    n) targets=$OPTARG ;;
    p) period=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ "${1:-}" = "--" ] && shift
[ $# -gt 0 ] || { echo "usage: $0 [-s seconds] [-n targets] [-p period_ms] [-P] -- <command...>" >&2; exit 2; }
[ "$targets" -ge 1 ] && [ "$targets" -le 254 ] || { echo "1 to 254 targets" >&2; exit 2; }

if [ "${NV_BENCH_INSIDE:-}" != 1 ]; then
    # Again inside a fresh network namespace; it vanishes with the run.
    exec env NV_BENCH_INSIDE=1 unshare -n -- "$0" -s "$seconds" -n "$targets" -p "$period" \
        $([ "$pingsockets" = 1 ] && echo -P) -- "$@"
fi
ip link set lo up
# A fresh namespace allows no ping sockets: both sides then use raw sockets. -P allows them.
[ "$pingsockets" = 1 ] && sysctl -qw net.ipv4.ping_group_range="0 2147483647"

list=()
for i in $(seq 1 "$targets"); do list+=("127.0.0.$i"); done
csv=$(IFS=,; echo "${list[*]}")
export NV_BENCH_TARGETS=$csv
args=()
for a in "$@"; do
    case $a in
    "{targets}") args+=("${list[@]}") ;;
    *) a=${a//\{targets_csv\}/$csv}; a=${a//\{seconds\}/$((seconds + 6))}; args+=("${a//\{period\}/$period}") ;;
    esac
done

ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hwm() { awk '/VmHWM/ {print $2}' "/proc/$1/status"; }

"${args[@]}" >/dev/null 2>"${TMPDIR:-/tmp}/many_targets.$$.err" &
ours=$!
fping -l -q -p "$period" -i 1 -t 1000 "${list[@]}" >/dev/null 2>&1 &
theirs=$!
trap 'kill -TERM $ours $theirs 2>/dev/null || true' EXIT

sleep 5
ours0=$(cpu $ours) theirs0=$(cpu $theirs)
sleep "$seconds"
ours1=$(cpu $ours) theirs1=$(cpu $theirs)
oursHwm=$(hwm $ours) theirsHwm=$(hwm $theirs)
kill -INT $theirs
# A command told {seconds} ends by itself a moment later; any other is stopped.
for _ in $(seq 30); do kill -0 $ours 2>/dev/null || break; sleep 0.1; done
kill -TERM $ours 2>/dev/null || true
wait $ours $theirs 2>/dev/null || true
trap - EXIT

report() {
    awk -v name="$1" -v a="$2" -v b="$3" -v t="$ticks" -v s="$seconds" -v kb="$4" 'BEGIN {
        printf "%-10s CPU %.2f s in %d s = %.2f %% of a core, peak RSS %.1f MB\n",
               name, (b - a) / t, s, (b - a) / t / s * 100, kb / 1024 }'
}
echo "$targets targets, an echo to each every $period ms, $seconds s measured (after 5 s), $([ "$pingsockets" = 1 ] && echo "ping sockets allowed" || echo "raw sockets"):"
report "command" "$ours0" "$ours1" "$oursHwm"
report "fping" "$theirs0" "$theirs1" "$theirsHwm"
echo "command's stderr: $(tail -c 300 "${TMPDIR:-/tmp}/many_targets.$$.err" | tr '\n' ' ')"
rm -f "${TMPDIR:-/tmp}/many_targets.$$.err"
