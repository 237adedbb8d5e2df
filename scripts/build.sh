#!/usr/bin/env bash
# Configures and builds one flavour into build/<flavour>: normal (default) or asan. The normal
# flavour is what the package ships, so it carries the distribution's hardening flags and
# the package test checks them.
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-normal}
case "$flavour" in
    normal) extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DNETVIGIL_HARDENING=ON) ;;
    asan) extra=(-DCMAKE_BUILD_TYPE=Debug -DNETVIGIL_SANITIZE=ON -DNETVIGIL_BENCH=OFF) ;;
    *) echo "usage: $0 [normal|asan]" >&2; exit 2 ;;
esac
# A compiler cache, when there is one, makes rebuilds of an unchanged file (another clone,
# the other flavour's unchanged headers) nearly free.
if command -v ccache >/dev/null; then
    extra+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
fi
cmake -S . -B "build/$flavour" "${extra[@]}" >/dev/null
cmake --build "build/$flavour" -j "$(nproc)"
