#!/usr/bin/env bash
# Installs the npm packages (when the lockfile changed) and builds the front end and the back end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

npm_install() {  # folder
  local dir=$1 stamp="$1/node_modules/.moriv-lock"
  local want
  want=$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)
  if [[ ! -f $stamp || $(cat "$stamp") != "$want" ]]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    echo "$want" > "$stamp"
  fi
}

npm_install "$root/frontend"
[[ ${1:-} == --with-e2e ]] && npm_install "$root/e2e"

cmake -S "$root/backend" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$root/build"
