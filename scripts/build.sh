#!/usr/bin/env bash
# Configures and builds one flavour into build/<flavour>: normal (default) or asan.
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-normal}
case "$flavour" in
    normal) extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
    asan) extra=(-DCMAKE_BUILD_TYPE=Debug -DNETVIGIL_SANITIZE=ON -DNETVIGIL_BENCH=OFF) ;;
    *) echo "usage: $0 [normal|asan]" >&2; exit 2 ;;
esac
cmake -S . -B "build/$flavour" "${extra[@]}" >/dev/null
cmake --build "build/$flavour" -j "$(nproc)"
