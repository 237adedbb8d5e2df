#!/usr/bin/env bash
# What one echo costs our echo loop (bench_icmp --echo-child: TPing.SendPing in a loop, as the
# program sends) and iputils ping (-i 0 -q), in the same run, both sides whole processes started
# the same way:
#   - system calls per echo (strace -c -f) and user-space instructions per echo (valgrind
#     callgrind; this VM has no hardware counters for perf stat -e instructions, which is tried
#     first and used when it counts): N echoes and 1 echo, the difference over N-1;
#   - user+system CPU per echo, R rounds of C echoes, the sides alternated (the order turns each
#     round), each started by bench_launch (the kernel's accounting of the finished child), less
#     a one-echo run of the same side in the same round; min / median / max and the ratio to
#     ping round by round.
# Both socket kinds: ping sockets allowed, then not (raw sockets, as root). Runs in a network
# namespace of its own holding only loopback.
#   bench/echo_cost.sh [-n N] [-r R] [-c C] [-b 'PROGRAM [ARGS]']... (root)
# Several -b give several sides beside ping in the same run: builds of bench_icmp (before/after),
# or bench_echo_models with its --model, the least an echo through a Qt event loop can cost.
# Each PROGRAM takes --echo-child=N.
# A regression: more system calls per echo than today's 3, instructions per echo above today's
# figure by a tenth, or a median CPU ratio to ping above today's by a tenth.
set -euo pipefail
cd "$(dirname "$0")/.."
n=2001
rounds=7
count=50000
benches=()
while getopts "n:r:c:b:" opt; do
    case $opt in
        n) n=$OPTARG ;;
        r) rounds=$OPTARG ;;
        c) count=$OPTARG ;;
        b) benches+=("$OPTARG") ;;
        *) echo "usage: $0 [-n N] [-r R] [-c C] [-b 'program [args]']..." >&2; exit 2 ;;
    esac
done
[ ${#benches[@]} -gt 0 ] || benches=(build/normal/bench/bench_icmp)
if [ "${ECHO_COST_INSIDE:-}" != 1 ]; then
    [ "$(id -u)" = 0 ] || { echo "$0: needs root (a network namespace, raw sockets)" >&2; exit 1; }
    args=(-n "$n" -r "$rounds" -c "$count")
    for b in "${benches[@]}"; do
        read -r program rest <<<"$b"
        args+=(-b "$(readlink -f "$program")${rest:+ $rest}")
    done
    exec env ECHO_COST_INSIDE=1 unshare -n "$0" "${args[@]}"
fi
ip link set lo up
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# valgrind refuses a program with file capabilities; a plain copy run as root takes the socket
# kind the namespace allows, as the original would.
cp /usr/bin/ping "$work/ping"

calls() { # total system calls of a command, threads included
    strace -f -c -o "$work/strace" "$@" >/dev/null 2>&1 || true
    awk '$NF == "total" {print $4}' "$work/strace"
}
by_call() { # the per-call counts of the last strace, name=count
    awk '/^-/ {on = !on; next} on && NF >= 5 {print $NF "=" $4}' \
        "$work/strace" | sort
}
instructions() { # user-space instructions of a command
    if perf stat -x, -e instructions:u -o "$work/perf" "$@" >/dev/null 2>&1 &&
        grep -q '^[0-9]' "$work/perf"; then
        cut -d, -f1 "$work/perf" | head -1
        return
    fi
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" >/dev/null 2>"$work/vg" || true
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/vg"
}
# The launcher beside the last bench_icmp given (this build's), else the normal build's.
launch=$(dirname "${benches[-1]%% *}")/bench_launch
[ -x "$launch" ] || launch=$(readlink -f build/normal/bench/bench_launch)
[ -x "$launch" ] || { echo "$0: no bench_launch (build the benchmarks)" >&2; exit 1; }
cpu_us() { # user+system CPU of a command in microseconds, from the launcher's report
    "$launch" 3 "$@" 3>"$work/report" >/dev/null 2>&1 || true
    awk '$1 == "status" {print $4 + $6}' "$work/report"
}
spread() { # min / median / max of the numbers on standard input
    sort -g | awk '{v[NR] = $1} END {m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
        printf "%.2f / %.2f / %.2f", v[1], m, v[NR]}'
}
per_echo() { awk -v a="$1" -v b="$2" -v n="$n" 'BEGIN {printf "%.1f", (a - b) / (n - 1)}'; }

echo "echo_cost.sh: $(date -u '+%d %b %Y %H:%M UTC'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), $n echoes less 1"
for kind in ping raw; do
    if [ $kind = ping ]; then
        sysctl -qw net.ipv4.ping_group_range="0 2147483647"
    else
        sysctl -qw net.ipv4.ping_group_range="1 0"
    fi
    echo "$kind socket:"
    sides=("ping:$work/ping -c %N -i 0 -q 127.0.0.1")
    for b in "${benches[@]}"; do sides+=("$b:$b --echo-child=%N"); done
    for side in "${sides[@]}"; do
        name=${side%%:*}
        cmd=${side#*:}
        # shellcheck disable=SC2086
        c1=$(calls ${cmd//%N/1})
        # shellcheck disable=SC2086
        cn=$(calls ${cmd//%N/$n})
        list=$(by_call | tr '\n' ' ')
        # shellcheck disable=SC2086
        i1=$(instructions ${cmd//%N/1})
        # shellcheck disable=SC2086
        in=$(instructions ${cmd//%N/$n})
        printf '  %-60s %6s calls/echo %8s instructions/echo\n' "$name" \
            "$(per_echo "$cn" "$c1")" "$(per_echo "$in" "$i1")"
        echo "      calls over $n echoes: $list"
    done
    # CPU: the sides in turn, the order turning each round.
    rm -f "$work"/cpu.*
    for ((round = 0; round < rounds; ++round)); do
        for ((k = 0; k < ${#sides[@]}; ++k)); do
            i=$(((k + round) % ${#sides[@]}))
            cmd=${sides[$i]#*:}
            # shellcheck disable=SC2086
            many=$(cpu_us ${cmd//%N/$count})
            # shellcheck disable=SC2086
            one=$(cpu_us ${cmd//%N/1})
            awk -v a="$many" -v b="$one" -v n="$count" 'BEGIN {printf "%.4f\n", (a - b) / (n - 1)}' \
                >>"$work/cpu.$i"
        done
        echo "$(cut -d' ' -f1 /proc/loadavg)" >>"$work/load"
    done
    echo "  CPU per echo less start-up, $rounds rounds of $count echoes (min / median / max; ratio to ping round by round):"
    for ((i = 0; i < ${#sides[@]}; ++i)); do
        line="$(spread <"$work/cpu.$i") us"
        if [ "$i" -gt 0 ]; then
            line="$line; ratio $(paste "$work/cpu.$i" "$work/cpu.0" | awk '{print $1 / $2}' | spread)"
        fi
        printf '    %-58s %s\n' "${sides[$i]%%:*}" "$line"
    done
    echo "    load average (1 min) after each round: $(tr '\n' ' ' <"$work/load")"
    rm -f "$work/load"
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
