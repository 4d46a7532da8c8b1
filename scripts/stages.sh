# Sourced by the build and test scripts: `stage NAME command...` runs one stage, prints its time and
# keeps it for `stage_summary`. The times of a nested script's stages join its caller's table.
if [[ -z ${MORIV_STAGE_LOG:-} ]]; then
  MORIV_STAGE_LOG=$(mktemp -t moriv-stages.XXXXXX)
  export MORIV_STAGE_LOG
  moriv_stage_owner=1  # this script prints the table
fi

stage() {
  local name=$1 start=$SECONDS rc=0
  shift
  echo "== $name"
  "$@" || rc=$?
  local took=$((SECONDS - start))
  printf '%-24s %5d s%s\n' "$name" "$took" "$([[ $rc == 0 ]] || echo "  (failed: $rc)")" >>"$MORIV_STAGE_LOG"
  echo "== $name: ${took} s"
  return $rc
}

stage_summary() {
  [[ ${moriv_stage_owner:-} == 1 ]] || return 0
  echo "== stage times"
  cat "$MORIV_STAGE_LOG"
  rm -f "$MORIV_STAGE_LOG"
}
