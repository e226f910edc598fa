# Sourced by scripts/test: runs named stages, prints one line each with its wall time, and a total.
# stage NAME CMD…: runs CMD; a failure ends the script after its line.
# timed_stage NAME SECONDS CMD…: the same, and a stage still running after SECONDS fails by its name.
# background_stage NAME LOG CMD…: starts CMD at the lowest CPU priority, its output in LOG, so it takes only
# what the stages after it leave idle; join_stage NAME LOG waits for it and prints its line (a failure ends
# the script after the log's tail). One left running when the script ends is stopped with its children.
# timed_stages_side_by_side JOBS SECONDS CMD… -- NAME ARG [NAME ARG…]: a timed stage NAME of CMD ARG for
# each pair, JOBS at a time; each one's output is printed whole when it ends, so two never interleave, and
# after the last has ended the failed ones are named again and the script ends with the first one's code.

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

timed_stages_side_by_side() {
  local jobs=$1 limit=$2 outs done_fd running=0 started=0 n rc first_failure=0
  shift 2
  local -a cmd=() pids=() names=() failed=()
  while (($#)) && [[ $1 != -- ]]; do cmd+=("$1"); shift; done
  shift
  outs=$(mktemp -d)
  # Each stage writes "N CODE" here when it ends: a pipe, so the wait is for whichever ends first.
  mkfifo "$outs/ended"
  exec {done_fd}<>"$outs/ended"
  while (($# || running)); do
    if (($# >= 2 && running < jobs)); then
      started=$((started + 1)) running=$((running + 1))
      names[started]=$1
      # set -e would end the group at a failed stage before it reports.
      { rc=0; (timed_stage "$1" "$limit" "${cmd[@]}" "$2") >"$outs/$started" 2>&1 || rc=$?; echo "$started $rc" >&"$done_fd"; } &
      pids+=("$!")
      shift 2
      continue
    fi
    read -r -u "$done_fd" n rc
    running=$((running - 1))
    cat "$outs/$n"
    ((rc && !first_failure)) && first_failure=$rc
    ((rc)) && failed+=("${names[n]}")
  done
  # Its own stages only: a background stage started before it is joined by its own join_stage.
  wait "${pids[@]}"
  exec {done_fd}>&-
  rm -rf "$outs"
  # Said again last, as a log's tail may hold only the stages that passed after it.
  if ((first_failure)); then
    printf 'failed: %s\n' "${failed[@]}"
    exit "$first_failure"
  fi
}

declare -A background_pids background_starts

background_stage() {
  local name=$1 log=$2
  shift 2
  background_starts[$name]=$(date +%s%N)
  # A process group of its own, so stopping it reaches the compiler processes too.
  setsid nice -n 19 "$@" >"$log" 2>&1 &
  background_pids[$name]=$!
  trap stop_background_stages EXIT
}

join_stage() {
  local name=$1 log=$2 rc=0
  wait "${background_pids[$name]}" || rc=$?
  unset "background_pids[$name]"
  if ((rc)); then
    tail -n 60 "$log"
    stage_line "$name" "${background_starts[$name]}" "failed (exit $rc)"
    exit "$rc"
  fi
  stage_line "$name" "${background_starts[$name]}" ok
}

stop_background_stages() {
  local pid
  for pid in "${background_pids[@]}"; do
    # The group, and the process itself in case it has not yet made its group.
    kill -- "-$pid" 2>/dev/null
    kill "$pid" 2>/dev/null
  done
}

stages_total() {
  stage_line total "$stages_start" ok
}

# compiler_cache_counts: "HITS MISSES" of the compiler cache so far (nothing without ccache).
compiler_cache_counts() {
  if command -v ccache >/dev/null; then
    ccache --print-stats 2>/dev/null |
      awk '$1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hits += $2 }
           $1 == "cache_miss" { misses += $2 } END { print hits + 0, misses + 0 }'
  fi
}

# compiler_cache_line NAME BEFORE: how many of the compile steps since BEFORE (compiler_cache_counts) came
# from the compiler cache.
compiler_cache_line() {
  local now hits misses before_hits before_misses
  now=$(compiler_cache_counts)
  [ -n "$now" ] && [ -n "$2" ] || return 0
  read -r hits misses <<< "$now"
  read -r before_hits before_misses <<< "$2"
  hits=$((hits - before_hits)) misses=$((misses - before_misses))
  printf '%s: %d of %d compile steps from the compiler cache\n' "$1" "$hits" $((hits + misses))
}
