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
for flavour in normal asan; do
    echo "=== $flavour build"
    "$here/build.sh" "$flavour"
    echo "=== $flavour tests"
    if [ "$flavour" = asan ]; then
        export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1
        export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
        export LSAN_OPTIONS=suppressions="$here/lsan.supp"
    fi
    if ! ctest --test-dir "build/$flavour" --output-on-failure -j "$jobs"; then
        status=1
    fi
done

if [ -x "$here/fuzz.sh" ]; then
    echo "=== fuzzing (bounded)"
    "$here/fuzz.sh" || status=1
fi
exit $status
