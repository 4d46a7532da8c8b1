# Sourced by the build and test scripts: `stage NAME command...` runs one stage, prints its time and
# keeps it for `stage_summary`. The times of a nested script's stages join its caller's table.
if [[ -z ${MORIV_STAGE_LOG:-} ]]; then
  MORIV_STAGE_LOG=$(mktemp -t moriv-stages.XXXXXX)
  export MORIV_STAGE_LOG
  moriv_stage_owner=1  # this script prints the table
fi

# CPU seconds (user + system) of this shell's finished children, into $cpu_now: what a stage costs
# on fewer cores. `times` must run in this shell (a pipe or $(...) would ask a fresh subshell).
children_cpu() {
  times >"$MORIV_STAGE_LOG.cpu"
  cpu_now=$(tail -1 "$MORIV_STAGE_LOG.cpu" | awk '{ s = 0; for (i = 1; i <= 2; i++) { split($i, a, "m"); sub("s", "", a[2]); s += a[1] * 60 + a[2] }
    printf "%d", s }')
}

stage() {
  local name=$1 start=$SECONDS cpu_start rc=0
  children_cpu
  cpu_start=$cpu_now
  shift
  echo "== $name"
  # The output also goes to a file, so that a failed stage's last lines can close the run, where
  # a reader of a long log looks first.
  local out
  out=$(mktemp -t moriv-stage-out.XXXXXX)
  { "$@" 2>&1 || echo $? >"$out.rc"; } | tee "$out"
  [[ -f $out.rc ]] && rc=$(<"$out.rc")
  children_cpu
  local took=$((SECONDS - start)) cpu=$((cpu_now - cpu_start))
  printf '%-24s %5d s   cpu %5d s%s\n' "$name" "$took" "$cpu" "$([[ $rc == 0 ]] || echo "  (failed: $rc)")" >>"$MORIV_STAGE_LOG"
  echo "== $name: ${took} s (cpu ${cpu} s)"
  if [[ $rc != 0 ]]; then
    { echo "== $name failed (exit $rc); its last lines:"; tail -40 "$out"; } >>"$MORIV_STAGE_LOG.failed"
  fi
  rm -f "$out" "$out.rc"
  return $rc
}

stage_summary() {
  [[ ${moriv_stage_owner:-} == 1 ]] || return 0
  [[ -f $MORIV_STAGE_LOG.failed ]] && cat "$MORIV_STAGE_LOG.failed"
  echo "== stage times"
  cat "$MORIV_STAGE_LOG"
  rm -f "$MORIV_STAGE_LOG" "$MORIV_STAGE_LOG.cpu" "$MORIV_STAGE_LOG.failed"
}
