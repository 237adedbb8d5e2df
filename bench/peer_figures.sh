#!/usr/bin/env bash
# Every figure of bench/README.md that compares us with another tool, taken in one run, each
# against its peer in the same run and the same process model, with the date, the core count
# and the load average beside each part:
#   1. an echo against iputils ping: calls, instructions and CPU per echo (echo_cost.sh, both
#      socket kinds; BEFORE=<bench_icmp of another build> adds that build beside them), with
#      bench_echo_models' floors of an echo through the event loop, on one thread and on two;
#   2. the SMS alert to 10 numbers against swaks, plain and STARTTLS + AUTH, whole processes,
#      rounds alternated; the attachments' peak and CPU against swaks --attach, rounds
#      interleaved (bench_sms_alert, bench_sms_alert_tls);
#   3. 100 targets at 5 echoes a second against fping in the same run: HostEchoes and netvigild
#      in fast mode (many_targets.sh, ROUNDS runs each), and netvigild at fast_rate=20,
#      fast_lost=8 against fping -p 50; then 30 silent cuts at 20 a second beside fping at the
#      same rate (bench_fast_rule);
#   4. memory alone and beside the window against blackbox_exporter and fping (memory_states.py).
#   bench/peer_figures.sh [build dir] > figures.txt      (root; about 12 minutes)
# ROUNDS (default 7) sets the rounds of parts 1 to 3.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/normal}
rounds=${ROUNDS:-7}
stamp() { echo "-- $1: $(date -u '+%d %b %Y %H:%M UTC'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"; }

echo "peer_figures.sh at $(git rev-parse --short HEAD 2>/dev/null || echo '?'), build $build"
stamp "1. echo against ping"
extra=()
[ -n "${BEFORE:-}" ] && extra=(-b "$BEFORE")
models=()
for m in loop thread "thread --one-cpu" batch; do
    models+=(-b "$build/bench/bench_echo_models --model=$m")
done
bench/echo_cost.sh -n 2001 -r "$rounds" -c 50000 "${extra[@]}" -b "$build/bench/bench_icmp" \
    "${models[@]}"

stamp "2. SMS alert and attachments against swaks"
"$build/bench/bench_sms_alert" --benchmark_filter=Attach --benchmark_enable_random_interleaving=true \
    --benchmark_counters_tabular=true --rounds="$rounds" 2>&1 | grep -v '^Session.login_data'
"$build/bench/bench_sms_alert_tls" --benchmark_filter=none --rounds="$rounds" 2>&1 |
    grep -v '^Session.login_data\|Failed to match'

stamp "3. 100 targets against fping"
conf_dir=$(mktemp -d)
trap 'rm -rf "$conf_dir"' EXIT
for ((r = 1; r <= rounds; ++r)); do
    bench/many_targets.sh -s 30 -- "$build/bench/bench_many_targets_load" {seconds} {period} {targets} |
        sed "s/^command /HostEchoes/"
    d="$conf_dir/$r"
    mkdir -p "$d" "$d/20"
    bench/many_targets.sh -s 30 -- sh -c "printf '[monitor]\ntargets=%s\nfast=true\n' \"\$NV_BENCH_TARGETS\" >$d/Netvigil.conf && exec $build/src/daemon/netvigild --dir $d 127.0.0.1" |
        sed "s/^command /netvigild /"
    bench/many_targets.sh -s 30 -p 50 -- sh -c "printf '[monitor]\ntargets=%s\nfast=true\nfast_rate=20\nfast_lost=8\n' \"\$NV_BENCH_TARGETS\" >$d/20/Netvigil.conf && exec $build/src/daemon/netvigild --dir $d/20 127.0.0.1" |
        sed "s/^command /nvd 20\/s  /"
    echo "   load average after round $r: $(cut -d' ' -f1 /proc/loadavg)"
done
"$build/bench/bench_fast_rule" 30

stamp "4. memory alone and beside the window"
python3 bench/memory_states.py "$build" 60
stamp "end"
