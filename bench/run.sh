#!/usr/bin/env bash
# Builds what the benchmarks need and runs them, printing each figure next to its baseline:
#   1. start-up: process start until the window "main" is mapped, against a bare WebKitGTK window
#      (first run on an empty HOME, then warm on a HOME that has run once);
#   2. page calls: sequential get_os_locale calls from the page, against a bare message handler
#      (running its own loop, and driven by WebDriver exactly as the app is), plus the bare handler
#      with the app's layers added one at a time (where the time goes);
#   2b. bench_ipc_host: the host's per-call work (parse, permissions, dispatch, answer) without WebKit;
#   3. bench_db (history commands against the sqlite3 shell).
#
#   bench/run.sh [--runs N] [--calls N] [--no-build] [--skip-db] [--skip-calls] [--skip-page] [--app BINARY] [--before BINARY]
#
# --app times another build of the app against the bare peers of this build; --before BINARY also
# times a second build of the app in the start-up runs and the page-call rounds, interleaved with
# the others (a before/after in one sitting); --skip-calls leaves out the page calls (2., 2b.), --skip-page the page's first load (4.)
#
# Environment: MORIV_BENCH_BUILD (build folder, default build-bench). Runs on its own Xvfb display
# and session bus. Benchmarks never fail the build: a figure that cannot be taken is reported.
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/.." && pwd)"
build="${MORIV_BENCH_BUILD:-$repo/build-bench}"
runs=5
calls=1000
do_build=1
do_db=1
do_page=1
do_calls=1
app_arg=""
before=""
inner=0
args=("$@")
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --calls) calls="$2"; shift 2 ;;
    --no-build) do_build=0; shift ;;
    --skip-db) do_db=0; shift ;;
    --skip-page) do_page=0; shift ;;
    --skip-calls) do_calls=0; shift ;;
    --app) app_arg="$2"; shift 2 ;;
    --before) before="$2"; shift 2 ;;
    --inner) inner=1; shift ;;
    *) echo "usage: bench/run.sh [--runs N] [--calls N] [--no-build] [--skip-db] [--skip-calls] [--skip-page] [--app BINARY] [--before BINARY]" >&2; exit 2 ;;
  esac
done

app="${app_arg:-$build/src/moriv}"
bare="$build/bench/bench_bare_view"
watch="$build/bench/bench_window_watch"

if [ "$inner" = 0 ]; then
  if [ "$do_build" = 1 ]; then
    if [ ! -f "$build/build.ninja" ]; then
      cmake -S "$repo/backend" -B "$build" -G Ninja >/dev/null || exit 1
    fi
    targets=(moriv bench_db bench_bare_view bench_window_watch bench_ipc_host)
    if ! ninja -C "$build" -j4 "${targets[@]}"; then
      # A front end in the middle of a change: embed the last built one instead.
      echo "== build failed; retrying with the existing frontend/dist embedded" >&2
      cmake -S "$repo/backend" -B "$build" -G Ninja -DMORIV_BUILD_FRONTEND=OFF >/dev/null &&
        ninja -C "$build" -j4 "${targets[@]}" || exit 1
    fi
  fi
  if [ ! -d "$repo/e2e/node_modules/selenium-webdriver" ]; then
    (cd "$repo/e2e" && npm ci --silent) || echo "== e2e packages missing; the app's page-call run will fail" >&2
  fi
  for tool in xvfb-run dbus-run-session WebKitWebDriver node; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
  done
  # Same display size for both programs; the app's 1400 x 900 window fits.
  # The session bus's own chatter is left out of the report.
  xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" dbus-run-session -- \
    "$0" "${args[@]}" --inner --no-build 2> >(grep -v -e '^dbus-daemon' >&2) |
    grep -v --line-buffered '^SpiRegistry'
  exit 0
fi

