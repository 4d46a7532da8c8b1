#!/usr/bin/env bash
# Fresh Debian 12 to every test run: packages, build, back-end tests, front-end tests, end-to-end tests.
# Each stage prints its time, and a table of them closes the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/stages.sh"

stage "install packages" "$root/scripts/install-deps.sh"
# The build's own stages (npm, page, back end) are timed inside it. Here a warning in our own code
# fails the build, the fuzz targets' included.
export MORIV_WERROR=1
"$root/scripts/build.sh" --with-e2e

# sshd needs its privilege-separation folder for the SSH tests.
[[ -d /run/sshd ]] || { mkdir -p /run/sshd 2>/dev/null || sudo mkdir -p /run/sshd; }

status=0
stage "formatting" "$root/scripts/format.sh" --check || status=1

stage "back-end layout check" python3 "$root/scripts/check-backend.py" || status=1

# The Debian package of the build above (no second compile), checked by Debian's own tools; its
# unpacked program answers --version and --help.
stage "package" "$root/scripts/package.sh" || status=1

# The events the tests record are written anew each run, so a renamed test leaves no old payloads.
stage "back-end tests" bash -c 'cd "$1/build" && rm -rf contract-answers/events &&
  ctest --output-on-failure -j"$(nproc)" --timeout 300' _ "$root" || status=1

# contract.gen.ts must be what the built program's command list gives (npm run gen:contract).
# The build refreshes it, so a stale checked-in copy shows as a change against git.
stage "page contract current" bash -c 'cd "$1/frontend" && node scripts/gen-contract.mjs --check --binary "$1/build/src/moriv" &&
  { ! git -C "$1" rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
    git -C "$1" diff --exit-code -- frontend/src/shared/lib/contract.gen.ts ||
    { echo "contract.gen.ts was stale: commit the file the build wrote" >&2; false; }; }' _ "$root" || status=1

stage "fuzzing (bounded)" env FUZZ_REQUIRED=1 "$root/scripts/fuzz.sh" 10 || status=1

# The bridge contract test reads the built program's command list; here it must not skip.
stage "front-end tests" bash -c 'cd "$1/frontend" && MORIV_COMMAND_LIST_REQUIRED=1 npm test --silent' _ "$root" || status=1

# The e2e files run in shards at once, each shard under its own display and session bus (e2e/shards/).
stage "end-to-end tests" bash -c 'cd "$1/e2e" && MORIV_BINARY="$1/build/src/moriv" npm test --silent' _ "$root" || status=1

stage_summary
exit $status
