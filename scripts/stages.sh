# Sourced by scripts/test: runs named stages, prints one line each with its wall time, and a total.
# stage NAME CMD…: runs CMD; a failure ends the script after its line.
# timed_stage NAME SECONDS CMD…: the same, and a stage still running after SECONDS fails by its name.

stages_start=$(date +%s%N)

stage_line() {  # NAME START_NS STATUS
  local tenths=$((($(date +%s%N) - $2) / 100000000))
  printf 'stage %-28s %5d.%d s  %s\n' "$1" $((tenths / 10)) $((tenths % 10)) "$3"
}

stage() {
  local name=$1 start rc=0
  shift
  start=$(date +%s%N)
  "$@" || rc=$?
  if ((rc)); then
    stage_line "$name" "$start" "failed (exit $rc)"
    exit "$rc"
  fi
  stage_line "$name" "$start" ok
}

timed_stage() {
  local name=$1 limit=$2 start rc=0
  shift 2
  start=$(date +%s%N)
  # timeout ends the whole process group it starts (browsers and programs included) 15 s after SIGTERM.
  timeout -k 15 "$limit" "$@" || rc=$?
  if ((rc == 124 || rc == 137)); then
    stage_line "$name" "$start" "failed: ran out of its ${limit} s"
    exit 1
  elif ((rc)); then
    stage_line "$name" "$start" "failed (exit $rc)"
    exit "$rc"
  fi
  stage_line "$name" "$start" ok
}

stages_total() {
  stage_line total "$stages_start" ok
}