# ---- inside Xvfb and a session bus ----
export NO_AT_BRIDGE=1 NO_COLOR=1
work="$(mktemp -d "${TMPDIR:-/tmp}/moriv-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{a[NR]=$1} END {if (NR==0) print "nan"; else if (NR%2) print a[(NR+1)/2]; else printf "%.3f\n", (a[NR/2]+a[NR/2+1])/2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b+0 > 0 && a != "nan") printf "%.2f", a/b; else print "n/a" }'; }
# Median of the ratios of runs taken side by side (file $1 over file $2, line by line): steadier than
# the ratio of medians when the machine's load drifts during the run.
paired() {
  local r
  r=$(paste "$1" "$2" | awk 'NF == 2 && $2 > 0 { print $1 / $2 }' | median)
  awk -v r="$r" 'BEGIN { if (r == "nan") print "n/a"; else printf "%.2f", r }'
}

# Runs one program under the watcher with HOME at $1; prints the milliseconds or nothing.
time_window() {
  local home="$1" title="$2" width="$3"; shift 3
  mkdir -p "$home"
  env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    "$watch" --title "$title" --min-width "$width" --timeout 60 -- "$@" 2>>"$work/startup.log" |
    tee -a "$work/startup.seen.${seen:-$title}" | sed -n 's/^mapped_ms=\([0-9.]*\).*/\1/p'
}

echo "== machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); app $app${before:+, before $before}"
echo
echo "== 1. start-up: process start until the window is mapped (ms), $runs runs each, interleaved"
: >"$work/bare.first"; : >"$work/app.first"; : >"$work/bare.warm"; : >"$work/app.warm"
: >"$work/before.first"; : >"$work/before.warm"
for i in $(seq 1 "$runs"); do
  time_window "$work/bare-first-$i" Bare 800 "$bare" >>"$work/bare.first"
  time_window "$work/app-first-$i" Moriv 800 "$app" >>"$work/app.first"
  [ -z "$before" ] || seen=before time_window "$work/before-first-$i" Moriv 800 "$before" >>"$work/before.first"
done
# Warm: a HOME that has run once already (web data, caches and database in place).
time_window "$work/bare-warm" Bare 800 "$bare" >/dev/null
time_window "$work/app-warm" Moriv 800 "$app" >/dev/null
[ -z "$before" ] || seen=before time_window "$work/before-warm" Moriv 800 "$before" >/dev/null
for i in $(seq 1 "$runs"); do
  time_window "$work/bare-warm" Bare 800 "$bare" >>"$work/bare.warm"
  time_window "$work/app-warm" Moriv 800 "$app" >>"$work/app.warm"
  [ -z "$before" ] || seen=before time_window "$work/before-warm" Moriv 800 "$before" >>"$work/before.warm"
done
for kind in first warm; do
  b=$(median <"$work/bare.$kind"); a=$(median <"$work/app.$kind")
  label=$([ "$kind" = first ] && echo "first run (empty HOME)" || echo "warm (HOME used before)")
  printf '  %-24s bare %6.0f   app %6.0f   ratio %s, paired %s (target <= 1.3)\n' "$label" "$b" "$a" \
    "$(ratio "$a" "$b")" "$(paired "$work/app.$kind" "$work/bare.$kind")"
  printf '  %-24s bare runs: %s\n' "" "$(tr '\n' ' ' <"$work/bare.$kind")"
  printf '  %-24s app runs:  %s\n' "" "$(tr '\n' ' ' <"$work/app.$kind")"
  if [ -n "$before" ]; then
    o=$(median <"$work/before.$kind")
    printf '  %-24s before %6.0f   ratio %s, paired %s; after / before paired %s\n' "" "$o" "$(ratio "$o" "$b")" \
      "$(paired "$work/before.$kind" "$work/bare.$kind")" "$(paired "$work/app.$kind" "$work/before.$kind")"
    printf '  %-24s before runs: %s\n' "" "$(tr '\n' ' ' <"$work/before.$kind")"
  fi
done
first_app=$(sed -n 's/.*first_ms=//p' "$work/startup.seen.Moriv" | median)
printf '  %-24s app %s ms (median of all app runs; the splash window)\n' "first window on screen" "$(printf '%.0f' "$first_app" 2>/dev/null || echo n/a)"
echo "  windows timed (count, size): $(sed -n 's/.*size=\([0-9x]*\).*/\1/p' "$work"/startup.seen.* | sort | uniq -c | tr -s ' \n' ' ')"
echo "  load average now: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ ! -s "$work/app.first" ]; then
  echo "  the app's window was not seen; its log:"; tail -n 20 "$work/startup.log" | sed 's/^/    /'
