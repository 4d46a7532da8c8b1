#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (ASan + UBSan) and runs each for a bounded time.
#   scripts/fuzz.sh [seconds]     seconds per target, 10 by default
# Exits non-zero when a target finds a crash or a violated invariant; the input that did it is
# kept in build-fuzz/artifacts/. Replay one with: build-fuzz/fuzz_<target> <input file>.
# Environment: FUZZ_CXX (the clang++ to use), FUZZ_BUILD_DIR, FUZZ_REQUIRED=1 (fail instead of
# skipping when no suitable clang is installed), MORIV_WERROR=1 (warnings fail the build),
# MORIV_FUZZ_STRICT_FLOATS=0 (no longer demand reader-style float texts in mismatch messages).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-10}
[[ $seconds =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [seconds per target]" >&2; exit 2; }
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
targets=(ipc_message dispatch describe)

skip() {
  echo "fuzz: skipped: $1"
  [[ ${FUZZ_REQUIRED:-0} == 1 ]] && exit 1
  exit 0
}

# libstdc++ 12's <expected> needs a clang that implements C++20 concepts in full (19 or newer).
cxx=${FUZZ_CXX:-}
if [[ -z $cxx ]]; then
  for c in clang++-19 clang++-20 clang++-21 clang++; do
    if command -v "$c" >/dev/null; then
      major=$("$c" -dumpversion 2>/dev/null | cut -d. -f1)
      if [[ $major =~ ^[0-9]+$ ]] && ((major >= 19)); then cxx=$(command -v "$c"); break; fi
    fi
  done
fi
[[ -n $cxx ]] || skip "no clang 19 or newer (Debian packages clang-19 and libclang-rt-19-dev)"

mkdir -p "$build"
werror=OFF
[[ ${MORIV_WERROR:-0} == 1 ]] && werror=ON
# -O1 and line tables: what libFuzzer and the sanitizers' stacks need, at two thirds of the CPU
# time of the default -O2 -g (119 s against 187 s here).
cmake -S "$root/backend/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
  -DMORIV_WERROR=$werror >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; echo "fuzz: configure failed"; exit 1; }
ninja -C "$build" -j4 >"$build/build.log" 2>&1 || { tail -40 "$build/build.log"; echo "fuzz: build failed"; exit 1; }
for t in "${targets[@]}"; do
  [[ -x $build/fuzz_$t ]] || skip "$(grep -h 'Fuzz targets skipped' "$build/configure.log" || echo "fuzz_$t was not built")"
done

mkdir -p "$build/artifacts" "$build/logs"
# Symbolised stacks when a symbolizer is installed (llvm-19 ships none of its own here).
if [[ -z ${ASAN_SYMBOLIZER_PATH:-} ]] && command -v llvm-symbolizer >/dev/null; then
  export ASAN_SYMBOLIZER_PATH=$(command -v llvm-symbolizer)
fi
started=$build/logs/.started
touch "$started"
passed=0 failed=0
for t in "${targets[@]}"; do
  # New inputs go to the working corpus in the build folder; the seeds in the tree stay as they are.
  mkdir -p "$build/corpus/$t"
  log=$build/logs/$t.log
  status=0
  timeout -k 10 $((seconds + 120)) "$build/fuzz_$t" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -dict="$root/backend/fuzz/json.dict" -artifact_prefix="$build/artifacts/$t-" \
    "$build/corpus/$t" "$root/backend/fuzz/corpus/$t" >"$log" 2>&1 || status=$?
  if ((status == 0)); then
    echo "fuzz: $t ok ($(grep -a -o 'Done [0-9]* runs' "$log" | tail -1 | cut -d' ' -f2) runs in ${seconds}s)"
    passed=$((passed + 1))
  else
    echo "fuzz: $t FAILED (exit $status); log $log"
    grep -a -E -A6 'fuzz invariant violated|ERROR: (AddressSanitizer|libFuzzer|LeakSanitizer)|runtime error' "$log" | head -40 || tail -30 "$log"
    find "$build/artifacts" -name "$t-*" -newer "$started" | sed 's/^/fuzz: input kept: /'
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
((failed == 0))
