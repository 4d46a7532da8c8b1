#!/usr/bin/env bash
# Fresh Debian 12 to every test run: packages, build, back-end tests, front-end tests, end-to-end tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" --with-e2e

# sshd needs its privilege-separation folder for the SSH tests.
[[ -d /run/sshd ]] || { mkdir -p /run/sshd 2>/dev/null || sudo mkdir -p /run/sshd; }

status=0
echo "== formatting"
"$root/scripts/format.sh" --check || status=1

echo "== back-end tests"
(cd "$root/build" && ctest --output-on-failure -j"$(nproc)" --timeout 300) || status=1

echo "== fuzzing (bounded)"
FUZZ_REQUIRED=1 "$root/scripts/fuzz.sh" 10 || status=1

echo "== front-end tests"
# The bridge contract test reads the built program's command list; here it must not skip.
(cd "$root/frontend" && MORIV_COMMAND_LIST_REQUIRED=1 npm test --silent) || status=1

echo "== end-to-end tests"
(cd "$root/e2e" && MORIV_BINARY="$root/build/src/moriv" \
  dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" npm test --silent) || status=1

exit $status
