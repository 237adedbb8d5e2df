#!/usr/bin/env bash
# CPU time of the real program over 60 s of monitoring the loopback host, from /proc.
#   bench/monitor_process_cpu.sh <path to netvigil> [seconds]
# The program runs offscreen from a scratch copy (its log and settings stay there), started with
# 127.0.0.1 as its argument and the controls' design values (interval 60, timeout 2).
# CPU is user+system from /proc/<pid>/stat in 10 ms ticks (over 60 s the figure is +-0.01 s);
# give more seconds for a finer one. No peer here (daemon_vs_window.py runs the peers). A
# regression: above 0.12 s a minute at the design's values (three times today's 0.04, one run
# under load; bench/README.md).
set -euo pipefail
exe=${1:?usage: $0 <netvigil> [seconds]}
seconds=${2:-60}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$exe" "$dir/netvigil"
cd "$dir"
QT_QPA_PLATFORM=offscreen NETVIGIL_MESSAGES_TO_STDERR=1 ./netvigil 127.0.0.1 2>/dev/null &
pid=$!
ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
sleep 2 # start-up is not part of the steady state
before=$(cpu)
sleep "$seconds"
after=$(cpu)
rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
kill -TERM "$pid"
wait "$pid" || true
echo "netvigil monitoring 127.0.0.1 for ${seconds} s: CPU $(awk -v a="$after" -v b="$before" \
    -v t="$ticks" -v s="$seconds" 'BEGIN {printf "%.3f s (%.3f s per minute)", (a-b)/t, (a-b)/t*60/s}'), RSS ${rss} kB"
grep -c "Link UP to 127.0.0.1" Netvigil.log >/dev/null && echo "log: $(wc -l < Netvigil.log) lines, link up reported"
