#!/usr/bin/env bash
# Sets everything up, builds, and starts the monitor; an optional argument is the host to watch.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/setup.sh"
"$here/build.sh" normal >/dev/null
exec "$here/../build/normal/src/app/netvigil" "$@"