fi

if [ "$do_calls" = 1 ]; then
echo
rounds=$(( runs + 2 ))
echo "== 2. page calls: $calls sequential calls after 50 warm-up calls, $rounds rounds, interleaved"
echo "   (ms per call; each figure is the median over the rounds)"
modes=(immediate json hop dispatcher)
for m in app-all before-all driven "${modes[@]}"; do : >"$work/calls.$m"; done
field() { node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>{for(const l of s.split("\n")){try{const o=JSON.parse(l);if(o[process.argv[1]]!==undefined){console.log(o[process.argv[1]]);}}catch{}}})' "$1"; }
for r in $(seq 1 "$rounds"); do
  for m in "${modes[@]}"; do
    env HOME="$work/bare-calls" XDG_DATA_HOME="$work/bare-calls/data" XDG_CACHE_HOME="$work/bare-calls/cache" \
      timeout 120 "$bare" --calls "$calls" --warmup 50 --mode "$m" $([ "$m" = hop ] || [ "$m" = dispatcher ] && echo --trace) \
        2>>"$work/calls.log" >>"$work/calls.$m"
  done
  timeout 150 node "$here/ipc_app.mjs" "$app" "$calls" 50 2>>"$work/calls.log" >>"$work/calls.app-all"
  [ -z "$before" ] || timeout 150 node "$here/ipc_app.mjs" "$before" "$calls" 50 2>>"$work/calls.log" >>"$work/calls.before-all"
  timeout 150 node "$here/ipc_app.mjs" "$bare" "$calls" 50 --bare 2>>"$work/calls.log" >>"$work/calls.driven"
done
grep -v '"cmd":"plugin:app|version"' "$work/calls.app-all" >"$work/calls.app"
grep '"cmd":"plugin:app|version"' "$work/calls.app-all" >"$work/calls.app-main"
grep -v '"cmd":"plugin:app|version"' "$work/calls.before-all" >"$work/calls.before"
grep '"cmd":"plugin:app|version"' "$work/calls.before-all" >"$work/calls.before-main"
printf '  %-40s %8s %8s %8s %8s\n' "" median p90 p99 mean
fmt() { awk '{ if ($1 == "nan") print "n/a"; else printf "%.3f\n", $1 }'; }
row() {
  local label="$1" file="$2"
  printf '  %-40s %8s %8s %8s %8s   (%s rounds)\n' "$label" \
    "$(field median <"$file" | median | fmt)" "$(field p90 <"$file" | median | fmt)" \
    "$(field p99 <"$file" | median | fmt)" "$(field mean <"$file" | median | fmt)" "$(field median <"$file" | wc -l)"
}
row "bare handler, immediate answer" "$work/calls.immediate"
row "bare + the app's JSON parse and answer" "$work/calls.json"
row "bare + JSON + worker thread and back" "$work/calls.hop"
row "bare + JSON + command registry" "$work/calls.dispatcher"
row "bare, driven by WebDriver like the app" "$work/calls.driven"
# Where the hop's time goes on the host (bare_view.cpp --trace), median over the rounds.
trace() { node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>{const r=[];for(const l of s.split("\n")){try{const o=JSON.parse(l);if(o.trace)r.push(o.trace);}catch{}}if(!r.length){console.log("n/a");return;}const m=(k)=>r.map(t=>t[k]).sort((a,b)=>a-b)[Math.floor((r.length-1)/2)];console.log(`to the worker ${m("toWorkerUs")}, task ${m("taskUs")}, back to the main loop ${m("toMainUs")} us (p90 ${m("toWorkerP90Us")} / ${m("toMainP90Us")})`);})'; }
printf '  %-40s %s\n' "host side of the hop, plain queue" "$(trace <"$work/calls.hop")"
printf '  %-40s %s\n' "host side of the hop, command thread" "$(trace <"$work/calls.dispatcher")"
row "app: invoke('get_os_locale')" "$work/calls.app"
row "app: invoke('plugin:app|version'), main" "$work/calls.app-main"
if [ -n "$before" ]; then
  row "before: invoke('get_os_locale')" "$work/calls.before"
  row "before: invoke('plugin:app|version')" "$work/calls.before-main"
