#!/usr/bin/env bash
# Builds every libFuzzer target with clang++ into build/fuzz and runs each for a bounded time
# (NETVIGIL_FUZZ_SECONDS, default 20). Any crash, leak or sanitizer report fails the run;
# the input that caused it is kept in build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${NETVIGIL_FUZZ_SECONDS:-20}
build=build/fuzz

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DNETVIGIL_FUZZ=ON -DNETVIGIL_TESTS=OFF -DNETVIGIL_BENCH=OFF >/dev/null
cmake --build "$build" --target nv_fuzz_all -j "$(nproc)"

mkdir -p "$build/artifacts"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
found=0
for target in "$build"/tests/fuzz/fuzz_*; do
    [ -f "$target" ] && [ -x "$target" ] || continue
    found=1
    name=$(basename "$target")
    corpus=$(mktemp -d)
    if [ -d "tests/fuzz/corpus/$name" ]; then
        cp -r "tests/fuzz/corpus/$name/." "$corpus/"
    fi
    echo "--- $name (${seconds}s)"
    if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" "$corpus" \
        >"$build/artifacts/$name.log" 2>&1; then
        echo "FAILED: $name (see $build/artifacts/$name.log)"
        tail -n 40 "$build/artifacts/$name.log"
        status=1
    else
        grep -E '^stat::number_of_executed_units' "$build/artifacts/$name.log" || true
    fi
    rm -rf "$corpus"
done
if [ "$found" -eq 0 ]; then
    echo "no fuzz targets were built" >&2
    exit 1
fi
exit $status
