#!/usr/bin/env bash
# Sets everything up, then builds and runs the whole suite twice: a normal build and one
# with AddressSanitizer and UndefinedBehaviorSanitizer, where any report fails the run.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here/.."
"$here/setup.sh"

# As root (CI), tests that need namespaces or raw sockets must run, never skip.
if [ "$(id -u)" -eq 0 ]; then
    export NETVIGIL_REQUIRE_PRIVILEGED=1
fi
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

status=0
passed=0
failed=0
for flavour in normal asan; do
    echo "=== $flavour build"
    "$here/build.sh" "$flavour"
    echo "=== $flavour tests"
    reports=""
    skip=()
    if [ "$flavour" = asan ]; then
        # Tests labelled "long" watch a link for minutes in real time; the sanitizers add
        # nothing there that the rest of the suite does not already cover.
        skip=(-LE long)
        # Reports also go to files, so one in a child process (the program started by a
        # test) fails the run even when that test did not look at the child's exit.
        reports=$(mktemp -d)
        chmod 1777 "$reports" # tests also run the program as an ordinary user
        export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1:log_path=$reports/asan
        export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan
        export LSAN_OPTIONS=suppressions="$here/lsan.supp":print_suppressions=0
    fi
    log=$(mktemp)
    if ! ctest --test-dir "build/$flavour" --output-on-failure -j "$jobs" "${skip[@]}" | tee "$log"; then
        status=1
    fi
    if ! grep -qE 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log"; then
        echo "ctest ran no tests in the $flavour build" >&2
        status=1
    fi
    counts=$(grep -oE '[0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
    if [ -n "$counts" ]; then
        f=$(echo "$counts" | awk '{print $1}')
        t=$(echo "$counts" | awk '{print $NF}')
        failed=$((failed + f))
        passed=$((passed + t - f))
    fi
    rm -f "$log"
    if [ -n "$reports" ]; then
        if compgen -G "$reports/*" >/dev/null; then
            echo "Sanitizer reports:" >&2
            cat "$reports"/* >&2
            status=1
            failed=$((failed + 1))
        fi
        rm -rf "$reports"
        unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS
    fi
done

if [ -x "$here/fuzz.sh" ]; then
    echo "=== fuzzing (bounded)"
    "$here/fuzz.sh" || status=1
fi
echo "tests: $passed passed, $failed failed"
exit $status
