#!/usr/bin/env bash
# Installs the npm packages (when the lockfile changed) and builds the front end and the back end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/stages.sh"

npm_install() {  # folder
  local dir=$1 stamp="$1/node_modules/.moriv-lock"
  local want
  want=$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)
  if [[ ! -f $stamp || $(cat "$stamp") != "$want" ]]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    echo "$want" > "$stamp"
  fi
}

stage "npm packages" npm_install "$root/frontend"
if [[ ${1:-} == --with-e2e ]]; then
  stage "npm packages (e2e)" npm_install "$root/e2e"
  # The AI assistants the end-to-end tests start, at pinned releases (~800 MB installed).
  stage "npm packages (e2e assistants)" npm_install "$root/e2e/assistants"
fi

# What the app and the tests need; the benchmarks have their own build (bench/run.sh). A unity
# build and precompiled headers keep a clean build short; MORIV_UNITY=0 gives quicker rebuilds of
# single files while developing. Line tables only (-g1): stacks keep their functions and lines, and
# full debug info would add a quarter to every compile and triple the objects. MORIV_WERROR=1 (set
# by scripts/test.sh) makes a warning in our own code fail the build.
configure() {
  cmake -S "$root/backend" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORIV_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DMORIV_WERROR="$([[ ${MORIV_WERROR:-0} == 1 ]] && echo ON || echo OFF)" \
    -DCMAKE_UNITY_BUILD="$([[ ${MORIV_UNITY:-1} == 1 ]] && echo ON || echo OFF)" >/dev/null
}
stage "configure" configure
# The page first (both embedded builds), so its time shows apart from the C++.
pages=(generated/embedded_assets.cpp)
if ninja -C "$root/build" -t targets all | grep -q '^generated/embedded_assets_fakes.cpp:'; then
  pages+=(generated/embedded_assets_fakes.cpp)
fi
# MORIV_BUILD_JOBS caps the compile jobs on a machine that other builds share.
jobs=(${MORIV_BUILD_JOBS:+-j "$MORIV_BUILD_JOBS"})
stage "page build" ninja -C "$root/build" "${jobs[@]}" "${pages[@]}"
stage "back-end build" ninja -C "$root/build" "${jobs[@]}"
stage_summary