fi
bm=$(field median <"$work/calls.immediate" | median); am=$(field median <"$work/calls.app" | median)
bp=$(field p99 <"$work/calls.immediate" | median); ap=$(field p99 <"$work/calls.app" | median)
field median <"$work/calls.immediate" >"$work/m.bare"; field median <"$work/calls.app" >"$work/m.app"
echo "  ratio app / bare: median $(ratio "$am" "$bm") (target <= 1.2), paired by round $(paired "$work/m.app" "$work/m.bare"), p99 $(ratio "$ap" "$bp")"
dm=$(field median <"$work/calls.driven" | median); field median <"$work/calls.driven" >"$work/m.driven"
echo "  ratio app / bare driven by WebDriver: median $(ratio "$am" "$dm"), paired by round $(paired "$work/m.app" "$work/m.driven")"
if [ -n "$before" ]; then
  om=$(field median <"$work/calls.before" | median); field median <"$work/calls.before" >"$work/m.before"
  echo "  ratio before / bare: median $(ratio "$om" "$bm"), paired by round $(paired "$work/m.before" "$work/m.bare");" \
       "after / before paired by round $(paired "$work/m.app" "$work/m.before")"
fi
echo "  per-round medians, bare: $(fmt <"$work/m.bare" | tr '\n' ' ')"
echo "  per-round medians, bare driven: $(fmt <"$work/m.driven" | tr '\n' ' ')"
echo "  per-round medians, app:  $(fmt <"$work/m.app" | tr '\n' ' ')"
[ -z "$before" ] || echo "  per-round medians, before: $(fmt <"$work/m.before" | tr '\n' ' ')"
# What each page did on its own while it was timed (see ipc_app.mjs).
pagestate() { node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>{const r=[];for(const l of s.split("\n")){try{const o=JSON.parse(l);if(o.page)r.push(o.page);}catch{}}if(!r.length){console.log("n/a");return;}const m=(f)=>r.map(f).sort((a,b)=>a-b)[Math.floor((r.length-1)/2)];const cls=[...new Set(r.flatMap(p=>(p.atStart||p).animated))];console.log(`1 s after start-up: animations running ${m(p=>(p.atStart||p).animations)}${cls.length?" ("+cls.join(", ")+")":""}, zero-delay tasks in 200 ms ${m(p=>(p.atStart||p).turnsIn200ms)}; at rest after ${m(p=>p.restMs||0)} ms more (${m(p=>p.turnsIn200ms)} tasks in 200 ms)`);})'; }
echo "  page before the timing, app:  $(pagestate <"$work/calls.app")"
echo "  page before the timing, bare driven: $(pagestate <"$work/calls.driven")"
echo "  page clock tick: $(field clockTick <"$work/calls.app" | head -n 1) ms; the median is taken over 10-call windows," \
     "single-call figures (p90, p99) are whole ticks"
echo "  load average now: $(cut -d' ' -f1-3 /proc/loadavg)"
if grep -q '"pageStarted":false' "$work/calls.app"; then
  echo "  note: in some rounds the app's start-up overlay had not gone after 30 s; those ran anyway"
fi
if grep -q '"error"' "$work/calls.app-all" "$work/calls.driven"; then
  echo "  driven run errors:"; grep -h '"error"' "$work/calls.app-all" "$work/calls.driven" | cut -c1-300 | sed 's/^/    /'
fi

echo
echo "== 2b. the host's own work per call, without WebKit (CPU; real time for the thread hop)"
"$build/bench/bench_ipc_host" --benchmark_min_time=0.2 2>/dev/null | sed -n '/^Benchmark/,$p' | sed 's/^/  /'
fi

if [ "$do_db" = 1 ]; then
  echo
  echo "== 3. bench_db"
  "$build/bench/bench_db" 2>&1 | sed 's/^/  /'
fi

[ "$do_page" = 1 ] || exit 0
echo
echo "== 4. the page's first load: bytes before \"main\" is shown, time from process start, later chunks"
timeout 600 node "$here/page/first_load.mjs" --binary "$app" --dist "$repo/frontend/dist" --runs "$runs" 2>>"$work/page.log" |
  sed -n '2,$p' | sed 's/^/  /'
exit 0
