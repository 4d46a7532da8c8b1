#!/usr/bin/env bash
# The text field benchmark in the real app, on its own Xvfb display and session bus:
#   bench/fields/run.sh [--runs N]
# The app of $MORIV_BINARY (else build/src/moriv). Prints figures, never fails.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
export MORIV_BINARY="${MORIV_BINARY:-$repo/build/src/moriv}"
for tool in xvfb-run dbus-run-session WebKitWebDriver node; do
  command -v "$tool" >/dev/null || { echo "fields: missing $tool; skipped"; exit 0; }
done
[ -d "$repo/e2e/node_modules/selenium-webdriver" ] || { echo "fields: e2e packages missing (npm ci in e2e/); skipped"; exit 0; }
[ -x "$MORIV_BINARY" ] || { echo "fields: no app at $MORIV_BINARY; skipped"; exit 0; }
NO_AT_BRIDGE=1 NO_COLOR=1 xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
  dbus-run-session -- timeout 3600 node "$here/type_fields.mjs" "$@" 2> >(grep -v -e '^dbus-daemon' >&2) |
  grep -v --line-buffered '^SpiRegistry'
exit 0
