#!/usr/bin/env bash
# The page's first load in the real app, on its own Xvfb display and session bus:
#   bench/page/run.sh [--binary PATH] [--dist DIR] [--runs N]
# Defaults: the app of $MORIV_BENCH_BUILD (else build-bench) and frontend/dist. Prints figures, never fails.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="${MORIV_BENCH_BUILD:-$repo/build-bench}"
args=(--binary "$build/src/moriv" --dist "$repo/frontend/dist" "$@")
for tool in xvfb-run dbus-run-session WebKitWebDriver node; do
  command -v "$tool" >/dev/null || { echo "page first load: missing $tool; skipped"; exit 0; }
done
[ -d "$repo/e2e/node_modules/selenium-webdriver" ] || { echo "page first load: e2e packages missing (npm ci in e2e/); skipped"; exit 0; }
NO_AT_BRIDGE=1 NO_COLOR=1 xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  dbus-run-session -- timeout 600 node "$here/first_load.mjs" "${args[@]}" 2> >(grep -v -e '^dbus-daemon' >&2) |
  grep -v --line-buffered '^SpiRegistry'
exit 0
