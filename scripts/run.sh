#!/usr/bin/env bash
# Fresh Debian 12 to a running Moriv: packages, build, start.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
exec "$root/build/src/moriv"
